// The tray icon on GTK.
//
// An application indicator (libayatana-appindicator) publishes the icon and its menu as a
// StatusNotifierItem, the tray of current desktops. The library itself answers neither a left
// click nor the host's "Activate" call, which is how hosts report one, so:
// - a filter on the session bus takes the "Activate" calls meant for our indicator, answers
//   them and reports a left click (button released) to the shell;
// - where no indicator host runs, the library falls back to an old-style tray icon. Ours is a
//   subclass that makes that icon itself: a left click reaches the shell as a click, and only
//   the right button opens the menu.
// - where a watcher is there but the library does not announce the icon to it, an
//   ItemAnnouncer does;
// - the item says that it is no mere menu (ItemProperties), without which hosts open the menu
//   on a left click and never call "Activate".
// A desktop without any tray is no failure: the indicator then waits, unseen, for a host.

#include "shell/gtk/desktop_module/item_announcer.h"
#include "shell/gtk/desktop_module/item_properties.h"
#include "shell/gtk/desktop_module/parts.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace trov::shell::gtk {

namespace {

constexpr const char* route_key = "trov-tray-route";
constexpr const char* indicator_path_prefix = "/org/ayatana/NotificationItem/";

// Shared with callbacks that may outlive the icon (the D-Bus filter, the fallback icon).
struct Route {
    MenuHandler on_item;
    std::function<void(const TrayEvent&)> on_event;
    GtkMenu* menu = nullptr;
    std::string icon;
};

using WeakRoute = std::weak_ptr<Route>;

void delete_weak_route(gpointer data, GClosure*)
{
    delete static_cast<WeakRoute*>(data);
}

void deliver_event(const WeakRoute& weak, TrayEvent event)
{
    auto route = weak.lock();
    if (!route || !route->on_event)
        return;
    auto on_event = route->on_event;
    on_event(event);
}

TrayEvent::Button button_of(guint button)
{
    switch (button) {
    case 2:
        return TrayEvent::Button::Middle;
    case 3:
        return TrayEvent::Button::Right;
    default:
        return TrayEvent::Button::Left;
    }
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean on_status_icon_button(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    TrayEvent tray{TrayEvent::Kind::Click, button_of(event->button), TrayEvent::State::Down};
    if (event->type == GDK_BUTTON_RELEASE)
        tray.state = TrayEvent::State::Up;
    else if (event->type == GDK_2BUTTON_PRESS)
        tray.kind = TrayEvent::Kind::DoubleClick;
    else if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    deliver_event(*static_cast<WeakRoute*>(data), tray);
    return FALSE;
}

void on_status_icon_menu(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data)
{
    auto route = static_cast<WeakRoute*>(data)->lock();
    if (route && route->menu)
        gtk_menu_popup(route->menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, activate_time);
}

// The old-style icon, made by the indicator when no indicator host is there.
GtkStatusIcon* make_fallback_icon(AppIndicator* indicator)
{
    auto* holder = static_cast<std::shared_ptr<Route>*>(g_object_get_data(G_OBJECT(indicator), route_key));
    std::shared_ptr<Route> route = holder ? *holder : nullptr;
    GtkStatusIcon* icon;
    if (!route || route->icon.empty())
        icon = gtk_status_icon_new();
    else if (route->icon.front() == '/') {
        // Named by the file, the image is read only when the icon is shown, at the size of the
        // tray, rather than decoded in full at once.
        GFile* file = g_file_new_for_path(route->icon.c_str());
        GIcon* image = g_file_icon_new(file);
        icon = gtk_status_icon_new_from_gicon(image);
        g_object_unref(image);
        g_object_unref(file);
    } else
        icon = gtk_status_icon_new_from_icon_name(route->icon.c_str());
    if (route) {
        auto connect = [&](const char* signal, GCallback callback) {
            g_signal_connect_data(icon, signal, callback, new WeakRoute(route), delete_weak_route, GConnectFlags(0));
        };
        connect("button-press-event", G_CALLBACK(on_status_icon_button));
        connect("button-release-event", G_CALLBACK(on_status_icon_button));
        connect("popup-menu", G_CALLBACK(on_status_icon_menu));
    }
    gtk_status_icon_set_visible(icon, TRUE);
    return icon;
}

void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon)
{
    if (!icon)
        return;
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

struct TrovTrayIndicator {
    AppIndicator parent;
};

struct TrovTrayIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(TrovTrayIndicator, trov_tray_indicator, APP_INDICATOR_TYPE)

void trov_tray_indicator_class_init(TrovTrayIndicatorClass* klass)
{
    klass->parent_class.fallback = make_fallback_icon;
    klass->parent_class.unfallback = drop_fallback_icon;
}

void trov_tray_indicator_init(TrovTrayIndicator*)
{
}

// Takes the host's "Activate" calls to our indicator off the bus before the library, which
// does not know them, answers them with an error.
struct ActivateFilter {
    std::string path;
    WeakRoute route;
};

struct ActivateJob {
    GDBusConnection* bus;
    GDBusMessage* call;
    WeakRoute route;
};

gboolean run_activate_job(gpointer data)
{
    auto* job = static_cast<ActivateJob*>(data);
    GDBusMessage* reply = g_dbus_message_new_method_reply(job->call);
    g_dbus_connection_send_message(job->bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    deliver_event(job->route, TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up});
    g_object_unref(job->call);
    g_object_unref(job->bus);
    delete job;
    return G_SOURCE_REMOVE;
}

GDBusMessage* filter_activate(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    const char* path = g_dbus_message_get_path(message);
    auto* filter = static_cast<ActivateFilter*>(data);
    if (!interface || !member || !path || std::strcmp(interface, "org.kde.StatusNotifierItem") != 0 || std::strcmp(member, "Activate") != 0
        || filter->path != path)
        return message;
    // This runs on the bus's own thread; the answer and the click go to the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_activate_job, new ActivateJob{G_DBUS_CONNECTION(g_object_ref(bus)), message, filter->route},
        nullptr);
    return nullptr;
}

struct MenuItemRoute {
    WeakRoute route;
    std::string id;
};

void on_menu_item(GtkMenuItem*, gpointer data)
{
    auto* item = static_cast<MenuItemRoute*>(data);
    auto route = item->route.lock();
    if (!route || !route->on_item)
        return;
    auto on_item = route->on_item;
    std::string id = item->id;
    on_item(id);
}

void fill_menu(GtkWidget* menu, const std::vector<MenuItem>& items, const std::shared_ptr<Route>& route)
{
    for (const auto& item : items) {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            widget = gtk_separator_menu_item_new();
            break;
        case MenuItem::Kind::Submenu: {
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            GtkWidget* submenu = gtk_menu_new();
            fill_menu(submenu, item.items, route);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            break;
        }
        case MenuItem::Kind::Action:
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            g_signal_connect_data(widget, "activate", G_CALLBACK(on_menu_item), new MenuItemRoute{route, item.id},
                [](gpointer data, GClosure*) { delete static_cast<MenuItemRoute*>(data); }, GConnectFlags(0));
            break;
        case MenuItem::Kind::Standard:
            break;
        }
        if (!widget)
            continue;
        gtk_widget_set_sensitive(widget, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

class IndicatorTray final : public TrayIcon {
public:
    static Result<std::unique_ptr<TrayIcon>> create(std::string id, const TraySpec&, std::string icon, MenuHandler on_item,
        std::function<void(const TrayEvent&)> on_event);
    ~IndicatorTray() override;

    const std::string& id() const override { return m_id; }

private:
    IndicatorTray() = default;
    // The D-Bus object path of the indicator.
    std::string object_path() const;

    std::string m_id;
    std::shared_ptr<Route> m_route;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_menu = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_filter = 0;
    std::unique_ptr<ItemAnnouncer> m_announcer;
    std::unique_ptr<ItemProperties> m_properties;
};

Result<std::unique_ptr<TrayIcon>> IndicatorTray::create(std::string id, const TraySpec& spec, std::string icon,
    MenuHandler on_item, std::function<void(const TrayEvent&)> on_event)
{
    std::unique_ptr<IndicatorTray> tray(new IndicatorTray());
    tray->m_id = std::move(id);
    tray->m_route = std::make_shared<Route>();
    tray->m_route->on_item = std::move(on_item);
    tray->m_route->on_event = std::move(on_event);
    tray->m_route->icon = std::move(icon);

    tray->m_menu = gtk_menu_new();
    g_object_ref_sink(tray->m_menu);
    fill_menu(tray->m_menu, spec.menu, tray->m_route);
    gtk_widget_show_all(tray->m_menu);
    tray->m_route->menu = GTK_MENU(tray->m_menu);

    GObject* object = G_OBJECT(g_object_new(trov_tray_indicator_get_type(), "id", tray->m_id.c_str(), "category", "ApplicationStatus",
        "icon-name", tray->m_route->icon.c_str(), nullptr));
    if (!object)
        return make_error("the tray icon could not be made");
    tray->m_indicator = APP_INDICATOR(object);
    g_object_set_data_full(object, route_key, new std::shared_ptr<Route>(tray->m_route),
        [](gpointer data) { delete static_cast<std::shared_ptr<Route>*>(data); });
    if (!spec.title.empty())
        app_indicator_set_title(tray->m_indicator, spec.title.c_str());

    tray->m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (tray->m_bus) {
        tray->m_filter = g_dbus_connection_add_filter(tray->m_bus, filter_activate, new ActivateFilter{tray->object_path(), tray->m_route},
            [](gpointer data) { delete static_cast<ActivateFilter*>(data); });
        tray->m_properties = std::make_unique<ItemProperties>(tray->m_bus, tray->object_path());
    }
    app_indicator_set_menu(tray->m_indicator, GTK_MENU(tray->m_menu));
    app_indicator_set_status(tray->m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    if (tray->m_bus) {
        tray->m_announcer = std::make_unique<ItemAnnouncer>(tray->m_bus, tray->object_path(), [indicator = tray->m_indicator] {
            gboolean connected = FALSE;
            g_object_get(indicator, "connected", &connected, nullptr);
            return connected == TRUE;
        });
    }
    return std::unique_ptr<TrayIcon>(std::move(tray));
}

IndicatorTray::~IndicatorTray()
{
    m_announcer.reset();
    m_properties.reset();
    if (m_bus) {
        if (m_filter)
            g_dbus_connection_remove_filter(m_bus, m_filter);
        g_object_unref(m_bus);
    }
    if (m_route) {
        m_route->on_item = nullptr;
        m_route->on_event = nullptr;
        m_route->menu = nullptr;
    }
    if (m_indicator)
        g_object_unref(m_indicator);
    if (m_menu) {
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
    }
}

std::string IndicatorTray::object_path() const
{
    return indicator_path_prefix + m_id;
}

} // namespace

Result<std::unique_ptr<TrayIcon>> make_indicator_tray(std::string id, const TraySpec& spec, std::string icon,
    MenuHandler on_item, std::function<void(const TrayEvent&)> on_event)
{
    return IndicatorTray::create(std::move(id), spec, std::move(icon), std::move(on_item), std::move(on_event));
}

} // namespace trov::shell::gtk
