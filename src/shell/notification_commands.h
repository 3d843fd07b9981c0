#pragma once

// The window shell's notification commands ("plugin:notification|..."): a page asks whether it
// may notify and shows plain notifications. Clicks on them are not routed back; pages that need
// clicks use the application's own notification command.

#include "shell/invoke.h"
#include "shell/invoke_args.h"

#include <string>

namespace trov::shell {

// Answers a "plugin:notification|<name>" command of the calling window.
void notification_command(App&, Window& caller, const std::string& name, const Args&, Responder&);

} // namespace trov::shell
