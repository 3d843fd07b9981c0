#pragma once

// What a web context serves besides pages from the network: the packaged content under the
// shell's scheme, and the routing of the engine's own downloads to the window that started them.

#include "shell/app.h"

#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

void serve_packaged_content(WebKitWebContext*, App&);
// Downloads that no window of the shell started go to the main window's.
void route_downloads(WebKitWebContext*, App&);

} // namespace trov::shell::gtk
