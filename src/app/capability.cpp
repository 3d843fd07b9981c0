/*
 * Supplies the fixed capability document for the shell's windows and grants the same permissions
 * to the remote sites of "web" windows. remote_url_pattern turns one address into a pattern, and
 * remote_url_patterns gathers the patterns for the configuration. remote_capability puts them on a
 * copy of the parsed document.
 */
#include "app/capability.h"

#include "base/url.h"

#include <algorithm>

namespace trov {

std::string_view trov_capability_document()
{
    return R"({
  "$schema": "../gen/schemas/desktop-schema.json",
  "identifier": "trov-capability",
  "description": "Capability for the trov app.",
  "webviews": ["trov", "trov-*"],
  "permissions": [
    "allow-download-file",
    "allow-send-notification",
    "allow-close-notification",
    "allow-increment-dock-badge",
    "allow-set-dock-badge",
    "allow-set-dock-badge-label",
    "allow-clear-dock-badge",
    "allow-update-theme-mode",
    "allow-set-zoom",
    "allow-webview-navigate",
    "allow-set-title-bar-color",
    "allow-quit-app",
    "allow-reveal-download",
    "shell:allow-open",
    "core:window:allow-theme",
    "core:window:allow-start-dragging",
    "core:window:allow-toggle-maximize",
    "core:window:allow-is-fullscreen",
    "core:window:allow-set-fullscreen",
    "core:window:allow-set-resizable",
    "core:window:allow-maximize",
    "core:window:allow-minimize",
    "core:window:allow-close",
    "core:webview:allow-internal-toggle-devtools",
    "core:webview:allow-print",
    "notification:allow-is-permission-granted",
    "notification:allow-notify",
    "notification:allow-get-active",
    "notification:allow-register-listener",
    "notification:allow-register-action-types",
    "notification:default",
    "core:path:default"
  ]
})";
}

Result<std::string> remote_url_pattern(std::string_view text)
{
    Url url = TROV_TRY(Url::parse(text));
    if (url.host().empty())
        return make_error("Remote IPC requires a hostname", ErrorKind::InvalidInput);
    if (!url.is_http())
        return make_error("Remote IPC requires a literal HTTP or HTTPS origin", ErrorKind::InvalidInput);
    // A host holding any of * ? ( ) { } or a backslash is refused, so the pattern names one
    // literal host.
    if (url.host().find_first_of("*?(){}\\") != std::string::npos)
        return make_error("Remote IPC requires a literal HTTP or HTTPS origin", ErrorKind::InvalidInput);
    // The pattern names the host in its normal form, the one the engine reports addresses in.
    std::string normal = normal_host(url.host());
    if (normal.find(':') != std::string::npos)
        normal = "[" + normal + "]";
    std::string host;
    for (char c : normal) {
        if (c == ':')
            host += '\\';
        host += c;
    }
    std::string port = url.port() ? ":" + std::to_string(*url.port()) : "";
    std::string pattern = url.scheme() + "://" + host + port + "/*";
    // The pattern is checked here, so callers get the error instead of a pattern the validator
    // refuses.
    TROV_TRY_STATUS(shell::validate_url_pattern(pattern));
    return pattern;
}

Result<std::vector<std::string>> remote_url_patterns(const TrovConfig& config)
{
    std::vector<std::string> patterns;
    for (const auto& window : config.windows) {
        if (window.url_type != "web")
            continue;
        // One bad web address fails the whole list. Repeats are dropped with a linear search,
        // which keeps the first-seen order.
        std::string pattern = TROV_TRY(remote_url_pattern(window.url));
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
            patterns.push_back(std::move(pattern));
    }
    return patterns;
}

Result<shell::Capability> remote_capability(const std::vector<std::string>& patterns)
{
    // The permissions stay those of trov-capability; only the identifier, the local flag and the
    // remote addresses change.
    shell::Capability capability = TROV_TRY(shell::parse_capability(trov_capability_document()));
    capability.identifier = "trov-configured-origins";
    capability.local = false;
    capability.remote_urls = patterns;
    return capability;
}

} // namespace trov
