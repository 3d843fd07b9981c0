#pragma once

// The webNavigation namespace of the extension API: the steps of each navigation in the tabs'
// frames, for extensions with the "webNavigation" permission. The platform reports the main
// frame's loads (tab_navigated); the frames themselves, through the extension's API that runs in
// every frame for such an extension, report their documents and when those are parsed and
// loaded. A frame below the top therefore has an id of that extension's own, which a new
// document in that frame changes, and its navigation is told from its commit on.

#include "app/extensions/api_table.h"

#include <span>

namespace trov::extensions {

std::span<const Method> web_navigation_methods();

// A step of a navigation of the tab's main frame.
void top_frame_navigated(Host&, int tab, const shell::TabNavigation&);

// The tab is gone: what was known of its frames goes with it.
void navigation_tab_gone(Host&, int tab);

} // namespace trov::extensions
