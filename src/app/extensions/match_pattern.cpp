/*
 * Parses manifest match patterns into scheme, host, port and path parts and answers three
 * questions about them: whether a URL matches, whether one pattern covers another, and how to
 * restate the pattern for the engine's allow lists and for the page-side matcher. `parse` is the
 * only way to fill the private fields; every later method is const and only reads them, and most
 * of them return early on `m_all_urls`. Paths and URL globs are both compared by `wildcard_match`,
 * which gets false for match patterns and true for content-script globs.
 */
#include "app/extensions/match_pattern.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>

namespace trov::extensions {

namespace {

constexpr std::string_view all_urls_text = "<all_urls>";

// Schemes whose pages extensions may reach, and those that "*" stands for.
constexpr std::string_view reachable_schemes[] = {"http", "https", "ws", "wss", "ftp", "file"};
constexpr std::string_view star_schemes[] = {"http", "https", "ws", "wss"};

template<size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

Error invalid(std::string_view text, std::string_view reason)
{
    return make_error("Invalid match pattern '" + std::string(text) + "': " + std::string(reason), ErrorKind::InvalidData);
}

// Builds the text a pattern's path is matched against: path "/search" with query "q=1" gives
// "/search?q=1", so a pattern path of "/search" fails on that URL while "/search*" matches it.
std::string path_and_query(const Url& url)
{
    std::string text = url.path();
    if (auto query = url.query())
        text += "?" + *query;
    return text;
}

} // namespace

Result<MatchPattern> MatchPattern::parse(std::string_view text)
{
    MatchPattern pattern;
    pattern.m_text = std::string(text);
    // The text is set before any check, so `text()` returns what the manifest wrote on every
    // successful parse, "<all_urls>" included.
    if (text == all_urls_text) {
        pattern.m_all_urls = true;
        return pattern;
    }
    size_t separator = text.find("://");
    if (separator == std::string_view::npos)
        return invalid(text, "missing scheme separator");
    std::string scheme = std::string(text.substr(0, separator));
    if (scheme != "*" && !contains(reachable_schemes, scheme))
        return invalid(text, "invalid scheme");
    pattern.m_scheme = scheme;
    std::string_view rest = text.substr(separator + 3);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return invalid(text, "missing path");
    std::string_view host = rest.substr(0, slash);
    pattern.m_path = std::string(rest.substr(slash));

    if (scheme == "file") {
        if (!host.empty())
            return invalid(text, "a file pattern has no host");
        return pattern;
    }
    if (host.empty())
        return invalid(text, "missing host");
    // A port after the host, unless the colon belongs to an IPv6 address.
    size_t colon = host.rfind(':');
    // "[::1]:8080" has its last colon after the ']', so 8080 is taken as the port; in "[::1]" a
    // ']' follows the last colon and no port is taken.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        host = host.substr(0, colon);
        // A "*" port leaves `m_port` empty, which matches every port as if none were written; any
        // other text must be a whole decimal number fitting 16 bits, so "", "80x" and "70000"
        // fail.
        if (port != "*") {
            uint16_t number = 0;
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
            if (port.empty() || ec != std::errc() || end != port.data() + port.size())
                return invalid(text, "invalid port");
            pattern.m_port = number;
        }
    }
    if (host == "*") {
        pattern.m_any_host = true;
        return pattern;
    }
    // "*.example.com" keeps "example.com" and sets `m_subdomains`; a '*' anywhere else in the
    // host, or an '@', is refused below.
    if (host.starts_with("*.")) {
        pattern.m_subdomains = true;
        host.remove_prefix(2);
    }
    if (host.empty() || host.find('*') != std::string_view::npos || host.find('@') != std::string_view::npos)
        return invalid(text, "invalid host wildcard");
    pattern.m_host = to_lower_ascii(host);
    return pattern;
}

bool MatchPattern::matches_scheme(std::string_view scheme) const
{
    if (m_all_urls)
        return contains(reachable_schemes, scheme);
    if (m_scheme == "*")
        return contains(star_schemes, scheme);
    return m_scheme == scheme;
}

bool MatchPattern::matches_host(std::string_view host) const
{
    if (m_any_host)
        return true;
    if (host == m_host)
        return true;
    // The host itself matched above; here "a.example.com" against "example.com" passes because 13
    // > 11, it ends with "example.com" and the character at 13 - 11 - 1 = 1 is '.', while
    // "badexample.com" fails on that dot.
    return m_subdomains && host.size() > m_host.size() && host.ends_with(m_host) && host[host.size() - m_host.size() - 1] == '.';
}

bool MatchPattern::matches(const Url& url) const
{
    if (!matches_scheme(url.scheme()))
        return false;
    if (m_all_urls)
        return true;
    // File URLs are decided by path and query alone, as a file pattern holds no host or port.
    if (url.scheme() != "file") {
        if (!matches_host(url.host()))
            return false;
        if (m_port && url.port_or_default() != *m_port)
            return false;
    }
    return wildcard_match(m_path, path_and_query(url), false);
}

bool MatchPattern::matches(std::string_view url) const
{
    auto parsed = Url::parse(url);
    // A string that does not parse as a URL never matches.
    return parsed.ok() && matches(*parsed);
}

bool MatchPattern::covers(const MatchPattern& other) const
{
    if (m_all_urls)
        return true;
    if (other.m_all_urls)
        return false;
    if (m_scheme != other.m_scheme && !(m_scheme == "*" && contains(star_schemes, other.m_scheme)))
        return false;
    if (!m_any_host) {
        if (other.m_any_host)
            return false;
        // "*.a.com" covers both "a.com" and "*.a.com"; plain "a.com" covers "a.com" but not
        // "*.a.com"; through `beneath`, "*.a.com" also covers "x.a.com" and "*.x.a.com".
        bool same = other.m_host == m_host && (m_subdomains || !other.m_subdomains);
        bool beneath = m_subdomains && other.m_host.size() > m_host.size() && other.m_host.ends_with("." + m_host);
        if (!same && !beneath)
            return false;
    }
    // A pattern without a port covers any port; one with a port covers only patterns naming that
    // same port.
    if (m_port && other.m_port != m_port)
        return false;
    // A path covers another when it matches the other's text, wildcards taken as themselves.
    return wildcard_match(m_path, other.m_path, false);
}

std::optional<std::vector<std::string>> MatchPattern::engine_patterns() const
{
    // Two patterns, since the engine has no "<all_urls>" of its own.
    if (m_all_urls)
        return std::vector<std::string>{"*://*/*", "file:///*"};
    // The engine never matches a pattern with a port, compares paths without the query, and has
    // no schemes beyond the web's under "*".
    if (m_port || !m_path.ends_with('*') || m_host.starts_with('['))
        return std::nullopt;
    // The text is rebuilt from the parsed parts, so the host comes out lower-case; a path ending
    // in '*' takes in any query, so the engine, which drops the query, agrees with `matches` here.
    std::string host = m_any_host ? "*" : (m_subdomains ? "*." : "") + m_host;
    return std::vector<std::string>{m_scheme + "://" + host + m_path};
}

std::vector<std::string> MatchPattern::engine_superset() const
{
    if (auto exact = engine_patterns())
        return *exact;
    if (m_scheme == "file")
        return {"file:///*"};
    if (m_host.starts_with('['))
        return {m_scheme + "://*/*"};
    std::string host = m_any_host ? "*" : (m_subdomains ? "*." : "") + m_host;
    return {m_scheme + "://" + host + "/*"};
}

nlohmann::json MatchPattern::page_form() const
{
    nlohmann::json schemes = nlohmann::json::array();
    if (m_all_urls) {
        for (auto scheme : reachable_schemes)
            schemes.push_back(scheme);
        // Any host is sent as an empty "host" with "subdomains" true, and the path expression
        // accepts every text.
        return {{"schemes", schemes}, {"host", ""}, {"subdomains", true}, {"port", nullptr}, {"path", "^[\\s\\S]*$"}};
    }
    if (m_scheme == "*") {
        for (auto scheme : star_schemes)
            schemes.push_back(scheme);
    } else {
        schemes.push_back(m_scheme);
    }
    return {{"schemes", schemes}, {"host", m_any_host ? "" : m_host}, {"subdomains", m_any_host || m_subdomains},
        {"port", m_port ? nlohmann::json(*m_port) : nlohmann::json(nullptr)}, {"path", glob_regex_source(m_path, false)}};
}

bool glob_matches(std::string_view glob, std::string_view text)
{
    return wildcard_match(glob, text, true);
}

std::string glob_regex_source(std::string_view glob, bool question_mark_is_wildcard)
{
    // "/a.b*" becomes "^\/a\.b[\s\S]*$": regex specials are escaped and each '*' becomes a run of
    // any characters, newlines included.
    std::string source = "^";
    for (char c : glob) {
        if (c == '*') {
            source += "[\\s\\S]*";
        } else if (c == '?' && question_mark_is_wildcard) {
            source += "[\\s\\S]";
        } else if (std::string_view("\\^$.|?+()[]{}/").find(c) != std::string_view::npos) {
            source += '\\';
            source += c;
        } else {
            source += c;
        }
    }
    return source + "$";
}

} // namespace trov::extensions
