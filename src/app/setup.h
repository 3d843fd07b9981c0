#pragma once

// The setup callback: runs once on the main thread when the application is ready, before any
// window exists, and opens the main window.

#include "app/config.h"
#include "app/state.h"
#include "shell/app.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trov {

// An installed extension as the menu lists it.
struct MenuExtension {
    std::string id;
    std::string name;
    bool has_page = false;
};

struct AppMenuOptions {
    bool multi_window = false;
    bool enable_find = false;
    // The installed extensions, while extensions are on.
    std::vector<MenuExtension> extensions;
};

// The desktop services that setup starts, in its order. A service that is not set is skipped.
struct DesktopServices {
    std::function<void(shell::App&)> install_notification_delegate;
    std::function<Status(shell::App&, const AppMenuOptions&)> build_app_menu;
    std::function<Status(shell::App&)> set_system_tray;
    std::function<void(shell::App&)> remove_tray_icon;
    std::function<void(shell::App&, const std::string& shortcut)> set_global_shortcut;
};

struct SetupValues {
    shell::ShellConfig app_config;
    TrovConfig config;
    std::string activation_shortcut;
    std::shared_ptr<StartupRevealed> revealed;
    bool multi_window = false;
    bool enable_find = false;
    bool tray_on = false;
    bool fullscreen = false;
    bool hidden_start = false;
};

// The folder where extension settings are kept; set once, and only while extensions are on.
struct ExtensionSettingsFolder {
    std::filesystem::path path;
};

Status setup_app(shell::App&, const SetupValues&, const DesktopServices&);

} // namespace trov
