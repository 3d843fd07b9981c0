/*
 * Watches the session bus for the tray's watcher name. While a watcher is present and no
 * announcement of the item has been seen, it pauses, then probes the item with a properties
 * "GetAll" call, and announces the item itself once the item answers. A bus filter sets the shared
 * flag whenever any outgoing "RegisterStatusNotifierItem" names this item's path, so the library's
 * own announcement also stops the probing. Callbacks hold only weak references to the State, so
 * those arriving after destruction find nothing and return. A vanished watcher clears the flag and
 * the timer, and a new one starts the count of looks afresh.
 */
#include "shell/gtk/desktop_module/item_announcer.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace trov::shell::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* announce_method = "RegisterStatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
// How long the library has to announce the item once a watcher is there, and then the pause
// between looks while the item is not on the bus yet, a few times at most.
constexpr guint pause_ms = 1000;
// Failed looks per watcher appearance: errors 1 to 9 each arm another pause, and the tenth is
// reported once and ends the probing.
constexpr int looks_at_most = 10;

using Flag = std::shared_ptr<std::atomic<bool>>;

} // namespace

// Owned only by the announcer; the watch, timer and call callbacks get heap copies of a weak
// pointer to it.
struct ItemAnnouncer::State {
    ~State()
    {
        // Pending "GetAll" calls are cancelled before the cancellable is released, and the timer
        // is removed so its callback never runs on a freed State.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (timer)
            g_source_remove(timer);
        g_object_unref(bus);
    }

    GDBusConnection* bus = nullptr;
    std::string path;
    // Polled before each look and after each answer; true means the library holds the watcher
    // itself.
    std::function<bool()> connected;
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool watcher_present = false;
    int looks = 0;
    // Set on the bus's own thread when an announcement of the item goes out, the library's or
    // the announcer's; a watcher that comes anew has heard none.
    Flag announced = std::make_shared<std::atomic<bool>>(false);
};

namespace {

using State = ItemAnnouncer::State;
using WeakState = std::weak_ptr<State>;

// Destroy notify for the WeakState copies given to the watch and the timer.
void delete_weak_state(gpointer data)
{
    delete static_cast<WeakState*>(data);
}

// Checked before each look and again when its answer comes, so probing stops as soon as any of the
// three holds.
bool nothing_to_do(State& state)
{
    return !state.watcher_present || *state.announced || state.connected();
}

// The filter gets its own copy of the path and the shared flag, never the State, so only the
// atomic flag is touched from both threads.
struct AnnouncementFilter {
    std::string path;
    Flag announced;
};

// Notes each announcement of the item on its way out, from whichever part of the program.
GDBusMessage* notice_announcement(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    // Every message is returned unchanged; the filter only observes outgoing method calls.
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    // The body must be a single string, which is compared against this item's path.
    if (!interface || !member || !body || std::strcmp(interface, watcher_name) != 0 || std::strcmp(member, announce_method) != 0
        || !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
        return message;
    auto* filter = static_cast<AnnouncementFilter*>(data);
    const char* item = nullptr;
    g_variant_get(body, "(&s)", &item);
    // An announcement that names the item by anything other than this exact path leaves the flag
    // unset.
    if (filter->path == item)
        *filter->announced = true;
    return message;
}

// The flag is set before the call goes out, so a look already in flight finds nothing to do and
// does not announce twice. A failed announcement is only logged: the flag stays set, and there is
// no retry until the watcher vanishes and comes back.
void announce(State& state)
{
    *state.announced = true;
    g_dbus_connection_call(state.bus, watcher_name, watcher_path, watcher_name, announce_method, g_variant_new("(s)", state.path.c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
                g_variant_unref(reply);
            if (error)
                std::fprintf(stderr, "[Trov] The tray did not take the tray icon: %s\n", error->message);
            g_clear_error(&error);
        },
        nullptr);
}

void wait_then_look(const std::shared_ptr<State>& state);

// Takes ownership of the WeakState that look() allocated. A reply of any content shows the item is
// reachable and leads to the announcement; an error counts as a failed look.
void on_item_answer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
        g_variant_unref(reply);
    auto state = weak->lock();
    // Rechecked because the watcher may have vanished, or the library may have announced, while
    // the call was in flight.
    if (state && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !nothing_to_do(*state)) {
        if (!error)
            announce(*state);
        else if (++state->looks < looks_at_most)
            wait_then_look(state);
        else
            std::fprintf(stderr, "[Trov] The tray icon never reached the session bus: %s\n", error->message);
    }
    g_clear_error(&error);
}

// Asks the item for its properties, as the tray's host will once it hears of the item.
void look(const std::shared_ptr<State>& state)
{
    if (nothing_to_do(*state))
        return;
    // Addressed to this connection's own unique name, where the item is exported. An error here
    // means the object cannot be reached yet.
    g_dbus_connection_call(state->bus, g_dbus_connection_get_unique_name(state->bus), state->path.c_str(), "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", item_interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable,
        on_item_answer, new WeakState(state));
}

void wait_then_look(const std::shared_ptr<State>& state)
{
    // At most one timer is armed; further triggers while it is pending add nothing.
    if (state->timer)
        return;
    state->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, pause_ms,
        [](gpointer data) {
            // The timer's WeakState is freed by delete_weak_state once the source ends. The id is
            // cleared before look() so a failed look can arm a new pause.
            if (auto state = static_cast<WeakState*>(data)->lock()) {
                state->timer = 0;
                look(state);
            }
            return G_SOURCE_REMOVE;
        },
        new WeakState(state), delete_weak_state);
}

// GLib also calls this at watch start when the name already has an owner. Resetting looks gives
// each new watcher the full count.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    auto state = static_cast<WeakState*>(data)->lock();
    if (!state)
        return;
    state->watcher_present = true;
    state->looks = 0;
    wait_then_look(state);
}

// GLib also calls this at watch start when the name has no owner. Clearing the flag lets the next
// watcher be announced. A call still in flight is left alone, and its answer finds watcher_present
// false.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto state = static_cast<WeakState*>(data)->lock();
    if (!state)
        return;
    state->watcher_present = false;
    *state->announced = false;
    if (state->timer) {
        g_source_remove(state->timer);
        state->timer = 0;
    }
}

} // namespace

// Takes its own reference on the bus, which State's destructor releases.
ItemAnnouncer::ItemAnnouncer(GDBusConnection* bus, std::string path, std::function<bool()> connected)
    : m_state(std::make_shared<State>())
{
    m_state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    m_state->path = std::move(path);
    m_state->connected = std::move(connected);
    m_filter = g_dbus_connection_add_filter(bus, notice_announcement, new AnnouncementFilter{m_state->path, m_state->announced},
        [](gpointer data) { delete static_cast<AnnouncementFilter*>(data); });
    m_watch = g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, on_watcher_vanished,
        new WeakState(m_state), delete_weak_state);
}

// Stops the watch and the filter; m_state is destroyed afterwards with the members, which cancels
// pending calls and removes the timer.
ItemAnnouncer::~ItemAnnouncer()
{
    g_bus_unwatch_name(m_watch);
    g_dbus_connection_remove_filter(m_state->bus, m_filter);
}

} // namespace trov::shell::gtk
