// The storage namespace: every method names its area first, as the page side binds it; the
// arguments are checked as the browsers check them before an area is touched.

#include "app/extensions/storage_api.h"

#include "app/extensions/api_args.h"

#include <map>

namespace trov::extensions {

namespace {

// The session area counts its bytes as the other areas do, against the same quota.
static_assert(session_quota_bytes == storage_quota_bytes);

struct SessionArea {
    // In memory only: nothing of it reaches the disk.
    StorageArea items;
    // Whether content scripts may reach it ("TRUSTED_AND_UNTRUSTED_CONTEXTS").
    bool untrusted = false;
};

struct SessionStorage {
    std::map<std::string, SessionArea> extensions;
};

SessionArea& session_of(Host& host, const std::string& extension)
{
    return host.namespace_state<SessionStorage>().extensions[extension];
}

const char* const no_access = "Access to storage is not allowed from this context.";

Shape keys_shape(bool objects)
{
    std::vector<Shape> choices{string_shape(), array_shape(string_shape())};
    if (objects)
        choices.push_back(object_shape({}, true));
    return one_of(std::move(choices));
}

const Signature get_signature{"storage.get", {{"keys", keys_shape(true), true}}};
const Signature set_signature{"storage.set", {{"items", object_shape({}, true)}}};
const Signature remove_signature{"storage.remove", {{"keys", keys_shape(false)}}};
const Signature clear_signature{"storage.clear", {}};
const Signature bytes_signature{"storage.getBytesInUse", {{"keys", keys_shape(false), true}}};
const Signature access_signature{"storage.setAccessLevel",
    {{"accessOptions", object_shape({{"accessLevel", string_shape({"TRUSTED_CONTEXTS", "TRUSTED_AND_UNTRUSTED_CONTEXTS"}), false}})}}};

// The area the call names, or the reason the caller may not use it.
Result<StorageArea*> area_for(Host& host, Caller& caller, const std::string& area)
{
    if (area == "local" || area == "sync")
        return caller.extension.storage.get();
    if (area == "session") {
        SessionArea& session = session_of(host, caller.key.extension);
        if (caller.content && !session.untrusted)
            return make_error(no_access);
        return &session.items;
    }
    return make_error("Unknown storage area");
}

void storage_call(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, const Signature& signature)
{
    const std::string area = text_arg(args, 0);
    // The area is the page side's binding, not the extension's argument.
    nlohmann::json given = args.is_array() && !args.empty() ? nlohmann::json(args.begin() + 1, args.end()) : nlohmann::json::array();
    if (Status checked = check_arguments(signature, given); !checked.ok())
        return responder.reject(checked.error().message);
    auto storage = area_for(host, caller, area);
    if (!storage.ok())
        return responder.reject(storage.error().message);
    const nlohmann::json& value = arg(given, 0);
    std::string_view name = std::string_view(signature.method).substr(std::string_view("storage.").size());
    Result<nlohmann::json> result = make_error("Unknown storage method");
    if (name == "get") {
        result = (*storage)->get(value);
    } else if (name == "set") {
        result = (*storage)->set(value);
        if (!result.ok() && area == "session" && result.error().message == "QUOTA_BYTES quota exceeded")
            result = make_error("Session storage quota bytes exceeded. Values were not stored.");
    } else if (name == "remove") {
        result = (*storage)->remove(value);
    } else if (name == "clear") {
        result = (*storage)->clear();
    } else if (auto bytes = (*storage)->bytes_in_use(value); bytes.ok()) {
        result = nlohmann::json(*bytes);
    } else {
        result = bytes.error();
    }
    if (!result.ok())
        return responder.reject(result.error().message);
    const bool reads = name == "get" || name == "getBytesInUse";
    if (!reads && !result->empty()) {
        // Content scripts hear of the session area only where they may read it.
        bool pages_only = area == "session" && !session_of(host, caller.key.extension).untrusted;
        host.broadcast(caller.key.extension, "storage.onChanged", nlohmann::json::array({*result, area}), pages_only);
    }
    responder.resolve(reads ? *result : nlohmann::json(nullptr));
}

template<const Signature& signature>
void storage_method(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    storage_call(host, caller, args, responder, signature);
}

void set_access_level(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const std::string area = text_arg(args, 0);
    nlohmann::json given = args.is_array() && !args.empty() ? nlohmann::json(args.begin() + 1, args.end()) : nlohmann::json::array();
    if (Status checked = check_arguments(access_signature, given); !checked.ok())
        return responder.reject(checked.error().message);
    // Only the session area has a level: the others are open to content scripts as they are.
    if (area != "session")
        return responder.reject("This StorageArea is not available for setting access level");
    session_of(host, caller.key.extension).untrusted = given[0]["accessLevel"] == "TRUSTED_AND_UNTRUSTED_CONTEXTS";
    responder.resolve();
}

const Method methods[] = {
    {"storage.get", From::Anywhere, false, "storage", storage_method<get_signature>},
    {"storage.set", From::Anywhere, false, "storage", storage_method<set_signature>},
    {"storage.remove", From::Anywhere, false, "storage", storage_method<remove_signature>},
    {"storage.clear", From::Anywhere, false, "storage", storage_method<clear_signature>},
    {"storage.getBytesInUse", From::Anywhere, false, "storage", storage_method<bytes_signature>},
    {"storage.setAccessLevel", From::Pages, false, "storage", set_access_level},
};

} // namespace

std::span<const Method> storage_methods()
{
    return methods;
}

void forget_session_storage(Host& host, const std::string& extension)
{
    host.namespace_state<SessionStorage>().extensions.erase(extension);
}

} // namespace trov::extensions
