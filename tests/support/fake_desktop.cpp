/*
 * Records each request from the shell in public fields and reports success. A test can set
 * tray_error, shortcuts_unavailable, shortcut_error, notification_error or reveal_error; the
 * matching call then fails with that text as its message and stores nothing.
 */
#include "support/fake_desktop.h"

#include <algorithm>

namespace trov::testing {

trov::Status FakeDesktop::set_menu(std::vector<shell::MenuItem> bar, shell::MenuHandler on_item)
{
    menu = std::move(bar);
    menu_handler = std::move(on_item);
    return {};
}

trov::Status FakeDesktop::set_tray(shell::TraySpec spec, shell::MenuHandler on_item, std::function<void(const shell::TrayEvent&)> on_event)
{
    // The check comes before any assignment, so a refused tray leaves the previous spec and
    // handlers in place.
    if (!tray_error.empty())
        return trov::make_error(tray_error);
    tray = std::move(spec);
    tray_handler = std::move(on_item);
    tray_event_handler = std::move(on_event);
    return {};
}

void FakeDesktop::remove_tray(const std::string& id)
{
    removed_trays.push_back(id);
}

trov::Status FakeDesktop::global_shortcuts_available()
{
    if (!shortcuts_unavailable.empty())
        return trov::make_error(shortcuts_unavailable);
    return {};
}

trov::Status FakeDesktop::register_shortcut(const shell::Accelerator& accelerator, std::function<void(shell::KeyState)> on_key)
{
    if (!shortcut_error.empty())
        return trov::make_error(shortcut_error);
    // Shortcuts are keyed by canonical text, so registering the same accelerator again replaces
    // its handler.
    shortcuts[shell::accelerator_text(accelerator)] = std::move(on_key);
    return {};
}

trov::Status FakeDesktop::show_notification(const shell::NotificationSpec& spec, std::function<void()> on_click)
{
    if (!notification_error.empty())
        return trov::make_error(notification_error);
    notifications.push_back(spec);
    // notification_clickable stays index-aligned with notifications. Click handlers are keyed by
    // identifier, so a later notification with the same identifier replaces the earlier handler.
    notification_clickable.push_back(bool(on_click));
    if (on_click)
        notification_clicks[spec.identifier] = std::move(on_click);
    return {};
}

trov::Status FakeDesktop::withdraw_notification(const std::string& identifier)
{
    withdrawn.push_back(identifier);
    // The spec stays in `notifications`; only the click handler goes, and shown_notifications
    // filters the withdrawn identifier out.
    notification_clicks.erase(identifier);
    return {};
}

std::vector<std::string> FakeDesktop::shown_notifications()
{
    std::vector<std::string> identifiers;
    for (const auto& spec : notifications) {
        // Matching is by identifier, so withdrawing or dismissing one identifier hides every
        // notification that used it. For example, shown "a", "b", "a" with "a" withdrawn gives
        // ["b"].
        auto gone = [&](const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), spec.identifier) != list.end(); };
        if (!gone(withdrawn) && !gone(dismissed))
            identifiers.push_back(spec.identifier);
    }
    return identifiers;
}

trov::Status FakeDesktop::copy_text(const std::string& text)
{
    copied.push_back(text);
    return {};
}

trov::Status FakeDesktop::set_badge(const std::optional<std::string>& label)
{
    // Every call is appended, clearing ones (nullopt) included, so tests can check the full
    // sequence of badges.
    badges.push_back(label);
    return {};
}

trov::Status FakeDesktop::open_url(const std::string& url)
{
    opened.push_back(url);
    return {};
}

trov::Status FakeDesktop::reveal_file(const std::filesystem::path& path)
{
    if (!reveal_error.empty())
        return trov::make_error(reveal_error);
    revealed.push_back(path);
    return {};
}

trov::Status FakeDesktop::restart()
{
    ++restarts;
    return {};
}

} // namespace trov::testing
