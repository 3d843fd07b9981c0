#pragma once

// The window shell's own commands that pages reach through the native handle: the calling
// window's controls ("plugin:window|..."), its web view's print dialog and inspector
// ("plugin:webview|..."), notifications ("plugin:notification|..."), folders and paths
// ("plugin:path|...") and opening addresses ("plugin:shell|open").

#include "shell/invoke.h"

namespace trov::shell {

// Answers true when the command is one of these; the call is then answered.
bool handle_builtin_command(App&, Window& caller, const InvokeRequest&, Responder&);

} // namespace trov::shell
