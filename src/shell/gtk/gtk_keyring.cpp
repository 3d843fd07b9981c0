/*
 * Reads and writes named secrets in the desktop session's Secret Service through libsecret's
 * blocking password calls, each item found by one "name" attribute of a single schema. Lookup
 * tells apart four outcomes: no service to ask, a service that failed, no item, or a found item. A
 * found item's Base64 text is decoded into SecretBytes, and every temporary copy is zeroed before
 * it is freed. Store encodes the bytes to Base64 and writes them to the default collection under
 * the given label.
 */
#include "shell/gtk/gtk_keyring.h"

#include <libsecret/secret.h>

#include <cstring>

namespace trov::shell::gtk {

namespace {

// One item per name; the secret is kept as Base64 text, since the password interface of the
// keyring carries text.
const SecretSchema* schema()
{
    // Static, so the pointer handed to libsecret stays valid on every call; the entry with a null
    // name ends the attribute list.
    static const SecretSchema value = {
        "org.trov.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &value;
}

// Whether the error says that no keyring service is there to ask, rather than that one answered
// and refused.
bool no_service(const GError* error)
{
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return true;
        default:
            return false;
        }
    }
    // No session bus at all.
    return error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_FAILED);
}

} // namespace

KeyringLookup GtkKeyring::lookup(const std::string& name)
{
    KeyringLookup found;
    GError* error = nullptr;
    // The trailing nullptr ends the attribute pairs. A search that matches nothing returns null
    // with no error, which becomes Absent below.
    gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
    if (error) {
        found.outcome = no_service(error) ? KeyringLookup::Outcome::NoService : KeyringLookup::Outcome::Failed;
        found.error = error->message;
        g_error_free(error);
        return found;
    }
    if (!text) {
        found.outcome = KeyringLookup::Outcome::Absent;
        return found;
    }
    // The decoded buffer is then wiped below, so the secret remains only inside the SecretBytes.
    gsize size = 0;
    guchar* bytes = g_base64_decode(text, &size);
    secret_password_free(text);
    found.outcome = KeyringLookup::Outcome::Found;
    found.secret = SecretBytes(std::span<const uint8_t>(bytes, size));
    explicit_bzero(bytes, size);
    g_free(bytes);
    return found;
}

Status GtkKeyring::store(const std::string& name, const std::string& label, const SecretBytes& secret)
{
    gchar* text = g_base64_encode(secret.data(), secret.size());
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text, nullptr, &error, "name", name.c_str(),
        nullptr);
    // Base64 output is NUL-terminated text, so strlen covers the whole encoded secret before it is
    // wiped and freed.
    explicit_bzero(text, std::strlen(text));
    g_free(text);
    if (!stored) {
        // A failed store may come back with no GError, so a fixed message stands in for it.
        std::string message = error ? error->message : "the keyring did not store the secret";
        g_clear_error(&error);
        return make_error(message);
    }
    return {};
}

} // namespace trov::shell::gtk
