// The cookies namespace on the cookie store of the shell's windows. An extension reaches the
// cookies of an address only with the "cookies" permission and a host permission for it, as in
// browsers; onChanged compares readings of the store, taken whenever it says it changed.

#include "app/extensions/cookies.h"

#include "app/extensions/api_args.h"
#include "base/text.h"
#include "base/url.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

namespace trov::extensions {

namespace {

// Per-host state of the change watcher, kept as namespace state of the host so that each host
// keeps one watcher.
struct CookieWatch {
    // Set by cookies_loaded once it has registered the store's watch callback, so that extensions
    // loaded later do not register another one.
    bool watching = false;
    // True while a read of the whole store is in flight. A change reported meanwhile only sets
    // `again`, so one read runs at a time.
    bool reading = false;
    // The store changed while it was being read: read it again after.
    bool again = false;
    // The last successful reading, kept to compare with the next one. It is empty until the first
    // read finishes, so that read only sets the baseline and reports nothing.
    std::optional<std::vector<shell::Cookie>> reading_before;
};

// Seconds of the system clock since its epoch; cookie_changes compares expiries with it to tell
// "expired" from "explicit".
int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A host has a single store, "1" when incognito and "0" otherwise. Every call that gives a string
// storeId must name exactly this one.
std::string store_id(const Host& host)
{
    return host.incognito() ? "1" : "0";
}

// True when any granted pattern matches the address. An extension with no granted patterns can
// read no cookie.
bool may_read(const LoadedExtension& extension, const std::string& url)
{
    return std::any_of(extension.granted_patterns.begin(), extension.granted_patterns.end(),
        [&](const MatchPattern& pattern) { return pattern.matches(url); });
}

// Strips one leading dot: ".example.com" gives "example.com". A cookie with no domain gives "".
std::string bare_domain(const shell::Cookie& cookie)
{
    std::string domain = cookie.domain.value_or("");
    return domain.starts_with(".") ? domain.substr(1) : domain;
}

// Any domain that does not start with a dot marks the cookie host-only, and so does a missing
// domain.
bool host_only(const shell::Cookie& cookie)
{
    return !cookie.domain.value_or("").starts_with(".");
}

// "a.example.com" matches "example.com" because the character before the suffix is '.'.
// "badexample.com" fails on the 'd'. The size test keeps that index inside the host.
bool domain_matches(const std::string& host, const std::string& domain)
{
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// RFC 6265 5.1.4.
bool path_matches(const std::string& request_path, const std::string& cookie_path)
{
    // A cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx". A cookie path "/docs/"
    // matches "/docs/a" through the trailing slash.
    if (request_path == cookie_path)
        return true;
    if (!request_path.starts_with(cookie_path))
        return false;
    // Reaching this line means the request path starts with the cookie path and differs from it,
    // so it is longer, and indexing at cookie_path.size() stays in range.
    return cookie_path.ends_with("/") || request_path[cookie_path.size()] == '/';
}

// RFC 6265 5.1.4: the directory of the address's path.
std::string default_path(const Url& url)
{
    const std::string& path = url.path();
    // An address path that does not start with "/", the empty one included, falls back to "/".
    if (!path.starts_with("/"))
        return "/";
    // "/a/b/c" gives "/a/b". "/a" has its last slash at 0 and gives "/".
    size_t last = path.rfind('/');
    return last == 0 ? "/" : path.substr(0, last);
}

bool sent_to(const shell::Cookie& cookie, const Url& url)
{
    // A host-only cookie needs the exact host; a domain cookie also accepts its subdomains.
    const std::string host = normal_host(url.host());
    const std::string domain = bare_domain(cookie);
    if (host_only(cookie) ? host != domain : !domain_matches(host, domain))
        return false;
    // A cookie with no path counts as "/", which every request path starts with.
    if (!path_matches(url.path(), cookie.path.value_or("/")))
        return false;
    // A secure cookie only goes to https or wss addresses; other cookies go to any scheme.
    return !cookie.secure || url.scheme() == "https" || url.scheme() == "wss";
}

bool is_session(const shell::Cookie& cookie)
{
    // Any expiry that is not an int64_t is treated as a session cookie.
    return !std::holds_alternative<int64_t>(cookie.expiry);
}

auto key_of(const shell::Cookie& cookie)
{
    // Name, domain and path identify a cookie across two readings. They default as in cookie_json,
    // so a missing domain and an empty one share a key.
    return std::tuple(cookie.name, cookie.domain.value_or(""), cookie.path.value_or("/"));
}

bool same_cookie(const shell::Cookie& a, const shell::Cookie& b)
{
    // Compares only the fields outside the key; cookie_changes calls this for cookies whose keys
    // are already equal.
    return a.value == b.value && a.secure == b.secure && a.http_only == b.http_only && a.same_site == b.same_site && a.expiry == b.expiry;
}

Signature signature(const std::string& method, Shape details, bool optional = false)
{
    // Every cookies method takes a single argument, "details".
    return {"cookies." + method, {{"details", std::move(details), optional}}};
}

// The properties every call may give beside its own; the partition and the first-party domain
// name no store here.
std::vector<Property> with_store(std::vector<Property> properties)
{
    // The store id is checked by the callers. partitionKey and firstPartyDomain are accepted so
    // that calls giving them pass the argument check, but nothing here reads them.
    properties.push_back({"storeId", string_shape()});
    properties.push_back({"partitionKey", object_shape({}, true)});
    properties.push_back({"firstPartyDomain", string_shape()});
    return properties;
}

// Checks the arguments, the address, the store and the host permission; answers the address.
std::optional<Url> admitted(Host& host, Caller& caller, const Signature& signature, const nlohmann::json& args, shell::Responder& responder)
{
    // The checks run in this order: shape, store, address, host permission, cookie jar. Each
    // failure rejects the responder itself, so a caller that gets nullopt must return without
    // answering.
    if (Status checked = check_arguments(signature, args); !checked.ok()) {
        responder.reject(checked.error().message);
        return std::nullopt;
    }
    const nlohmann::json& details = arg(args, 0);
    // Only a string storeId is compared here.
    if (details.contains("storeId") && details["storeId"].is_string() && details["storeId"] != store_id(host)) {
        responder.reject("Invalid cookie store id: \"" + details["storeId"].get<std::string>() + "\".");
        return std::nullopt;
    }
    const std::string text = details.value("url", std::string());
    auto url = Url::parse(text);
    // Opaque addresses are refused along with addresses that do not parse.
    if (!url.ok() || url->is_opaque()) {
        responder.reject("Invalid url: \"" + text + "\".");
        return std::nullopt;
    }
    // The permission is tested on the parsed form of the address, while the error quotes the text
    // as given.
    if (!may_read(caller.extension, url->text())) {
        responder.reject("No host permissions for cookies at url: \"" + text + "\".");
        return std::nullopt;
    }
    if (!host.controller() || !host.controller()->cookie_jar()) {
        responder.reject("No accessible cookie store found for the current execution context.");
        return std::nullopt;
    }
    return *url;
}

void cookies_get(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto shape = object_shape(with_store({{"url", string_shape(), false}, {"name", string_shape(), false}}));
    auto url = admitted(host, caller, signature("get", shape), args, responder);
    if (!url)
        return;
    const std::string name = arg(args, 0)["name"];
    // The store id is taken now and the responder is copied into the callback, which answers
    // whenever the jar returns the address's cookies.
    host.controller()->cookie_jar()->for_url(url->text(), [responder, name, store = store_id(host)](Result<std::vector<shell::Cookie>> cookies) mutable {
        if (!cookies.ok())
            return responder.reject(cookies.error().message);
        // The store sends the longest path first, as the first match of browsers is.
        for (const auto& cookie : *cookies) {
            // The first cookie with the name wins; with no match the call resolves null.
            if (cookie.name == name)
                return responder.resolve(cookie_json(cookie, store));
        }
        responder.resolve(nullptr);
    });
}

void cookies_get_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto shape = object_shape(with_store({{"url", string_shape()}, {"name", string_shape()}, {"domain", string_shape()},
        {"path", string_shape()}, {"secure", boolean_shape()}, {"session", boolean_shape()}}));
    // Every filter is optional. Host permission cannot be checked up front, so it is applied to
    // each cookie by its cookie_address.
    if (Status checked = check_arguments(signature("getAll", shape, false), args); !checked.ok())
        return responder.reject(checked.error().message);
    // A missing or non-object argument becomes an empty object, and then every cookie the
    // extension may read is selected.
    nlohmann::json details = arg(args, 0).is_object() ? arg(args, 0) : nlohmann::json::object();
    if (details.contains("storeId") && details["storeId"].is_string() && details["storeId"] != store_id(host))
        return responder.reject("Invalid cookie store id: \"" + details["storeId"].get<std::string>() + "\".");
    // The url is only checked for parsing here; cookie_selected parses it again for each cookie.
    if (details.contains("url") && details["url"].is_string() && !Url::parse(details["url"].get<std::string>()).ok())
        return responder.reject("Invalid url: \"" + details["url"].get<std::string>() + "\".");
    if (!host.controller() || !host.controller()->cookie_jar())
        return responder.reject("No accessible cookie store found for the current execution context.");
    // Only a weak pointer and the extension's key go into the callback, so a pending read does not
    // keep the system alive.
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    std::string extension = caller.key.extension;
    host.controller()->cookie_jar()->all([responder, details, system, extension, store = store_id(host)](Result<std::vector<shell::Cookie>> cookies) mutable {
        auto held = system.lock();
        // The extension is looked up again when the jar answers; if it or the system went away in
        // between, the call is rejected.
        LoadedExtension* loaded = held && held->host ? held->host->extension(extension) : nullptr;
        if (!loaded)
            return responder.reject("The extension is gone");
        if (!cookies.ok())
            return responder.reject(cookies.error().message);
        std::vector<shell::Cookie> chosen;
        for (const auto& cookie : *cookies) {
            if (cookie_selected(cookie, details) && may_read(*loaded, cookie_address(cookie)))
                chosen.push_back(cookie);
        }
        // The longest path comes first, so "/a/b" precedes "/". Ties keep the store's order
        // because the sort is stable.
        std::stable_sort(chosen.begin(), chosen.end(),
            [](const shell::Cookie& a, const shell::Cookie& b) { return a.path.value_or("/").size() > b.path.value_or("/").size(); });
        nlohmann::json list = nlohmann::json::array();
        for (const auto& cookie : chosen)
            list.push_back(cookie_json(cookie, store));
        responder.resolve(list);
    });
}

void cookies_set(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto shape = object_shape(with_store({{"url", string_shape(), false}, {"name", string_shape()}, {"value", string_shape()},
        {"domain", string_shape()}, {"path", string_shape()}, {"secure", boolean_shape()}, {"httpOnly", boolean_shape()},
        {"sameSite", string_shape({"no_restriction", "lax", "strict", "unspecified"})}, {"expirationDate", number_shape()}}));
    // admitted has checked the host permission for the url. cookie_to_set further requires a given
    // domain to cover that url's host.
    auto url = admitted(host, caller, signature("set", shape), args, responder);
    if (!url)
        return;
    auto cookie = cookie_to_set(arg(args, 0));
    if (!cookie.ok())
        return responder.reject(cookie.error().message);
    // The answer describes the cookie as it was built, not as the store holds it afterwards.
    host.controller()->cookie_jar()->add(*cookie, [responder, made = *cookie, store = store_id(host)](Status added) mutable {
        if (!added.ok())
            return responder.reject("Failed to parse or set cookie named \"" + made.name + "\".");
        responder.resolve(cookie_json(made, store));
    });
}

void cookies_remove(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    auto shape = object_shape(with_store({{"url", string_shape(), false}, {"name", string_shape(), false}}));
    auto url = admitted(host, caller, signature("remove", shape), args, responder);
    if (!url)
        return;
    const std::string name = arg(args, 0)["name"];
    // The answer echoes the url as given, the name and the host's store id, whether or not any
    // cookie was removed.
    nlohmann::json details{{"url", arg(args, 0)["url"]}, {"name", name}, {"storeId", store_id(host)}};
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    host.controller()->cookie_jar()->for_url(url->text(), [responder, name, details, system](Result<std::vector<shell::Cookie>> cookies) mutable {
        auto held = system.lock();
        // The host and controller are checked again because they may have gone while the jar was
        // reading.
        if (!cookies.ok() || !held || !held->host || !held->host->controller())
            return responder.reject(cookies.ok() ? "The cookie store is gone" : cookies.error().message);
        std::vector<shell::Cookie> named;
        for (const auto& cookie : *cookies) {
            if (cookie.name == name)
                named.push_back(cookie);
        }
        // With no cookie of that name, the call still resolves with the details.
        if (named.empty())
            return responder.resolve(details);
        // Answers once the last of them is gone.
        auto left = std::make_shared<size_t>(named.size());
        for (const auto& cookie : named) {
            held->host->controller()->cookie_jar()->remove(cookie, [responder, details, left](Status) mutable {
                if (--*left == 0)
                    responder.resolve(details);
            });
        }
    });
}

// Answers a single store, whose tabIds are the ids of every live tab.
void cookies_get_all_cookie_stores(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"cookies.getAllCookieStores", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    nlohmann::json tabs = nlohmann::json::array();
    for (const auto& tab : host.tabs().live())
        tabs.push_back(tab.id);
    responder.resolve(nlohmann::json::array({{{"id", store_id(host)}, {"tabIds", tabs}}}));
}

// Each entry names the "cookies" permission and the handler that serves it.
const Method methods[] = {
    {"cookies.get", From::Pages, false, "cookies", cookies_get},
    {"cookies.getAll", From::Pages, false, "cookies", cookies_get_all},
    {"cookies.set", From::Pages, false, "cookies", cookies_set},
    {"cookies.remove", From::Pages, false, "cookies", cookies_remove},
    {"cookies.getAllCookieStores", From::Pages, false, "cookies", cookies_get_all_cookie_stores},
};

// Tells every extension that may see them what changed.
void tell_changes(Host& host, const std::vector<CookieChange>& changes)
{
    // An extension hears a change only with the "cookies" permission and a host permission for the
    // cookie's address.
    for (const auto& [id, loaded] : host.extensions()) {
        if (!loaded.granted_permissions.contains("cookies"))
            continue;
        for (const auto& change : changes) {
            if (!may_read(loaded, cookie_address(change.cookie)))
                continue;
            nlohmann::json info{{"removed", change.removed}, {"cookie", cookie_json(change.cookie, store_id(host))}, {"cause", change.cause}};
            // Each change goes out as its own event, with one info object as the argument list.
            host.broadcast(id, "cookies.onChanged", nlohmann::json::array({info}), true);
        }
    }
}

// Reads the store and tells what changed since the last reading; one reading at a time.
void read_store(const std::weak_ptr<ExtensionSystem>& system)
{
    // Notifications that arrive during a read collapse into a single extra read, started once the
    // current one ends.
    auto held = system.lock();
    if (!held || !held->host || !held->host->controller() || !held->host->controller()->cookie_jar())
        return;
    Host& host = *held->host;
    auto& watch = host.namespace_state<CookieWatch>();
    // A read is already running; `again` makes the callback read once more so that the change is
    // not missed.
    if (watch.reading) {
        watch.again = true;
        return;
    }
    watch.reading = true;
    host.controller()->cookie_jar()->all([system](Result<std::vector<shell::Cookie>> cookies) {
        auto held = system.lock();
        if (!held || !held->host)
            return;
        Host& host = *held->host;
        auto& watch = host.namespace_state<CookieWatch>();
        // `reading` is cleared before the possible re-read below, which would otherwise only set
        // `again`.
        watch.reading = false;
        if (cookies.ok()) {
            // On success the new reading replaces the baseline and the old one is compared with
            // it. After a failed read the old baseline stays for the next comparison.
            auto before = std::exchange(watch.reading_before, *cookies);
            if (before)
                tell_changes(host, cookie_changes(*before, *cookies, now_seconds()));
        }
        // Clears `again` while testing it, so a later change can set it anew.
        if (std::exchange(watch.again, false))
            read_store(system);
    });
}

} // namespace

std::span<const Method> cookie_methods()
{
    return methods;
}

void cookies_loaded(Host& host, LoadedExtension& loaded)
{
    auto& watch = host.namespace_state<CookieWatch>();
    // The watch is registered at most once per host, when the first extension with the "cookies"
    // permission loads and a cookie jar exists.
    if (watch.watching || !loaded.granted_permissions.contains("cookies") || !host.controller() || !host.controller()->cookie_jar())
        return;
    watch.watching = true;
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    host.controller()->cookie_jar()->watch([system] { read_store(system); });
    // Reads the store at once so that the baseline exists before the first change.
    read_store(system);
}

bool cookie_sent_to(const shell::Cookie& cookie, const Url& url)
{
    return sent_to(cookie, url);
}

nlohmann::json cookie_json(const shell::Cookie& cookie, const std::string& store)
{
    // Store policies other than None, Lax and Strict, the empty one included, are reported as
    // "unspecified".
    static const std::map<std::string, std::string> same_site{{"None", "no_restriction"}, {"Lax", "lax"}, {"Strict", "strict"}};
    auto policy = same_site.find(cookie.same_site);
    nlohmann::json json{{"name", cookie.name}, {"value", cookie.value}, {"domain", cookie.domain.value_or("")}, {"hostOnly", host_only(cookie)},
        {"path", cookie.path.value_or("/")}, {"secure", cookie.secure}, {"httpOnly", cookie.http_only},
        {"sameSite", policy == same_site.end() ? "unspecified" : policy->second}, {"session", is_session(cookie)}, {"storeId", store}};
    // Only a cookie with an int64_t expiry gets "expirationDate"; session cookies have none.
    if (auto* expiry = std::get_if<int64_t>(&cookie.expiry))
        json["expirationDate"] = *expiry;
    return json;
}

std::string cookie_address(const shell::Cookie& cookie)
{
    return std::string(cookie.secure ? "https" : "http") + "://" + bare_domain(cookie) + cookie.path.value_or("/");
}

bool cookie_selected(const shell::Cookie& cookie, const nlohmann::json& details)
{
    // A filter applies only when its key is present with the right type; a key of another type is
    // ignored.
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (details.contains(key) && details[key].is_string())
            return details[key].get<std::string>();
        return std::nullopt;
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (details.contains(key) && details[key].is_boolean())
            return details[key].get<bool>();
        return std::nullopt;
    };
    if (auto url = text("url")) {
        auto parsed = Url::parse(*url);
        // A url filter that does not parse selects no cookie at all.
        if (!parsed.ok() || !sent_to(cookie, *parsed))
            return false;
    }
    if (auto name = text("name"); name && *name != cookie.name)
        return false;
    if (auto domain = text("domain")) {
        // A leading dot is stripped and both sides are lowercased. A cookie of "a.example.com"
        // passes the filter "example.com", but not the reverse.
        std::string wanted = to_lower_ascii(domain->starts_with(".") ? domain->substr(1) : *domain);
        if (!domain_matches(to_lower_ascii(bare_domain(cookie)), wanted))
            return false;
    }
    // The path must match exactly, with a missing cookie path taken as "/".
    if (auto path = text("path"); path && *path != cookie.path.value_or("/"))
        return false;
    if (auto secure = flag("secure"); secure && *secure != cookie.secure)
        return false;
    if (auto session = flag("session"); session && *session != is_session(cookie))
        return false;
    return true;
}

Result<shell::Cookie> cookie_to_set(const nlohmann::json& details)
{
    shell::Cookie cookie;
    cookie.name = details.value("name", std::string());
    cookie.value = details.value("value", std::string());
    // The lambda captures the cookie by reference and the name is set beforehand, so every error
    // names the requested cookie.
    auto failed = [&] { return make_error("Failed to parse or set cookie named \"" + cookie.name + "\"."); };
    auto url = Url::parse(details.value("url", std::string()));
    if (!url.ok())
        return failed();
    // A name and a value go into a header: no separators or control characters there.
    auto valid = [](const std::string& text, bool name) {
        return std::none_of(text.begin(), text.end(), [&](char c) {
            auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f || c == ';' || (name && c == '=');
        });
    };
    // One of the name and the value may be empty, but not both.
    if (!valid(cookie.name, true) || !valid(cookie.value, false) || (cookie.name.empty() && cookie.value.empty()))
        return failed();
    const std::string host = normal_host(url->host());
    if (details.contains("domain") && details["domain"].is_string()) {
        std::string domain = to_lower_ascii(details["domain"].get<std::string>());
        if (domain.starts_with("."))
            domain.erase(0, 1);
        if (domain.empty() || !domain_matches(host, domain))
            return failed();
        cookie.domain = "." + domain;
    } else {
        // Without a domain, the cookie is host-only for the url's host.
        cookie.domain = host;
    }
    std::string path = details.value("path", std::string());
    // A path that is missing or does not start with "/" becomes the directory of the url's path.
    cookie.path = path.starts_with("/") ? path : default_path(*url);
    cookie.secure = details.value("secure", false);
    // A secure cookie can only be set through an https url.
    if (cookie.secure && url->scheme() != "https")
        return failed();
    cookie.http_only = details.value("httpOnly", false);
    static const std::map<std::string, std::string> same_site{{"no_restriction", "None"}, {"lax", "Lax"}, {"strict", "Strict"}};
    // "unspecified" and any unknown policy leave same_site at the value a default-built
    // shell::Cookie has.
    if (auto policy = same_site.find(details.value("sameSite", std::string("unspecified"))); policy != same_site.end())
        cookie.same_site = policy->second;
    // SameSite=None is only allowed together with secure.
    if (cookie.same_site == "None" && !cookie.secure)
        return failed();
    // The prefixes promise where a cookie comes from.
    if (cookie.name.starts_with("__Secure-") && !cookie.secure)
        return failed();
    // A __Host- cookie must be secure and host-only, and its path must be exactly "/".
    if (cookie.name.starts_with("__Host-") && (!cookie.secure || cookie.domain->starts_with(".") || cookie.path != "/"))
        return failed();
    if (details.contains("expirationDate") && details["expirationDate"].is_number()) {
        double seconds = details["expirationDate"].get<double>();
        if (!std::isfinite(seconds))
            return failed();
        // Fractions are dropped and the value is clamped: 1700000000.9 gives 1700000000, and
        // negative values give 0.
        cookie.expiry = int64_t(std::clamp(std::floor(seconds), 0.0, 253402300799.0));
    } else {
        // Without an expiration date the cookie is a session cookie.
        cookie.expiry = shell::CookieSession{};
    }
    return cookie;
}

std::vector<CookieChange> cookie_changes(const std::vector<shell::Cookie>& before, const std::vector<shell::Cookie>& after, int64_t now)
{
    // The maps point into `before` and `after`, which outlive this call. When a reading holds two
    // cookies with the same key, the later one wins.
    std::map<std::tuple<std::string, std::string, std::string>, const shell::Cookie*> old_ones;
    std::map<std::tuple<std::string, std::string, std::string>, const shell::Cookie*> new_ones;
    for (const auto& cookie : before)
        old_ones[key_of(cookie)] = &cookie;
    for (const auto& cookie : after)
        new_ones[key_of(cookie)] = &cookie;
    std::vector<CookieChange> changes;
    // Removals and overwrites come first, in key order, then additions in key order.
    for (const auto& [key, cookie] : old_ones) {
        auto now_there = new_ones.find(key);
        if (now_there == new_ones.end()) {
            auto* expiry = std::get_if<int64_t>(&cookie->expiry);
            // Only a cookie with a past or present expiry counts as "expired"; a vanished session
            // cookie is "explicit".
            changes.push_back({true, *cookie, expiry && *expiry <= now ? "expired" : "explicit"});
        } else if (!same_cookie(*cookie, *now_there->second)) {
            // An overwrite is told as the old cookie removed, then the new one added.
            changes.push_back({true, *cookie, "overwrite"});
            changes.push_back({false, *now_there->second, "explicit"});
        }
    }
    for (const auto& [key, cookie] : new_ones) {
        if (!old_ones.contains(key))
            changes.push_back({false, *cookie, "explicit"});
    }
    return changes;
}

} // namespace trov::extensions
