#pragma once

// The parts of the desktop whose libraries the first page does not need: the tray icon
// (ayatana-appindicator), global shortcuts (keybinder) and notifications (libnotify). They are
// built as a module of their own that GtkDesktop opens when one of them is first used, so that
// none of those libraries is loaded while the program starts. This header is all that the
// program and the module share.

#include "base/module.h"
#include "shell/clock.h"
#include "shell/desktop.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trov::shell::gtk {

// A tray icon: an application indicator (StatusNotifierItem) with its menu, or a GtkStatusIcon
// where no indicator host runs but an old-style tray does. Gone with this object.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
};

// Global shortcuts of the X11 display.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    virtual Status available() = 0;
    // Takes the key `keystring` (GTK's accelerator text, "<Control><Shift>k") for the display;
    // `shown` names the shortcut in error texts.
    virtual Status bind(const std::string& keystring, const std::string& shown, std::function<void(KeyState)> on_key) = 0;
};

// Freedesktop notifications; a click is the "default" action.
class NotificationService {
public:
    virtual ~NotificationService() = default;
    // Whether a service answers and reports clicks; asks the service once more on each call.
    virtual bool available() = 0;
    // `image` stands for the sender when the notification brings no image of its own.
    virtual Status show(const NotificationSpec&, std::function<void()> on_click, GdkPixbuf* image) = 0;
    virtual Status withdraw(const std::string& identifier) = 0;
    virtual std::vector<std::string> shown() const = 0;
};

struct DesktopModule {
    // `icon`: the icon's file or theme name as the program chose it (see tray_icon).
    Result<std::unique_ptr<TrayIcon>> (*make_tray)(std::string id, const TraySpec&, std::string icon, MenuHandler on_item,
        std::function<void(const TrayEvent&)> on_event);
    std::unique_ptr<GlobalShortcuts> (*make_shortcuts)();
    // `app_name` names the sender; `desktop_entry` ties its notifications to the desktop entry.
    std::unique_ptr<NotificationService> (*make_notifications)(MainThread&, std::string app_name, std::string desktop_entry);
};

inline constexpr const char* desktop_module_file = "desktop.so";
// The entry point carries the version of this interface, so that a module built against
// another version of it is refused rather than misread.
#define TROV_DESKTOP_MODULE_ENTRY trov_desktop_module_1
inline constexpr const char* desktop_module_entry = TROV_SYMBOL_TEXT(TROV_DESKTOP_MODULE_ENTRY);
using DesktopModuleEntry = const DesktopModule*();

} // namespace trov::shell::gtk
