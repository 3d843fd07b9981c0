#pragma once

// The desktop of the in-memory platform: it remembers what the shell asked for and lets tests
// choose menu items, click the tray, press the shortcut and click notifications.

#include "shell/desktop.h"

#include <map>
#include <string>
#include <vector>

namespace trov::testing {

class FakeDesktop final : public shell::Desktop {
public:
    trov::Status set_menu(std::vector<shell::MenuItem> bar, shell::MenuHandler on_item) override;
    std::vector<std::string> set_key_commands(std::vector<shell::KeyCommand> commands, std::function<void(const std::string&)> on_command) override
    {
        key_commands = std::move(commands);
        key_command_handler = std::move(on_command);
        return {};
    }
    trov::Status set_tray(shell::TraySpec, shell::MenuHandler on_item, std::function<void(const shell::TrayEvent&)> on_event) override;
    void remove_tray(const std::string& id) override;
    trov::Status global_shortcuts_available() override;
    trov::Status register_shortcut(const shell::Accelerator&, std::function<void(shell::KeyState)> on_key) override;
    bool notifications_available() override
    {
        ++notification_probes;
        return notification_service;
    }
    trov::Status show_notification(const shell::NotificationSpec&, std::function<void()> on_click) override;
    trov::Status withdraw_notification(const std::string& identifier) override;
    std::vector<std::string> shown_notifications() override;
    trov::Status copy_text(const std::string& text) override;
    trov::Status set_badge(const std::optional<std::string>& label) override;
    trov::Status open_url(const std::string& url) override;
    trov::Status reveal_file(const std::filesystem::path&) override;
    void complete_launch(const std::string& startup_id) override { completed_launches.push_back(startup_id); }
    void complete_own_launch() override { ++own_launch_completions; }
    trov::Status restart() override;

    // What the shell asked for.
    std::optional<std::vector<shell::MenuItem>> menu;
    shell::MenuHandler menu_handler;
    std::vector<shell::KeyCommand> key_commands;
    std::function<void(const std::string&)> key_command_handler;
    std::optional<shell::TraySpec> tray;
    shell::MenuHandler tray_handler;
    std::function<void(const shell::TrayEvent&)> tray_event_handler;
    std::vector<std::string> removed_trays;
    // Registered shortcuts by their canonical text ("Ctrl+Shift+K").
    std::map<std::string, std::function<void(shell::KeyState)>> shortcuts;
    // How often the shell asked whether the notification service reports clicks.
    int notification_probes = 0;
    std::vector<shell::NotificationSpec> notifications;
    // Whether each shown notification came with a click handler.
    std::vector<bool> notification_clickable;
    std::string notification_error;
    std::map<std::string, std::function<void()>> notification_clicks;
    std::vector<std::string> withdrawn;
    // Notifications the user closed.
    std::vector<std::string> dismissed;
    std::vector<std::string> copied;
    std::vector<std::optional<std::string>> badges;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    int restarts = 0;
    // The launches completed without a window.
    std::vector<std::string> completed_launches;
    // How often this instance's own start was completed without a window.
    int own_launch_completions = 0;

    // How the desktop behaves.
    bool notification_service = true;
    std::string shortcuts_unavailable;
    std::string shortcut_error;
    std::string reveal_error;
    std::string tray_error;
};

} // namespace trov::testing
