#include "shell/gtk/desktop_module/item_properties.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace trov::shell::gtk {

namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
// "GetAll" calls whose answers are still to come; a host that asks again and again while the
// program does not answer makes the oldest fall out rather than the list grow.
constexpr size_t pending_at_most = 64;

// The properties added to the library's, with their values.
GVariant* added_property(const char* name)
{
    if (std::strcmp(name, "ItemIsMenu") == 0)
        return g_variant_new_boolean(FALSE);
    return nullptr;
}

constexpr const char* added_properties[] = {"ItemIsMenu"};

bool is_call(GDBusMessage* message, const std::string& path, const char* member)
{
    const char* interface = g_dbus_message_get_interface(message);
    const char* called = g_dbus_message_get_member(message);
    const char* to = g_dbus_message_get_path(message);
    return interface && called && to && std::strcmp(interface, properties_interface) == 0 && std::strcmp(called, member) == 0
        && path == to;
}

} // namespace

struct ItemProperties::State {
    std::string path;
    std::mutex mutex;
    // The sender and serial of each "GetAll" of the item's interface not answered yet.
    std::deque<std::pair<std::string, guint32>> pending;
};

namespace {

using State = ItemProperties::State;

// Answers a "Get" of an added property; none for any other call.
GDBusMessage* answer_get(GDBusMessage* call)
{
    GVariant* body = g_dbus_message_get_body(call);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)")))
        return nullptr;
    const char* interface = nullptr;
    const char* name = nullptr;
    g_variant_get(body, "(&s&s)", &interface, &name);
    if (std::strcmp(interface, item_interface) != 0)
        return nullptr;
    GVariant* value = added_property(name);
    if (!value)
        return nullptr;
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(v)", value));
    return reply;
}

bool asks_for_all_of_the_item(GDBusMessage* call)
{
    GVariant* body = g_dbus_message_get_body(call);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
        return false;
    const char* interface = nullptr;
    g_variant_get(body, "(&s)", &interface);
    return std::strcmp(interface, item_interface) == 0;
}

// The library's answer to a "GetAll" with the added properties among the others.
GDBusMessage* with_added_properties(GDBusMessage* reply)
{
    GVariant* body = g_dbus_message_get_body(reply);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})")))
        return reply;
    GVariant* properties = g_variant_get_child_value(body, 0);
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        g_variant_builder_add(&all, "{sv}", name, value);
        g_variant_unref(value);
    }
    for (const char* added : added_properties) {
        GVariant* own = nullptr;
        if (!g_variant_lookup(properties, added, "*", &own))
            g_variant_builder_add(&all, "{sv}", added, added_property(added));
        else
            g_variant_unref(own);
    }
    g_variant_unref(properties);
    GError* error = nullptr;
    GDBusMessage* copy = g_dbus_message_copy(reply, &error);
    if (!copy) {
        g_clear_error(&error);
        g_variant_builder_clear(&all);
        return reply;
    }
    g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &all));
    g_object_unref(reply);
    return copy;
}

// Runs on the bus's own thread, for the messages in both directions.
GDBusMessage* filter_properties(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data)
{
    auto* state = static_cast<State*>(data);
    GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (incoming) {
        if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        if (is_call(message, state->path, "Get")) {
            GDBusMessage* reply = answer_get(message);
            if (!reply)
                return message;
            g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
            g_object_unref(message);
            return nullptr;
        }
        if (is_call(message, state->path, "GetAll") && asks_for_all_of_the_item(message)) {
            const char* sender = g_dbus_message_get_sender(message);
            std::lock_guard lock(state->mutex);
            if (state->pending.size() >= pending_at_most)
                state->pending.pop_front();
            state->pending.emplace_back(sender ? sender : "", g_dbus_message_get_serial(message));
        }
        return message;
    }
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR)
        return message;
    const char* destination = g_dbus_message_get_destination(message);
    std::pair<std::string, guint32> key(destination ? destination : "", g_dbus_message_get_reply_serial(message));
    {
        std::lock_guard lock(state->mutex);
        auto it = std::find(state->pending.begin(), state->pending.end(), key);
        if (it == state->pending.end())
            return message;
        state->pending.erase(it);
    }
    return type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN ? with_added_properties(message) : message;
}

} // namespace

ItemProperties::ItemProperties(GDBusConnection* bus, std::string path)
    : m_bus(G_DBUS_CONNECTION(g_object_ref(bus)))
{
    auto* state = new State;
    state->path = std::move(path);
    // The filter may still run once it is removed: its state goes only when the bus lets go.
    m_filter = g_dbus_connection_add_filter(bus, filter_properties, state, [](gpointer data) { delete static_cast<State*>(data); });
}

ItemProperties::~ItemProperties()
{
    g_dbus_connection_remove_filter(m_bus, m_filter);
    g_object_unref(m_bus);
}

} // namespace trov::shell::gtk
