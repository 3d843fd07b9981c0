#pragma once

// The storage namespace (storage_api.cpp): the areas "local" and "sync", which share the
// extension's file here, and "session", kept in memory by the host for the run. The session area
// outlives a suspended service worker and is gone at quit and when the extension reloads; content
// scripts reach it only once the extension's pages allow it (setAccessLevel).

#include "app/extensions/api_table.h"

namespace trov::extensions {

// What the session area of one extension may hold, as browsers count it.
inline constexpr size_t session_quota_bytes = 10 * 1024 * 1024;

std::span<const Method> storage_methods();

// Forgets the extension's session area, as when it reloads.
void forget_session_storage(Host&, const std::string& extension);

} // namespace trov::extensions
