#pragma once

// The tabs namespace of the extension API: the shell's web views as tabs, and what extensions
// may read of them.

#include "app/extensions/api_table.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

namespace trov::extensions {

std::span<const Method> tab_methods();

// Whether the extension may read the address and title of this tab: with the "tabs" permission,
// a host permission for the address, or the active tab granted to it for this tab.
bool may_read_tab(const LoadedExtension&, int tab, const std::string& url);

// A tab as the extension may see it: its address, title and icon only where it may read them.
nlohmann::json tab_for_extension(const LoadedExtension&, nlohmann::json tab);

// A tab event's arguments as the extension hears them; none when it is to hear nothing of it (an
// update of nothing but what it may not read).
std::optional<nlohmann::json> tab_event_for(const LoadedExtension&, const std::string& name, const nlohmann::json& args);

} // namespace trov::extensions
