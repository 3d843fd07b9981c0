#pragma once

// The Cookie header of a download. For a host name the web view's cookie store picks the cookies
// (its own matching); for an IP address host the shell picks them from all cookies of the store,
// because the store does not match cookies to address hosts.

#include "base/url.h"
#include "shell/cookie.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trov {

using CookieSession = shell::CookieSession;
using CookieExpiry = shell::CookieExpiry;
using Cookie = shell::Cookie;

// Whether a cookie of the store goes to a target whose host is an IP address: the cookie's Domain
// (one leading "." and surrounding brackets removed) is the same address, a Secure cookie needs
// https, a dated cookie must not have expired (`now` in seconds since 1970), and its path matches
// the target path as cookies do (RFC 6265 5.1.4).
bool cookie_matches_ip_host(const Cookie&, const Url& target, int64_t now);

// The sort key of a cookie: the byte length of its Path as stored, 1 without one.
size_t cookie_path_len_key(const Cookie&);
// Longer paths first.
bool cookie_path_order(const Cookie& a, const Cookie& b);
// "name=value".
std::string cookie_pair(const Cookie&);

// The Cookie header value for these cookies in this order ("a=1; b=2"), or none when there are
// no cookies or the joined text is not a valid header value.
std::optional<std::string> cookie_header_from_list(const std::vector<Cookie>&);

// For a target whose host is an IP address: the matching cookies of `all`, longest path first
// (stable), joined. `now` is none when the clock is before 1970: no cookies then.
std::optional<std::string> cookie_header_for_ip_host(const std::vector<Cookie>& all, const Url& target, std::optional<int64_t> now);

// Whether the target's host (brackets removed) is an IPv4 or IPv6 address.
bool host_is_ip_address(const Url& target);

// What the web view's cookie store offers; implemented on the main thread by the backend. None
// means the store failed.
class CookieSource {
public:
    virtual ~CookieSource() = default;
    virtual std::optional<std::vector<Cookie>> all_cookies() = 0;
    // The cookies the store itself would send to this URL, in its order.
    virtual std::optional<std::vector<Cookie>> cookies_for_url(const Url&) = 0;
};

// The Cookie header for a download target: by the store's matching for a host name, by
// `cookie_header_for_ip_host` for an address. `now` as `unix_seconds_now` gives it.
std::optional<std::string> cookie_header_for_url(CookieSource&, const Url& target, std::optional<int64_t> now);

// The wall clock in whole seconds since 1970, none when the clock is set before 1970.
std::optional<int64_t> unix_seconds_now();

} // namespace trov
