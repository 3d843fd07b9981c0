/*
 * Checks header values byte by byte, picks the page address and the Referer a download may send,
 * builds the download's request headers, and decides for each response whether to follow a
 * redirect. build_download_headers relies on referrer_for, and next_redirect_step relies on
 * is_redirect_status and is_visible_ascii; none of the functions keeps state.
 */
#include "app/downloads/headers.h"

#include "base/text.h"

namespace trov {

bool is_valid_header_value(std::string_view value)
{
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        // The cast to unsigned lets bytes from 0x80 up pass, so UTF-8 text is accepted; only
        // control bytes other than tab, and DEL, fail. An empty value passes.
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            return false;
    }
    return true;
}

bool is_visible_ascii(std::string_view value)
{
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        // Unlike is_valid_header_value, every byte from 0x7F up fails, so a Location holding raw
        // UTF-8 bytes is refused.
        if ((b < 0x20 && b != '\t') || b >= 0x7F)
            return false;
    }
    return true;
}

std::optional<std::string> trusted_page_url(const std::optional<std::string>& page_url, const std::optional<Url>& window_url)
{
    if (!page_url || !window_url)
        return std::nullopt;
    auto page = Url::parse(*page_url);
    // The window's own address must be http(s); a claimed page address is never trusted for any
    // other window, even when it parses.
    if (!page.ok() || !window_url->is_http())
        return std::nullopt;
    if (!page->same_origin(*window_url))
        return std::nullopt;
    return page->text();
}

std::optional<std::string> referrer_for(std::string_view referrer_text, const Url& target)
{
    auto referrer = Url::parse(referrer_text);
    if (!referrer.ok())
        return std::nullopt;
    if (!referrer->is_http() || !target.is_http())
        return std::nullopt;
    Url clean = referrer->without_credentials_and_fragment();
    if (clean.same_origin(target))
        return clean.text();
    // This test comes after the same-origin test, so it blocks only cross-origin requests from
    // https to http; every other cross-origin pair gets the origin followed by "/".
    if (clean.scheme() == "https" && target.scheme() == "http")
        return std::nullopt;
    return clean.origin() + "/";
}

HeaderList build_download_headers(const std::optional<std::string>& cookie, const std::optional<std::string>& user_agent,
    const std::optional<std::string>& referrer, const Url& target)
{
    HeaderList headers;
    if (cookie && is_valid_header_value(*cookie))
        headers.emplace_back("Cookie", *cookie);
    if (user_agent && is_valid_header_value(*user_agent))
        headers.emplace_back("User-Agent", *user_agent);
    if (referrer) {
        if (auto value = referrer_for(*referrer, target); value && is_valid_header_value(*value))
            headers.emplace_back("Referer", *value);
    }
    return headers;
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name))
            return value;
    }
    return std::nullopt;
}

bool is_redirect_status(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep next_redirect_step(long status, const std::optional<std::string>& location, const Url& current, int hops)
{
    if (!is_redirect_status(status) || !location)
        return FinalResponse{};
    // The limit is checked before Location is looked at: once hops reaches 10, any further
    // redirect fails, even a malformed one.
    if (hops >= max_download_redirects)
        return make_error("Download exceeded 10 redirects");
    if (!is_visible_ascii(*location))
        return make_error("Invalid download redirect: Location header is not visible ASCII text", ErrorKind::InvalidData);
    auto target = current.resolve(*location);
    if (!target.ok())
        return make_error("Invalid download redirect: " + target.error().message, ErrorKind::InvalidData);
    return FollowRedirect{std::move(target).value()};
}

} // namespace trov
