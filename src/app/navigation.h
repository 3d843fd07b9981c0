#pragma once

// The web view's history and home page, shared by the application menu and the page commands.

#include "shell/app.h"

#include <memory>

namespace trov {

void history_step(shell::App&, const std::shared_ptr<shell::Window>&, bool back);
void navigate_home(shell::App&, shell::Window&);
void reload_webview(shell::Window&);

} // namespace trov
