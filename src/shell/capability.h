#pragma once

// Permissions of pages: capability records grant permissions to web views by label, for the
// packaged content and for remote addresses.

#include "base/result.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trov::shell {

struct Capability {
    std::string identifier;
    std::string description;
    // Labels, where a trailing "*" matches any rest.
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
    // Applies to the packaged content.
    bool local = true;
    // Remote URL patterns ("https://host/*").
    std::vector<std::string> remote_urls;
};

Result<Capability> parse_capability(std::string_view json_text);

// Checks a remote URL pattern of the form scheme://host[:port]/path, where "*" in the path
// matches anything and "\:" is a literal colon. Hosts of patterns and addresses are compared in
// their normal form (`normal_host`: lower case, IDNA ASCII, no trailing dot).
Status validate_url_pattern(std::string_view pattern);
bool url_pattern_matches(std::string_view pattern, std::string_view url);

class Authority {
public:
    // `command_permissions`: for each command, the permission that allows it.
    void add(Capability capability);

    // Whether a command may run in the web view with this label that shows this address.
    // `local` tells whether the address is one of the packaged content.
    bool allows(std::string_view command, std::string_view label, std::string_view url, bool local) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Capability> m_capabilities;
};

// "allow-set-zoom" for "set_zoom"; plugin commands "plugin:window|close" map to
// "core:window:allow-close".
std::string permission_for_command(std::string_view command);

} // namespace trov::shell
