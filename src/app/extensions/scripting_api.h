#pragma once

// The scripting namespace of the extension API, and the MV2 forms of it in the tabs namespace
// (tabs.executeScript, insertCSS, removeCSS): scripts and style sheets that an extension puts
// into a tab's frames when it asks, and content scripts it registers while it runs.
//
// The top frame runs what is asked through the tab itself. A frame below it runs it through the
// extension's API in that frame: for an extension that may script pages, the API is in every
// frame of every tab and keeps a request open with the host, which sends it the work as an event;
// the frame answers with the result. Frames that do not answer within `frame_answer_limit` (a
// document that went away) are left out of the results.

#include "app/extensions/api_table.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>

namespace trov::extensions {

inline constexpr shell::Duration frame_answer_limit = std::chrono::seconds(10);

std::span<const Method> scripting_methods();

// The tab is gone: the addresses its frames told go with it.
void scripting_tab_gone(Host&, int tab);

// Reads the content scripts the extension registered to outlive the session.
void scripting_loaded(Host&, LoadedExtension&);

// What the extension's registered content scripts give a frame at `url`: [{world, runAt, css:
// [texts], js: [texts]}] for the scripts that match it and whose host the extension may access.
nlohmann::json registered_scripts_for(Host&, const LoadedExtension&, const std::string& url, bool top);

} // namespace trov::extensions
