/*
 * Builds the Cookie header for a download target. For a host name, it takes the cookies and their
 * order from the store's own matching. For an IPv4 or IPv6 host, it reads every cookie and filters
 * them itself. The filter checks the address, Secure, expiry and path. It then orders the cookies
 * by longest path, keeping the store's order on ties. In both cases the cookies are joined into
 * one header, and the header is dropped whole if the joined text is not a valid header value.
 */
#include "app/downloads/cookies.h"

#include "app/downloads/headers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>

namespace trov {

namespace {

struct IpAddress {
    int family = 0;
    unsigned char bytes[16] = {};

    bool operator==(const IpAddress& other) const
    {
        // inet_pton writes only 4 bytes for IPv4, so only those bytes are compared.
        size_t size = family == AF_INET ? 4 : 16;
        return family == other.family && std::memcmp(bytes, other.bytes, size) == 0;
    }
};

std::string_view strip_brackets(std::string_view text)
{
    // Any number of brackets is removed from each end, even if they are unbalanced. For example,
    // "[[::1]]" becomes "::1".
    while (text.starts_with('['))
        text.remove_prefix(1);
    while (text.ends_with(']'))
        text.remove_suffix(1);
    return text;
}

std::optional<IpAddress> read_ip(std::string_view text)
{
    // inet_pton needs a null-terminated string, and a string_view does not provide one.
    std::string copy(text);
    IpAddress address;
    if (inet_pton(AF_INET, copy.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool path_matches(std::string_view cookie_path, std::string_view target_path)
{
    if (target_path == cookie_path)
        return true;
    if (!target_path.starts_with(cookie_path))
        return false;
    // A cookie path of "/docs" matches "/docs" and "/docs/a" but not "/docsx". Indexing is in
    // range here because the target is longer than the cookie path.
    return cookie_path.ends_with('/') || target_path[cookie_path.size()] == '/';
}

} // namespace

bool host_is_ip_address(const Url& target)
{
    return read_ip(strip_brackets(target.host())).has_value();
}

bool cookie_matches_ip_host(const Cookie& cookie, const Url& target, int64_t now)
{
    if (!cookie.domain)
        return false;
    std::string_view domain = *cookie.domain;
    // Only one leading dot is removed.
    if (domain.starts_with('.'))
        domain.remove_prefix(1);
    auto cookie_address = read_ip(strip_brackets(domain));
    auto target_address = read_ip(strip_brackets(target.host()));
    if (!cookie_address || !target_address || !(*cookie_address == *target_address))
        return false;

    if (cookie.secure && target.scheme() != "https")
        return false;

    // A session cookie skips this check. A dated cookie with an expiry below 1, or at or before
    // `now`, does not match.
    if (const int64_t* expires = std::get_if<int64_t>(&cookie.expiry)) {
        if (*expires < 1 || *expires <= now)
            return false;
    }

    // A missing path, or a path that does not start with "/", counts as "/", which matches every
    // target path.
    std::string_view cookie_path = cookie.path && cookie.path->starts_with('/') ? std::string_view(*cookie.path) : std::string_view("/");
    return path_matches(cookie_path, target.path());
}

size_t cookie_path_len_key(const Cookie& cookie)
{
    // The length is taken from the stored path even when matching replaced it with "/".
    return cookie.path ? cookie.path->size() : 1;
}

bool cookie_path_order(const Cookie& a, const Cookie& b)
{
    // The comparison is strict, so stable_sort keeps the store's order among cookies whose paths
    // have the same length.
    return cookie_path_len_key(a) > cookie_path_len_key(b);
}

std::string cookie_pair(const Cookie& cookie)
{
    return cookie.name + "=" + cookie.value;
}

std::optional<std::string> cookie_header_from_list(const std::vector<Cookie>& cookies)
{
    if (cookies.empty())
        return std::nullopt;
    std::string header;
    for (const Cookie& cookie : cookies) {
        if (!header.empty())
            header += "; ";
        header += cookie_pair(cookie);
    }
    // One invalid cookie drops the whole header, not just that cookie.
    if (!is_valid_header_value(header))
        return std::nullopt;
    return header;
}

std::optional<std::string> cookie_header_for_ip_host(const std::vector<Cookie>& all, const Url& target, std::optional<int64_t> now)
{
    if (!now)
        return std::nullopt;
    std::vector<Cookie> matching;
    for (const Cookie& cookie : all) {
        if (cookie_matches_ip_host(cookie, target, *now))
            matching.push_back(cookie);
    }
    std::stable_sort(matching.begin(), matching.end(), cookie_path_order);
    return cookie_header_from_list(matching);
}

std::optional<std::string> cookie_header_for_url(CookieSource& source, const Url& target, std::optional<int64_t> now)
{
    // The clock is needed only for address hosts, because a host name relies on the store's own
    // expiry handling.
    if (!host_is_ip_address(target)) {
        auto cookies = source.cookies_for_url(target);
        if (!cookies)
            return std::nullopt;
        return cookie_header_from_list(*cookies);
    }
    if (!now)
        return std::nullopt;
    auto all = source.all_cookies();
    if (!all)
        return std::nullopt;
    return cookie_header_for_ip_host(*all, target, now);
}

std::optional<int64_t> unix_seconds_now()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, and that case is reported as none.
    if (seconds < 0)
        return std::nullopt;
    return int64_t(seconds);
}

} // namespace trov
