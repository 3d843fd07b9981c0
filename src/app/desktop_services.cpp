/*
 * Builds the callbacks that setup uses to start desktop services. The tray and shortcut callbacks
 * look up MultiWindowState and StartupRevealed in the application's state only when they are
 * called. That state must therefore be in place before they run.
 */
#include "app/desktop_services.h"

#include "app/app_menu.h"
#include "app/downloads/messages.h"
#include "app/notifications.h"
#include "app/shortcut.h"
#include "app/tray.h"

#include <cstdio>

namespace trov {

DesktopServices desktop_services(GetEnv getenv)
{
    // With no getenv given, the tray reads the process environment.
    if (!getenv)
        getenv = process_environment;
    DesktopServices services;
    services.install_notification_delegate = install_notification_delegate;
    services.build_app_menu = [](shell::App& app, const AppMenuOptions& options) { return build_app_menu(app, options, options.extensions); };
    services.set_system_tray = [getenv](shell::App& app) -> Status {
        auto state = app.state<MultiWindowState>();
        auto revealed = app.state<StartupRevealed>();
        // If any of these is missing, the tray fails with an error. An empty window list fails
        // too, because the tray reads from the first window.
        if (!state || state->config.windows.empty() || !revealed)
            return make_error("the tray needs the shell configuration and the start-up state");
        TrayOptions options;
        options.multi_window = state->config.multi_window;
        options.revealed = revealed;
        // Only the first window's fullscreen setting reaches the tray.
        options.fullscreen = state->config.windows.front().fullscreen;
        options.icon_path = state->config.system_tray_path;
        options.getenv = getenv;
        return set_system_tray(app, options);
    };
    services.remove_tray_icon = [](shell::App& app) { app.desktop().remove_tray("trov-tray"); };
    services.set_global_shortcut = [](shell::App& app, const std::string& shortcut) {
        auto revealed = app.state<StartupRevealed>();
        // Unlike the tray, a missing start-up state here only logs a message. Setup is not failed.
        if (!revealed) {
            std::fprintf(stderr, "[Trov] Failed to register global shortcut plugin '%s': the start-up state is missing; continuing without it.\n",
                shortcut.c_str());
            return;
        }
        set_global_shortcut(app, shortcut, revealed);
    };
    return services;
}

} // namespace trov
