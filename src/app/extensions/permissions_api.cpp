// The permissions namespace: contains, getAll, request and remove, with onAdded and onRemoved
// telling the extension's pages what changed.

#include "app/extensions/permissions_api.h"

#include "app/extensions/api_args.h"

#include <algorithm>

namespace trov::extensions {

namespace {

// The one argument that contains, request and remove take: an object with string arrays under
// "permissions" and "origins".
Shape permissions_shape()
{
    return object_shape({{"permissions", array_shape(string_shape())}, {"origins", array_shape(string_shape())}});
}

// The signature for one method, named with the namespace, e.g. "permissions.request", taking a
// single argument of permissions_shape.
Signature signature_of(const char* method)
{
    return {std::string("permissions.") + method, {{"permissions", permissions_shape()}}};
}

// A missing key or a value that is not an array gives an empty list, so a call may name only
// permissions or only origins.
std::vector<std::string> texts(const nlohmann::json& asked, const char* key)
{
    std::vector<std::string> list;
    if (asked.contains(key) && asked[key].is_array()) {
        for (const auto& item : asked[key])
            list.push_back(item.get<std::string>());
    }
    return list;
}

// The getAll reply: the granted permissions, and the text of each granted pattern once, in grant
// order; two grants with the same text show as one origin.
nlohmann::json granted(const LoadedExtension& extension)
{
    nlohmann::json origins = nlohmann::json::array();
    for (const auto& pattern : extension.granted_patterns) {
        if (std::find(origins.begin(), origins.end(), pattern.text()) == origins.end())
            origins.push_back(pattern.text());
    }
    return {{"permissions", extension.granted_permissions}, {"origins", origins}};
}

bool listed(const std::vector<std::string>& list, const std::string& permission)
{
    return std::find(list.begin(), list.end(), permission) != list.end();
}

// An empty list covers nothing, so before anything is granted every asked origin fails this test.
bool covered_by(const std::vector<MatchPattern>& patterns, const MatchPattern& pattern)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const MatchPattern& grant) { return grant.covers(pattern); });
}

// The patterns of the request, parsed; the error names the first that is not one.
Result<std::vector<MatchPattern>> patterns_of(const std::vector<std::string>& origins)
{
    std::vector<MatchPattern> patterns;
    // The loop stops at the first origin that does not parse, and the patterns parsed before it
    // are dropped.
    for (const auto& origin : origins) {
        auto pattern = MatchPattern::parse(origin);
        if (!pattern.ok())
            return pattern.error();
        patterns.push_back(*pattern);
    }
    return patterns;
}

// The permissions and origins a call names, its arguments checked.
struct Asked {
    std::vector<std::string> permissions;
    std::vector<MatchPattern> patterns;
};

Result<Asked> asked_of(const char* method, const nlohmann::json& args)
{
    // The shape is checked before args[0] is read, so texts meets the arrays of strings that the
    // signature describes.
    TROV_TRY_STATUS(check_arguments(signature_of(method), args));
    return Asked{texts(args[0], "permissions"), TROV_TRY(patterns_of(texts(args[0], "origins")))};
}

void contains(Host&, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto asked = asked_of("contains", args);
    if (!asked.ok())
        return responder.reject(asked.error().message);
    const LoadedExtension& extension = caller.extension;
    // Every asked origin must be covered by some grant, and every asked permission must be held;
    // asking for nothing gives true, since all_of over an empty range is true.
    bool holds = std::all_of(asked->patterns.begin(), asked->patterns.end(), [&](const MatchPattern& p) { return covered_by(extension.granted_patterns, p); });
    for (const auto& permission : asked->permissions)
        holds = holds && extension.granted_permissions.contains(permission);
    responder.resolve(holds);
}

void get_all(Host&, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    // getAll takes no arguments, so the check refuses any.
    if (Status checked = check_arguments({"permissions.getAll", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    responder.resolve(granted(caller.extension));
}

// A change of the grants: the permissions and origins it added or removed.
nlohmann::json no_change()
{
    return {{"permissions", nlohmann::json::array()}, {"origins", nlohmann::json::array()}};
}

// Tells the extension's pages of a change, if there was one; new or lost origins change what
// its pages may read.
void tell_change(Host& host, const Caller& caller, const char* event, const nlohmann::json& change)
{
    // grants_changed is called before the event goes out; an empty change, such as a request for
    // what is already held, tells nothing.
    if (!change["origins"].empty())
        host.grants_changed(caller.key.extension);
    if (!change["permissions"].empty() || !change["origins"].empty())
        host.broadcast(caller.key.extension, event, nlohmann::json::array({change}), true);
}

void request(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto asked = asked_of("request", args);
    if (!asked.ok())
        return responder.reject(asked.error().message);
    LoadedExtension& loaded = caller.extension;
    const Extension& manifest = loaded.extension;
    // Only what the manifest lists may be asked for; all of it is granted at once, unasked.
    auto requestable = manifest.requested_patterns();
    requestable.insert(requestable.end(), manifest.optional_host_permissions.begin(), manifest.optional_host_permissions.end());
    // A single unlisted permission or uncovered origin rejects the whole call, and nothing is
    // granted.
    const bool unlisted = std::any_of(asked->permissions.begin(), asked->permissions.end(),
                              [&](const std::string& p) { return !listed(manifest.permissions, p) && !listed(manifest.optional_permissions, p); })
        || std::any_of(asked->patterns.begin(), asked->patterns.end(), [&](const MatchPattern& p) { return !covered_by(requestable, p); });
    if (unlisted)
        return responder.reject("Only permissions specified in the manifest may be requested.");
    nlohmann::json added = no_change();
    for (const auto& permission : asked->permissions) {
        // insert reports false for a permission already held, so onAdded names only new ones.
        if (loaded.granted_permissions.insert(permission).second)
            added["permissions"].push_back(permission);
    }
    for (const auto& pattern : asked->patterns) {
        // A pattern that an existing grant already covers is neither added nor reported; a wider
        // pattern is added beside the narrower grants, which stay.
        if (!covered_by(loaded.granted_patterns, pattern)) {
            loaded.granted_patterns.push_back(pattern);
            added["origins"].push_back(pattern.text());
        }
    }
    // The call resolves true even when nothing was new, and the event goes out after the reply.
    responder.resolve(true);
    tell_change(host, caller, "permissions.onAdded", added);
}

void remove(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto asked = asked_of("remove", args);
    if (!asked.ok())
        return responder.reject(asked.error().message);
    LoadedExtension& loaded = caller.extension;
    const Extension& manifest = loaded.extension;
    const auto required = manifest.requested_patterns();
    // A permission in manifest.permissions, or an origin covered by the manifest's requested
    // patterns, is required; one of them in the call rejects all of it.
    const bool needed = std::any_of(asked->permissions.begin(), asked->permissions.end(), [&](const std::string& p) { return listed(manifest.permissions, p); })
        || std::any_of(asked->patterns.begin(), asked->patterns.end(), [&](const MatchPattern& p) { return covered_by(required, p); });
    if (needed)
        return responder.reject("You cannot remove required permissions.");
    nlohmann::json removed = no_change();
    for (const auto& permission : asked->permissions) {
        // erase returns how many it removed, so only permissions that were held are reported.
        if (loaded.granted_permissions.erase(permission))
            removed["permissions"].push_back(permission);
    }
    for (const auto& pattern : asked->patterns) {
        // The grants that the pattern covers go: those it was granted as, and narrower ones.
        auto gone = std::remove_if(loaded.granted_patterns.begin(), loaded.granted_patterns.end(), [&](const MatchPattern& grant) { return pattern.covers(grant); });
        if (gone != loaded.granted_patterns.end()) {
            loaded.granted_patterns.erase(gone, loaded.granted_patterns.end());
            removed["origins"].push_back(pattern.text());
        }
    }
    // The result is true only if something was taken away; removing an optional permission that
    // was not held resolves false and sends no event.
    responder.resolve(!removed["permissions"].empty() || !removed["origins"].empty());
    tell_change(host, caller, "permissions.onRemoved", removed);
}

const Method methods[] = {
    {"permissions.contains", From::Pages, false, "", contains},
    {"permissions.getAll", From::Pages, false, "", get_all},
    {"permissions.request", From::Pages, false, "", request},
    {"permissions.remove", From::Pages, false, "", remove},
};

} // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Method> permission_methods()
{
    return methods;
}

} // namespace trov::extensions
