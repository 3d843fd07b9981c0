#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov::passkey {

// The origin of the frame that sent a request, as the engine reports it: never what the page
// claims about itself.
struct Origin {
    // Lower-cased.
    std::string scheme;
    // As the engine gives it.
    std::string host;
    // 0 when the origin has no port.
    uint16_t port = 0;
};

// "scheme://host", with ":port" when there is a port. The host keeps its case.
std::string origin_text(const Origin&);

// The length in bytes of the public suffix that ends `name` (a lower-case domain name), after
// the public suffix list; a last label the list does not know is a suffix of its own. A name
// ending in "." has the suffix of the name without it, plus the dot. 0 for names that have none.
size_t public_suffix_length(std::string_view name);

// Whether a host is an IP address rather than a domain name: an IPv6 literal, or a name whose
// last label is a number, which URL parsers read as an IPv4 address.
bool is_ip_address_host(std::string_view host);

// The relying-party id a request from `origin` may use, lower-cased: the host itself when none
// is requested, otherwise the requested id when the host is that name or lies below it and the
// name is not a public suffix. Anything else is SecurityError (see errors.h).
Result<std::string> resolve_rp_id(const Origin& origin, const std::optional<std::string>& requested);

} // namespace trov::passkey
