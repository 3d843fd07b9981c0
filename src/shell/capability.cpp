/*
 * Decides whether a page may run a command. parse_capability reads a capability record from JSON,
 * and Authority keeps the added records under a mutex. allows maps the command to a permission
 * name with permission_for_command, then checks each record whose webview labels match and whose
 * place fits. A place fits when it is the packaged content and the record is local, or when a
 * remote address matches one of the record's URL patterns through split and url_pattern_matches. A
 * deny found in any such record wins over every allow.
 */
#include "shell/capability.h"

#include "base/json_reader.h"
#include "base/text.h"
#include "base/url.h"

#include <algorithm>

namespace trov::shell {

namespace {

Result<std::vector<std::string>> string_list(const json::Value& object, std::string_view key)
{
    // A missing key gives an empty list, not an error; a present value that is not an array of
    // strings fails.
    std::vector<std::string> out;
    const json::Value* list = object.find(key);
    if (!list)
        return out;
    if (!list->is_array())
        return make_error("`" + std::string(key) + "` must be a list of strings", ErrorKind::InvalidData);
    for (const auto& item : list->items) {
        if (!item.is_string())
            return make_error("`" + std::string(key) + "` must be a list of strings", ErrorKind::InvalidData);
        out.push_back(item.text);
    }
    return out;
}

bool label_matches(std::string_view pattern, std::string_view label)
{
    // A trailing '*' makes a prefix match: "main*" matches "main" and "main-2", and "*" alone
    // matches any label.
    if (pattern.ends_with('*'))
        return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

struct PatternParts {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
};

// Splits "scheme://host[:port]/path"; in a pattern the host may hold "\:" for a literal colon.
std::optional<PatternParts> split(std::string_view text, bool pattern)
{
    auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return std::nullopt;
    PatternParts parts;
    parts.scheme = to_lower_ascii(text.substr(0, separator));
    std::string_view rest = text.substr(separator + 3);
    // The authority ends at the first '/', '?' or '#'; with none, the path is "/". Anything up to
    // the last '@' in the authority is dropped.
    auto slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string host;
    for (size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (pattern && c == '\\' && i + 1 < authority.size()) {
            host += authority[++i];
            continue;
        }
        if (c == ':' && (host.empty() || host.front() != '[' || host.back() == ']')) {
            parts.port = std::string(authority.substr(i + 1));
            break;
        }
        host += c;
    }
    // Patterns and addresses meet in one form of the host: the configured "bücher.de." and the
    // engine's "xn--bcher-kva.de" are the same site.
    parts.host = normal_host(host);
    if (parts.host.empty())
        return std::nullopt;
    if (!pattern) {
        auto end = parts.path.find_first_of("?#");
        if (end != std::string::npos)
            parts.path.resize(end);
    }
    return parts;
}

} // namespace

Status validate_url_pattern(std::string_view pattern)
{
    auto parts = split(pattern, true);
    if (!parts)
        return make_error("invalid URL pattern `" + std::string(pattern) + "`", ErrorKind::InvalidInput);
    if (parts->path.empty() || parts->path.front() != '/')
        return make_error("invalid URL pattern `" + std::string(pattern) + "`: the path must begin with /", ErrorKind::InvalidInput);
    for (char c : parts->port) {
        if (c < '0' || c > '9')
            return make_error("invalid URL pattern `" + std::string(pattern) + "`: bad port", ErrorKind::InvalidInput);
    }
    return {};
}

bool url_pattern_matches(std::string_view pattern, std::string_view url)
{
    auto want = split(pattern, true);
    auto have = split(url, false);
    if (!want || !have)
        return false;
    auto default_port = [](const std::string& scheme) -> std::string {
        return scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    };
    std::string want_port = want->port.empty() ? default_port(want->scheme) : want->port;
    std::string have_port = have->port.empty() ? default_port(have->scheme) : have->port;
    return want->scheme == have->scheme && want->host == have->host && want_port == have_port && wildcard_match(want->path, have->path);
}

Result<Capability> parse_capability(std::string_view json_text)
{
    json::Value root = TROV_TRY(json::parse(json_text));
    if (!root.is_object())
        return make_error("a capability must be an object", ErrorKind::InvalidData);
    Capability capability;
    const json::Value* identifier = root.find("identifier");
    if (!identifier || !identifier->is_string())
        return make_error("missing field `identifier`", ErrorKind::InvalidData);
    capability.identifier = identifier->text;
    // description is kept only when it is a string, and local only when it is a boolean; otherwise
    // the defaults stay, so local remains true.
    if (const json::Value* description = root.find("description"); description && description->is_string())
        capability.description = description->text;
    capability.webviews = TROV_TRY(string_list(root, "webviews"));
    capability.permissions = TROV_TRY(string_list(root, "permissions"));
    if (const json::Value* local = root.find("local"); local && local->is_boolean())
        capability.local = local->boolean;
    if (const json::Value* remote = root.find("remote")) {
        if (!remote->is_object())
            return make_error("`remote` must be an object", ErrorKind::InvalidData);
        capability.remote_urls = TROV_TRY(string_list(*remote, "urls"));
    }
    return capability;
}

void Authority::add(Capability capability)
{
    std::lock_guard lock(m_mutex);
    m_capabilities.push_back(std::move(capability));
}

// Command names use "_" where permission names use "-".
static std::string dashed(std::string_view name)
{
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string permission_for_command(std::string_view command)
{
    if (command.starts_with("plugin:")) {
        auto bar = command.find('|');
        if (bar == std::string_view::npos)
            return {};
        // The plugin name runs from after "plugin:" (7 characters) to the '|'.
        // "plugin:window|set_fullscreen" gives "core:window:allow-set-fullscreen", and
        // "plugin:notification|notify" gives "notification:allow-notify". A "plugin:" name without
        // '|' maps to the empty string, which allows never accepts.
        std::string_view plugin = command.substr(7, bar - 7);
        bool core = plugin == "window" || plugin == "webview" || plugin == "path" || plugin == "event" || plugin == "app";
        return (core ? "core:" : "") + std::string(plugin) + ":allow-" + dashed(command.substr(bar + 1));
    }
    return "allow-" + dashed(command);
}

static bool grants(const std::vector<std::string>& permissions, const std::string& wanted)
{
    for (const auto& permission : permissions) {
        if (permission == wanted)
            return true;
        // "plugin:default" allows every command of that plugin; it denies none.
        std::string_view text = permission;
        if (!text.ends_with(":default"))
            continue;
        // Cutting 7 of the 8 characters of ":default" keeps the colon. "core:window:default" gives
        // "core:window:", so it grants "core:window:allow-close" but not "core:window:deny-close",
        // whose rest starts with "deny-". The min keeps substr in range when wanted is shorter.
        std::string_view plugin = text.substr(0, text.size() - 7);
        std::string_view rest = std::string_view(wanted).substr(std::min(plugin.size(), wanted.size()));
        if (std::string_view(wanted).starts_with(plugin) && rest.starts_with("allow-"))
            return true;
    }
    return false;
}

bool Authority::allows(std::string_view command, std::string_view label, std::string_view url, bool local) const
{
    std::string wanted = permission_for_command(command);
    if (wanted.empty())
        return false;
    // The deny name swaps the last "allow-" for "deny-": "core:window:allow-close" becomes
    // "core:window:deny-close".
    std::string denied = wanted;
    if (auto pos = denied.rfind("allow-"); pos != std::string::npos)
        denied.replace(pos, 6, "deny-");

    std::lock_guard lock(m_mutex);
    bool allowed = false;
    for (const auto& capability : m_capabilities) {
        bool label_ok = false;
        // A record with no webview labels applies to no web view.
        for (const auto& pattern : capability.webviews)
            label_ok = label_ok || label_matches(pattern, label);
        if (!label_ok)
            continue;
        // Packaged content needs a local record; a remote address needs a matching URL pattern,
        // whatever local says.
        bool place_ok = local ? capability.local : false;
        if (!local) {
            for (const auto& pattern : capability.remote_urls)
                place_ok = place_ok || url_pattern_matches(pattern, url);
        }
        if (!place_ok)
            continue;
        // A deny in any applicable record ends the check at once, even after an earlier record
        // allowed the command.
        if (grants(capability.permissions, denied))
            return false;
        allowed = allowed || grants(capability.permissions, wanted);
    }
    return allowed;
}

} // namespace trov::shell
