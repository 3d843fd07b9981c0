#pragma once

// The toolbar action of an extension (action_api.cpp): "action" in version 3, "browserAction"
// and "pageAction" in version 2. The shell has no toolbar and draws nothing: it keeps each
// setting, for the extension and per tab, and answers it back. The Extensions menu stands for the
// action's button: choosing an extension there opens its popup, or, without one, tells the
// extension onClicked.

#include "app/extensions/api_table.h"

#include <optional>
#include <string>

namespace trov::extensions {

std::span<const Method> action_methods();

// The user chose the extension in the Extensions menu: its popup for the tab in front opens, or
// the extension hears onClicked with that tab; an extension without an action shows its options
// page.
void choose_extension(Host&, const std::string& extension);

// The tab is gone: what the extensions set for it goes with it.
void action_tab_gone(Host&, int tab);
void choose_extension(shell::App&, const std::string& extension);

// The action's badge colour from a CSS colour text ("#rgb", "#rrggbb", "#rrggbbaa", "rgb(…)",
// "rgba(…)" or a few names) or an array of four numbers 0-255, as [r, g, b, a]; none when it
// cannot be read.
std::optional<nlohmann::json> badge_color(const nlohmann::json& value);

} // namespace trov::extensions
