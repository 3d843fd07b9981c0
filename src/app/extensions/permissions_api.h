#pragma once

// The permissions namespace (permissions_api.cpp): what the extension holds of what its manifest
// asks for. Everything the manifest lists, required or optional, is granted when the extension
// loads, without asking: the shell decided which extensions run. Optional permissions and origins
// can be removed and requested again, at once; what the manifest does not list cannot be.

#include "app/extensions/api_table.h"

namespace trov::extensions {

std::span<const Method> permission_methods();

} // namespace trov::extensions
