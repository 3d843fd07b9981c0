/*
 * Opens addresses, shows files and sets the launcher badge through GIO and the session D-Bus. Each
 * method returns an empty Status on success. On failure it returns an Error carrying GLib's
 * message when a GError was set, and a fixed fallback text otherwise. reveal_file tries the file
 * manager's D-Bus interface first and falls back to opening the parent folder.
 */
#include "shell/gtk/gtk_desktop.h"

#include <gio/gio.h>

#include <charconv>

namespace trov::shell::gtk {

namespace {

// Takes ownership of the GError and frees it. A null error, or one with no message, gives
// `fallback`.
Error take_error(GError* error, const char* fallback)
{
    Error out = make_error(error && error->message ? error->message : fallback);
    g_clear_error(&error);
    return out;
}

} // namespace

Status GtkDesktop::open_url(const std::string& url)
{
    GError* error = nullptr;
    // No launch context is passed, so the launch carries no startup notification or timestamp from
    // this program.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return take_error(error, "no application opens this address");
    return {};
}

Status GtkDesktop::reveal_file(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload makes unreadable paths return false instead of throwing; they are
    // reported as NotFound like missing ones.
    if (!std::filesystem::exists(path, ec))
        return make_error("No such file: " + path.string(), ErrorKind::NotFound);
    // Returns null for a path GLib cannot turn into a file URI, such as a relative one.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return make_error("Invalid path: " + path.string(), ErrorKind::InvalidInput);
    std::string file_uri = uri;
    g_free(uri);

    // File managers that implement the freedesktop interface select the file in its folder.
    GError* error = nullptr;
    // If the session bus cannot be reached, the code skips straight to opening the folder.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* uris[] = {file_uri.c_str(), nullptr};
        // ShowItems takes a list of URIs and a startup id, empty here, with a 2000 ms timeout. No
        // service, a refusal or a timeout all give a null reply and fall through to the folder.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr, nullptr);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    // Otherwise open the folder.
    char* folder = g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr);
    // If the folder URI could not be made, `error` stays null, so take_error uses the fallback
    // text.
    bool opened = folder && g_app_info_launch_default_for_uri(folder, nullptr, &error);
    g_free(folder);
    if (!opened)
        return take_error(error, "no file manager shows this folder");
    return {};
}

// With no label, the badge is cleared: count 0, count hidden, not urgent.
Status GtkDesktop::set_badge(const std::optional<std::string>& label)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return make_error("no session bus for the launcher badge");
    // Launchers listen for a count; a label that is not a number shows as an urgent mark.
    int64_t count = 0;
    bool numeric = false;
    if (label) {
        // Example: "12" parses fully and is positive, so count 12 is shown and urgent is false.
        // "0", "-3" and "12a" fail the check: zero and negatives are rejected, and "12a" does not
        // parse to its end. These show no count and set urgent instead.
        auto [end, ec] = std::from_chars(label->data(), label->data() + label->size(), count);
        numeric = ec == std::errc() && end == label->data() + label->size() && count > 0;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(numeric ? count : 0));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(numeric));
    g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(label && !numeric));
    std::string app_uri = "application://" + m_identifier + ".desktop";
    GError* error = nullptr;
    // The destination is null, so the signal is broadcast to every listener. g_variant_new ends
    // the builder and takes its contents.
    gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/trov", "com.canonical.Unity.LauncherEntry",
        "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error);
    g_object_unref(bus);
    if (!sent)
        return take_error(error, "the launcher badge could not be sent");
    return {};
}

} // namespace trov::shell::gtk
