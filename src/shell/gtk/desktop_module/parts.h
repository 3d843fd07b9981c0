#pragma once

// The module's own makers of the desktop parts, one per file.

#include "shell/gtk/desktop_module/desktop_module.h"

namespace trov::shell::gtk {

Result<std::unique_ptr<TrayIcon>> make_indicator_tray(std::string id, const TraySpec&, std::string icon, MenuHandler on_item,
    std::function<void(const TrayEvent&)> on_event);
std::unique_ptr<GlobalShortcuts> make_keybinder_shortcuts();
std::unique_ptr<NotificationService> make_libnotify_service(MainThread&, std::string app_name, std::string desktop_entry);

} // namespace trov::shell::gtk
