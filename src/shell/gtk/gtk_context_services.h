#pragma once

// What a web context serves besides pages from the network: the packaged content under the
// shell's scheme, and the routing of the engine's own downloads to the window that started them.

#include "shell/app.h"

#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

void serve_packaged_content(WebKitWebContext*, App&);
// Downloads that no window of the shell started go to the main window's.
void route_downloads(WebKitWebContext*, App&);

// Keeps the cookies of the context in the SQLite file at `path`. Making the cookie manager starts
// the context's network process at once; done before the first web view, that start would hold
// back the web process, which the first page waits for. first_load_started sets the storage
// instead, right after the first load has started.
void keep_cookies_in(WebKitWebContext*, const std::string& path);
// Called right after a web view of the context has started a load; sets what keep_cookies_in kept,
// once. No page has reached the network process yet: a web process asks for its connection to it
// through this process, which has sent the storage by then.
void first_load_started(WebKitWebContext*);

} // namespace trov::shell::gtk
