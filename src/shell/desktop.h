#pragma once

// The desktop around the windows: menu bar, tray icon, global shortcut, notifications, clipboard,
// launcher badge and the opener of addresses and files. Menus and tray items are data here; the
// backend maps them to its toolkit and reports choices back by item id on the main thread.

#include "base/result.h"
#include "shell/accelerator.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trov::shell {

struct MenuItem {
    enum class Kind { Action, Separator, Submenu, Standard };
    Kind kind = Kind::Action;
    // Action: the id the handler receives. Standard: which of the toolkit's own items
    // ("about", "services", "hide", "hide_others", "show_all", "quit", "close_window", "undo",
    // "redo", "cut", "copy", "paste", "select_all", "fullscreen", "minimize", "maximize").
    std::string id;
    std::string label;
    // "CmdOrCtrl+Shift+H" style; empty for none.
    std::string accelerator;
    bool enabled = true;
    // Submenu: its items. A submenu with `id` "window" is the window menu.
    std::vector<MenuItem> items;

    static MenuItem action(std::string id, std::string label, std::string accelerator = {}, bool enabled = true)
    {
        return {Kind::Action, std::move(id), std::move(label), std::move(accelerator), enabled, {}};
    }
    static MenuItem separator() { return {Kind::Separator, {}, {}, {}, true, {}}; }
    static MenuItem standard(std::string which, std::string label = {}) { return {Kind::Standard, std::move(which), std::move(label), {}, true, {}}; }
    static MenuItem submenu(std::string label, std::vector<MenuItem> items, std::string id = {})
    {
        return {Kind::Submenu, std::move(id), std::move(label), {}, true, std::move(items)};
    }
};

using MenuHandler = std::function<void(const std::string& id)>;

// A pointer event on the tray icon.
struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

// A key combination that the application's windows act on as they act on the menu's
// accelerators, once the page has left the press unhandled; named by an id of the caller's.
struct KeyCommand {
    std::string id;
    Accelerator accelerator;
};

// What happened to a global shortcut's key.
enum class KeyState { Pressed, Released };

struct TraySpec {
    std::vector<MenuItem> menu;
    // The icon image file; none or unreadable: the application's default icon.
    std::optional<std::filesystem::path> icon;
    // The name the tray's host shows for the icon, most of them as its tooltip.
    std::string title;
};

struct NotificationSpec {
    // Identifies the notification for withdrawal and click routing.
    std::string identifier;
    std::string title;
    std::string body;
    std::string icon;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    virtual Status set_menu(std::vector<MenuItem> bar, MenuHandler on_item) = 0;

    // Sets the application's key commands, replacing those set before. `on_command` runs on the
    // main thread with the id of the command whose keys were pressed in one of the application's
    // windows. Answers the ids whose keys this desktop cannot take: a key it has no name for, or
    // one that the menu bar takes already.
    virtual std::vector<std::string> set_key_commands(std::vector<KeyCommand>, std::function<void(const std::string& id)> on_command) = 0;

    virtual Status set_tray(TraySpec, MenuHandler on_item, std::function<void(const TrayEvent&)> on_event) = 0;
    // Removes the tray icon with this id, if there is one.
    virtual void remove_tray(const std::string& id) = 0;

    // Whether this display lets a program take keys for itself, whatever window has the focus;
    // the error says why not.
    virtual Status global_shortcuts_available() = 0;
    // Takes the key combination for the whole display. `on_key` runs on the main thread for
    // every press of it, key repeats included, and for its release.
    virtual Status register_shortcut(const Accelerator&, std::function<void(KeyState)> on_key) = 0;

    // Whether a notification service answers on this desktop and reports the clicks on its
    // notifications. Asking blocks on round trips to the service.
    virtual bool notifications_available() = 0;
    // Shows a notification. With `on_click`, a click on it runs `on_click` on the main thread;
    // without, the notification is shown as it is and withdrawn by nobody.
    virtual Status show_notification(const NotificationSpec&, std::function<void()> on_click) = 0;
    // Withdraws every notification shown under this identifier; none is no error.
    virtual Status withdraw_notification(const std::string& identifier) = 0;
    // The identifiers of the notifications still on screen: shown, and neither closed by the
    // user nor withdrawn.
    virtual std::vector<std::string> shown_notifications() = 0;

    virtual Status copy_text(const std::string& text) = 0;
    // The launcher badge: a label, or none to remove it.
    virtual Status set_badge(const std::optional<std::string>& label) = 0;
    // Opens an address with the user's default application.
    virtual Status open_url(const std::string& url) = 0;
    // Shows the file's folder with the file selected.
    virtual Status reveal_file(const std::filesystem::path&) = 0;
    // Ends the launcher's feedback for a launch of the program that no window answers.
    virtual void complete_launch(const std::string& startup_id) = 0;
    // Ends the launcher's feedback for this instance's own start when no window is shown for it.
    virtual void complete_own_launch() = 0;
    // Ends this instance the way a quit does; once it has let go of what it holds, a new
    // instance of the program starts with the same arguments. Answers at once.
    virtual Status restart() = 0;
};

} // namespace trov::shell
