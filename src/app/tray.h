#pragma once

// The tray icon with its small menu, and the three operations that put all of the shell's
// windows away, bring them back or toggle between the two. Every hide, show or toggle the user
// asks for also marks the start-up reveal as done, so that it never undoes the user's choice.

#include "app/login_item.h"
#include "app/state.h"
#include "shell/app.h"
#include "shell/desktop.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov {

// The tray menu in menu order, labelled in the language row `variant` (0 English, 1 Simplified
// Chinese, 2 Traditional Chinese).
std::vector<shell::MenuItem> tray_menu_items(bool multi_window, uint8_t variant);

// The image file for the tray: the configured path when a file is there, else the packaged image
// of that path written out to the application's data folder, else the path as configured (the
// desktop then falls back to the application's default icon).
std::optional<std::filesystem::path> tray_icon_file(shell::App&, const std::string& configured);

struct TrayOptions {
    bool multi_window = false;
    std::shared_ptr<StartupRevealed> revealed;
    // The first window configuration's `fullscreen`: the tray's Quit then saves full screen too.
    bool fullscreen = false;
    std::string icon_path;
    GetEnv getenv;
};

// Builds the tray; an error of the desktop is returned. An icon file that does not load gives
// the application's default icon.
Status set_system_tray(shell::App&, const TrayOptions&);

void on_tray_menu_event(shell::App&, const std::string& id, StartupRevealed&, bool fullscreen);
void on_tray_click(shell::App&, const shell::TrayEvent&, StartupRevealed&);

void hide_all_windows(shell::App&);
void restore_all_windows(shell::App&);
void toggle_windows(shell::App&);

} // namespace trov
