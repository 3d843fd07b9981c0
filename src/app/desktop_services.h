#pragma once

// The desktop services that setup starts: notifications, the application menu, the tray and the
// activation shortcut, each reading what it needs from the application's managed state.

#include "app/login_item.h"
#include "app/setup.h"

namespace trov {

// `getenv` supplies the user's language for the tray menu; none reads the process environment.
DesktopServices desktop_services(GetEnv getenv = {});

} // namespace trov
