#pragma once

// The desktop services on GTK: menu bar on the GTK application, tray icon, global shortcut,
// freedesktop notifications, clipboard, launcher badge and opener. The tray, the shortcut and
// notifications come from the desktop module, opened when one of them is first needed.

#include "shell/app.h"
#include "shell/clock.h"
#include "shell/desktop.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

namespace trov::shell::gtk {

class GtkAppRegistration;
class MenuBar;
class KeyCommands;
class TrayIcon;
class GlobalShortcuts;
class NotificationService;
class DefaultIcon;
struct DesktopModule;

// GTK takes this process's own launch id (DESKTOP_STARTUP_ID) out of the environment as it opens
// the display, and does not always keep it: it reads the variable once, and may do so before
// it keeps what it read. The platform takes the id first, before GTK starts, and hands it to the
// display once that is open, so that the first window mapped, or a start that maps none (see
// GtkDesktop::complete_own_launch), ends the launcher's feedback. Empty when there is none.
std::string take_own_startup_id();
void keep_own_startup_id(const std::string& startup_id);

class GtkDesktop final : public Desktop {
public:
    explicit GtkDesktop(MainThread&);
    ~GtkDesktop() override;

    // Called once GTK is up; the application, when there is one, is registered when the menu bar
    // first needs it.
    void attach(GtkAppRegistration*, App&);

    Status set_menu(std::vector<MenuItem> bar, MenuHandler on_item) override;
    std::vector<std::string> set_key_commands(std::vector<KeyCommand>, std::function<void(const std::string& id)> on_command) override;
    Status set_tray(TraySpec, MenuHandler on_item, std::function<void(const TrayEvent&)> on_event) override;
    void remove_tray(const std::string& id) override;
    Status global_shortcuts_available() override;
    Status register_shortcut(const Accelerator&, std::function<void(KeyState)> on_key) override;
    bool notifications_available() override;
    Status show_notification(const NotificationSpec&, std::function<void()> on_click) override;
    Status withdraw_notification(const std::string& identifier) override;
    std::vector<std::string> shown_notifications() override;
    Status copy_text(const std::string& text) override;
    Status set_badge(const std::optional<std::string>& label) override;
    Status open_url(const std::string& url) override;
    Status reveal_file(const std::filesystem::path&) override;
    // Defined with the windows' answer to a launch.
    void complete_launch(const std::string& startup_id) override;
    void complete_own_launch() override;
    Status restart() override;

    // Whether the event loop ended for a restart.
    bool restart_requested() const { return m_restart_requested; }

private:
    // The desktop module, opened on first use; the reason it cannot be is reported once.
    Result<const DesktopModule*> module();
    Result<GlobalShortcuts*> shortcuts();
    Result<NotificationService*> notifications();

    MainThread& m_main_thread;
    std::optional<Result<const DesktopModule*>> m_module;
    App* m_app = nullptr;
    std::string m_identifier;
    GtkAppRegistration* m_application = nullptr;
    std::unique_ptr<MenuBar> m_menu;
    std::unique_ptr<KeyCommands> m_key_commands;
    std::unique_ptr<TrayIcon> m_tray;
    unsigned m_trays_made = 0;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::unique_ptr<NotificationService> m_notifications;
    std::unique_ptr<DefaultIcon> m_icon;
    guint m_icon_idle = 0;
    bool m_restart_requested = false;
};

} // namespace trov::shell::gtk
