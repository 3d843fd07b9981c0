#pragma once

// The web view's history and home page, shared by the application menu, the page commands and
// the title-bar buttons.

#include "shell/app.h"

#include <memory>

namespace trov {

void history_step(shell::App&, const std::shared_ptr<shell::Window>&, bool back);
void navigate_home(shell::App&, shell::Window&);
void reload_webview(shell::Window&);

// Tool tips and accessible names of the title-bar buttons, in the language row `variant`
// (0 English, 1 Simplified Chinese, 2 Traditional Chinese).
shell::NavigationButtons navigation_button_labels(uint8_t variant);

// Wires the window's title-bar buttons to its web view: a press steps the history, and each
// button is enabled exactly when the web view can go that way.
void install_navigation_buttons(shell::App&, shell::Window&);

} // namespace trov
