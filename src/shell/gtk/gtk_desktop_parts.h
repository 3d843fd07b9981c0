#pragma once

// The pieces of the GTK desktop, one per concern: the menu bar, the tray icon, global shortcuts
// and notifications. GtkDesktop owns one of each and forwards to it.

#include "shell/app.h"
#include "shell/desktop.h"

#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;
typedef struct _NotifyNotification NotifyNotification;

namespace trov::shell::gtk {

// The application's icon as the default icon of every window, the About dialog's logo and the
// image of notifications. Decoding waits until something needs the images: the first idle turn
// of the main loop after start, or the tray or a notification asking before that.
class DefaultIcon {
public:
    DefaultIcon() = default;
    ~DefaultIcon();
    DefaultIcon(const DefaultIcon&) = delete;
    DefaultIcon& operator=(const DefaultIcon&) = delete;

    void set_source(std::vector<AppIcon> icons);
    // Decodes the icons and makes them the default window icon, once.
    void apply();
    // The smallest image at least `size` pixels wide, else the largest; null when there is none.
    // Owned by this object.
    GdkPixbuf* at_least(int size);

private:
    std::vector<AppIcon> m_source;
    // Smallest first.
    std::vector<GdkPixbuf*> m_images;
    bool m_applied = false;
};

// The menu bar of the GTK application: the shell's items as GActions with accelerators, the
// standard items mapped to what GTK and WebKit can do.
class MenuBar {
public:
    MenuBar(GtkApplication*, App*);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    Status set(const std::vector<MenuItem>& bar, MenuHandler on_item);

private:
    void clear();
    // The product name, else the identifier.
    std::string application_name() const;
    void run_standard(const std::string& which);
    static void activate_item(GSimpleAction*, GVariant*, gpointer);
    static void activate_standard(GSimpleAction*, GVariant*, gpointer);

    GtkApplication* m_application;
    App* m_app;
    MenuHandler m_handler;
    std::vector<std::string> m_accelerated;
    bool m_actions_added = false;
};

// A tray icon: an application indicator (StatusNotifierItem) with its menu, or a GtkStatusIcon
// where no indicator host runs but an old-style tray does.
class TrayIcon {
public:
    // `fallback_icon`: where the application's icon is written when the tray shows it, since an
    // indicator names its icon by a file.
    static Result<std::unique_ptr<TrayIcon>> create(std::string id, const TraySpec&, const std::filesystem::path& fallback_icon,
        MenuHandler on_item, std::function<void(const TrayEvent&)> on_event);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const { return m_id; }
    // The D-Bus object path of the indicator.
    std::string object_path() const;

    // Shared with callbacks that may outlive the icon (the D-Bus filter, the fallback icon).
    struct Route {
        MenuHandler on_item;
        std::function<void(const TrayEvent&)> on_event;
        GtkMenu* menu = nullptr;
        std::string icon;
    };

private:
    TrayIcon() = default;

    std::string m_id;
    std::shared_ptr<Route> m_route;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_menu = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_filter = 0;
};

// Global shortcuts on X11 through keybinder: the press comes from keybinder, the release from a
// filter on the root window, which receives both while the key is grabbed.
class GlobalShortcuts {
public:
    GlobalShortcuts() = default;
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    Status available();
    Status bind(const Accelerator&, std::function<void(KeyState)> on_key);

    struct Binding {
        std::string keystring;
        std::vector<unsigned> keycodes;
        std::function<void(KeyState)> on_key;
    };

private:
    std::vector<std::unique_ptr<Binding>> m_bindings;
    bool m_initialized = false;
    bool m_filtering = false;
};

// The GTK accelerator text of an accelerator ("<Control><Shift>k"), or none for a key GTK has
// no name for.
std::optional<std::string> gtk_accelerator(const Accelerator&);

// Freedesktop notifications through libnotify; a click is the "default" action.
class NotificationService {
public:
    explicit NotificationService(MainThread&);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    void set_names(std::string app_name, std::string desktop_entry);
    bool available();
    // `image` stands for the sender when the notification brings no image of its own.
    Status show(const NotificationSpec&, std::function<void()> on_click, GdkPixbuf* image);
    Status withdraw(const std::string& identifier);
    std::vector<std::string> shown() const;

    struct Shown {
        NotifyNotification* notification = nullptr;
        std::string identifier;
        std::function<void()> on_click;
        unsigned long closed_handler = 0;
    };

private:
    using Link = std::pair<NotificationService*, std::weak_ptr<Shown>>;
    static void on_action(NotifyNotification*, char*, gpointer);
    static void on_closed(NotifyNotification*, gpointer);
    bool start();
    void forget(const std::shared_ptr<Shown>&);

    MainThread& m_main_thread;
    std::string m_app_name = "trov";
    std::string m_desktop_entry;
    bool m_body_markup = false;
    std::list<std::shared_ptr<Shown>> m_shown;
};

} // namespace trov::shell::gtk
