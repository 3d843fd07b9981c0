#pragma once

// The runtime methods that live in a file of their own (runtime_api.cpp): getPlatformInfo,
// setUninstallURL (kept, never opened: extensions here are not uninstalled through the shell) and
// requestUpdateCheck (an unpacked extension has no update to find).

#include "app/extensions/api_table.h"

namespace trov::extensions {

std::span<const Method> runtime_methods();

} // namespace trov::extensions
