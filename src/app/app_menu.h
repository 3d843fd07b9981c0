#pragma once

// The application menu bar, built once at setup as data, and the handler of its items, which
// acts on the window that has the focus. The menu is English only.

#include "app/setup.h"
#include "shell/app.h"
#include "shell/desktop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trov {

// The shell's own version, shown in the Help menu; not the packaged application's version.
inline constexpr std::string_view shell_version = "3.21.0";
inline constexpr std::string_view shell_project_page = "https://github.com/trov-shell/trov";
inline constexpr std::string_view extension_settings_prefix = "extension_settings:";

// Opens the settings page of an installed extension; registered as managed state by the
// extension host while extensions are on.
struct ExtensionPageOpener {
    std::function<void(shell::App&, const std::string& extension_id)> open;
};

// The whole menu bar: "Trov", "File", "Edit", "View", "Navigation", "Extensions" (only when an
// extension has a page), "Window" (the window menu, id "window") and "Help".
std::vector<shell::MenuItem> app_menu_items(const AppMenuOptions&, const std::vector<MenuExtension>& extensions = {});

// Builds the bar, sets it on the application with `on_app_menu_event` as its handler.
Status build_app_menu(shell::App&, const AppMenuOptions&, const std::vector<MenuExtension>& extensions = {});

void on_app_menu_event(shell::App&, const std::string& id);

// The first focused window in the order of the window map, else the main window "trov".
std::shared_ptr<shell::Window> focused_or_first_window(shell::App&);
std::shared_ptr<shell::Window> find_main_window(shell::App&);

} // namespace trov
