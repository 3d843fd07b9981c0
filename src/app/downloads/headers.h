#pragma once

// The request headers of a download, the referrer the shell trusts, and the redirect rule.

#include "base/result.h"
#include "base/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trov {

// Header name and value, in the order they are sent.
using HeaderList = std::vector<std::pair<std::string, std::string>>;


// A value that may stand in an HTTP header: no control characters other than tab (so no CR, LF
// or NUL that could end the header or smuggle another) and no DEL.
bool is_valid_header_value(std::string_view);
// Printable ASCII (and tab), which is what a header value must be to be read back as text.
bool is_visible_ascii(std::string_view);

// The page address a download may use as its referrer: the page's claimed address, believed only
// when it parses and lies on the same origin as the http(s) address the window really shows.
// The result is that address in normalised form.
std::optional<std::string> trusted_page_url(const std::optional<std::string>& page_url, const std::optional<Url>& window_url);

// The Referer value for a request to `target` from `referrer` under the
// strict-origin-when-cross-origin policy: the full address (without credentials and fragment) on
// the same origin, the origin and "/" across origins, nothing from https to http or when either
// is not http(s).
std::optional<std::string> referrer_for(std::string_view referrer, const Url& target);

// Cookie (when given), User-Agent (when given and valid) and Referer (by `referrer_for`), in this
// order. Invalid values are left out without an error.
HeaderList build_download_headers(const std::optional<std::string>& cookie, const std::optional<std::string>& user_agent,
    const std::optional<std::string>& referrer, const Url& target);

// The first value of a header, by case-insensitive name.
std::optional<std::string> find_header(const HeaderList&, std::string_view name);

inline constexpr int max_download_redirects = 10;

bool is_redirect_status(long status);

// What a response means for the request loop: the final response, a redirect to follow, or an
// error text for the page.
struct FinalResponse { };
struct FollowRedirect {
    Url target;
};
using RedirectStep = std::variant<FinalResponse, FollowRedirect, Error>;

// A 301, 302, 303, 307 or 308 response with a Location header is followed (at most 10 times;
// `hops` counts those already followed); its Location must be visible ASCII and is resolved
// against the URL that answered. Every other response is final.
RedirectStep next_redirect_step(long status, const std::optional<std::string>& location, const Url& current, int hops);

} // namespace trov
