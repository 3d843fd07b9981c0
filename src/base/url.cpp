/*
 * Parses absolute URL text into a Url and writes its normalised text. Url::parse strips ignored
 * characters, reads the scheme and hands the rest to parse_hierarchical (special schemes, file and
 * '//' forms) or parse_opaque; both fill the fields and end with serialise, which rebuilds m_text
 * from them, so every change to a field must be followed by serialise. resolve builds an absolute
 * text from this URL and the reference and parses it again, so a resolved URL passes the same
 * checks. Hosts go through parse_authority, which normalises IPv6 and numeric IPv4 forms and
 * refuses delimiter characters.
 */
#include "base/url.h"

#include "base/text.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace trov {

namespace {

// Browsers drop leading and trailing C0 controls and spaces, and every tab and line break inside;
// a URL copied from a document or a header line then parses as the author meant it.
std::string strip_ignored(std::string_view text)
{
    // The test is on unsigned char, so only C0 controls and the space are stripped, never bytes of
    // UTF-8 sequences.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    return out;
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of a leading "scheme:" without the colon, or none when the text has no scheme.
std::optional<size_t> scheme_length(std::string_view text)
{
    // A scheme is a letter, then letters, digits, '+', '-' or '.' up to the first colon; 'C:'
    // gives length 1, while '1x:' or text without a colon give none.
    if (text.empty() || !is_alpha(text[0]))
        return std::nullopt;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':')
            return i;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
}

bool is_special(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path };

bool needs_encoding(unsigned char b, EncodeSet set)
{
    // Bytes outside printable ASCII, every byte of a non-ASCII UTF-8 sequence included, are
    // encoded in every set.
    if (b < 0x20 || b > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
    case EncodeSet::Path:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '`' || b == '{' || b == '}';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    // Upper-case digits; '%' is in no set, so an existing escape such as %2F passes through
    // unchanged and is never encoded twice.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (needs_encoding(b, set)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// Splits "a?b#c" into its parts; the query and fragment are absent when their mark is.
struct Tail {
    std::string_view head;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Tail split_tail(std::string_view text)
{
    Tail tail;
    // The first '#' is cut first, so a '?' after it stays in the fragment: 'a#b?c' has fragment
    // 'b?c' and no query.
    if (size_t hash = text.find('#'); hash != std::string_view::npos) {
        tail.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (size_t mark = text.find('?'); mark != std::string_view::npos) {
        tail.query = text.substr(mark + 1);
        text = text.substr(0, mark);
    }
    tail.head = text;
    return tail;
}

// The IPv6 serialisation of browsers: lower-case hexadecimal pieces without leading zeros, the
// first longest run of two or more zero pieces written as "::".
std::optional<std::string> normalise_ipv6(std::string_view bracketed)
{
    if (bracketed.size() < 2 || bracketed.front() != '[' || bracketed.back() != ']')
        return std::nullopt;
    std::string inner(bracketed.substr(1, bracketed.size() - 2));
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, inner.c_str(), bytes) != 1)
        return std::nullopt;
    std::array<unsigned, 8> pieces;
    for (size_t i = 0; i < 8; ++i)
        pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    // A best_start of 8 means no run is compressed.
    size_t best_start = 8, best_length = 0;
    for (size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < 8 && pieces[i] == 0)
            ++i;
        // Strictly longer only, so the first of equally long runs wins.
        if (i - start > best_length) {
            best_start = start;
            best_length = i - start;
        }
    }
    // A single zero piece is written as 0, not as '::'.
    if (best_length < 2)
        best_start = 8;
    std::string out = "[";
    for (size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // At the start the run needs both colons; elsewhere the previous piece already wrote
            // one. 2001:db8:0:0:1:0:0:1 has two runs of two, and the first gives
            // [2001:db8::1:0:0:1].
            out += (i == 0) ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        char piece[8];
        // Lower-case hexadecimal without leading zeros; a piece has at most four digits.
        std::snprintf(piece, sizeof piece, "%x", pieces[i]);
        out += piece;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}


// Characters no host name may hold: those that end or delimit parts of an address, and those
// that programs and shells treat specially.
constexpr std::string_view forbidden_host_characters = " \t\r\n/:#?!@{}[]\\$'\"^`*<>=;,+&()%";

// A host of one to four numbers (decimal, octal with a leading 0, hexadecimal with 0x) is an IPv4
// address, written as four decimal numbers: "127.1" is "127.0.0.1". Any other host is a name.
std::optional<std::string> ipv4_address(const std::string& host)
{
    unsigned long parts[4] = {};
    size_t count = 0;
    const char* c = host.c_str();
    while (true) {
        // No sign, no space: strtoul would take them.
        if (!is_digit(*c) || count == 4)
            return std::nullopt;
        char* end = nullptr;
        errno = 0;
        // Base 0 reads '0x1F' as 31, '010' as octal 8 and '10' as 10.
        unsigned long number = std::strtoul(c, &end, 0);
        // unsigned long may hold more than 32 bits, so larger values are refused here as well as
        // on overflow.
        if (errno == ERANGE || number > 0xFFFFFFFFul)
            return std::nullopt;
        parts[count++] = number;
        c = end;
        if (*c == '\0')
            break;
        // Any part that is not a number, as in '1.example' or '1e', makes the host a name; nullopt
        // here is no error.
        if (*c != '.')
            return std::nullopt;
        ++c;
    }
    // The last number fills all the bytes the others leave.
    uint32_t address = 0;
    // Each number but the last must fit one byte and fills the bytes from the top.
    for (size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        address |= uint32_t(parts[i]) << (24 - 8 * i);
    }
    unsigned long last = parts[count - 1];
    if (count > 1 && last >> (8 * (5 - count)) != 0)
        return std::nullopt;
    address |= uint32_t(last);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    return std::string(text);
}

// RFC 3986's removal of "." and ".." segments: "/a/./b/../c" is "/a/c"; ".." never climbs above
// the root.
std::string remove_dot_segments(std::string_view input)
{
    std::string output;
    auto drop_last_segment = [&output] {
        size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        // The cases are tried in order on the head of the input; each drops a prefix or moves one
        // segment to the output.
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            // The slash of '/../' stays as the new head, and the last output segment goes with its
            // slash: '/a/b/../c' gives '/a', then '/a/c'. On an empty output nothing is dropped,
            // so '..' stops at the root.
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 moves the leading slash together with its segment.
            size_t end = input.find('/', 1);
            if (end == std::string_view::npos)
                end = input.size();
            output += input.substr(0, end);
            input.remove_prefix(end);
        }
    }
    return output;
}

struct Authority {
    std::string username;
    std::string password;
    std::string host;
    std::optional<uint16_t> port;
};

// "user:password@host:port", each part but the host optional. The first "@" ends the user
// information, so a host never holds one; an empty port counts as none.
Result<Authority> parse_authority(std::string_view text)
{
    Authority authority;
    if (size_t at = text.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = text.substr(0, at);
        text.remove_prefix(at + 1);
        // Only the first colon splits, so a password may hold colons.
        size_t colon = userinfo.find(':');
        authority.username = std::string(userinfo.substr(0, colon));
        if (colon != std::string_view::npos)
            authority.password = std::string(userinfo.substr(colon + 1));
    }

    std::string_view host = text;
    std::optional<std::string_view> port;
    if (host.starts_with('[')) {
        // The port may follow only right after the closing bracket.
        size_t close = host.find(']');
        if (close == std::string_view::npos)
            return make_error("invalid IPv6 address", ErrorKind::InvalidInput);
        std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return make_error("invalid IPv6 address", ErrorKind::InvalidInput);
            port = after.substr(1);
        }
        // A zone ("%25eth0") names an interface of this machine and is refused with the rest.
        auto normal = normalise_ipv6(host);
        if (!normal)
            return make_error("invalid IPv6 address", ErrorKind::InvalidInput);
        authority.host = *normal;
    } else {
        // The last colon starts the port; any other colon stays in the host and is refused below
        // as forbidden: 'a:b:80' fails.
        if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty())
            return make_error("empty host", ErrorKind::InvalidInput);
        if (host.find_first_of(forbidden_host_characters) != std::string_view::npos)
            return make_error("invalid domain character", ErrorKind::InvalidInput);
        authority.host = to_lower_ascii(host);
        // A host of numbers is replaced by its dotted decimal form; any other stays a lower-case
        // name.
        if (auto address = ipv4_address(authority.host))
            authority.host = *address;
    }

    if (port && !port->empty()) {
        unsigned long number = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
        // The whole port must be decimal digits up to 65535: '8a' and '70000' are refused, and an
        // empty port was skipped above.
        if (!is_digit(port->front()) || ec != std::errc() || end != port->data() + port->size() || number > 65535)
            return make_error("invalid port number", ErrorKind::InvalidInput);
        authority.port = uint16_t(number);
    }
    return authority;
}

} // namespace

std::string normal_host(std::string_view host)
{
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // A colon appears here only in an IPv6 form; one that inet_pton refuses is only lowered.
    if (name.find(':') != std::string::npos) {
        if (auto shortest = normalise_ipv6("[" + name + "]"))
            return shortest->substr(1, shortest->size() - 2);
        return to_lower_ascii(name);
    }
    // 'example.com.' and 'example.com' give the same form.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        char* converted = nullptr;
        // On any IDNA failure the name stays as it was and is only lowered below; a converted
        // string is released with idn2_free.
        if (idn2_to_ascii_8z(name.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) == IDN2_OK && converted) {
            name = converted;
            idn2_free(converted);
        }
    }
    return to_lower_ascii(name);
}

std::optional<uint16_t> default_port_for_scheme(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Result<Url> Url::parse(std::string_view input)
{
    std::string text = strip_ignored(input);
    auto length = scheme_length(text);
    // Relative text needs a base and goes through resolve instead.
    if (!length)
        return make_error("relative URL without a base", ErrorKind::InvalidInput);
    std::string scheme = to_lower_ascii(std::string_view(text).substr(0, *length));
    std::string_view rest = std::string_view(text).substr(*length + 1);

    if (scheme == "file") {
        // A file URL has an optional host: "file:/x" and "file:///x" name the same file.
        if (rest.starts_with("//"))
            return parse_hierarchical(scheme, rest.substr(2), true);
        // 'file:x' gets a leading slash, giving the path '/x'.
        std::string path = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
        return parse_hierarchical(scheme, path, true);
    }
    if (is_special(scheme)) {
        // Any number of slashes or backslashes may stand between a special scheme and its host.
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        return parse_hierarchical(scheme, rest, true);
    }
    // A non-special scheme has an authority only with '//' right after the colon; 'mailto:a@b' is
    // opaque.
    if (rest.starts_with("//"))
        return parse_hierarchical(scheme, rest.substr(2), false);
    return parse_opaque(scheme, rest);
}

Result<Url> Url::parse_hierarchical(const std::string& scheme, std::string_view rest, bool special)
{
    Tail tail = split_tail(rest);
    std::string head(tail.head);
    // Backslashes become slashes only in the head; the query and fragment keep theirs.
    if (special) {
        for (char& c : head) {
            if (c == '\\')
                c = '/';
        }
    }
    // The authority runs to the first slash; with none, the whole head is the authority and the
    // path becomes '/' below.
    size_t authority_end = head.find('/');
    if (authority_end == std::string::npos)
        authority_end = head.size();
    std::string_view authority = std::string_view(head).substr(0, authority_end);
    std::string_view path = std::string_view(head).substr(authority_end);
    if (special && scheme != "file" && authority.empty())
        return make_error("empty host", ErrorKind::InvalidInput);
    // A control character or a space would cut the host short or bend it in the programs the
    // address is handed to.
    for (char c : authority) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return make_error("invalid domain character", ErrorKind::InvalidInput);
    }

    Url url;
    url.m_scheme = scheme;
    // Set for every hierarchical URL, file included, so serialise writes '//' and is_opaque is
    // false.
    url.m_has_authority = true;
    if (scheme == "file") {
        // A file URL names a file of this machine: its host may only be empty or name this one.
        std::string host = to_lower_ascii(authority);
        if (!host.empty() && host != "localhost" && host != "127.0.0.1")
            return make_error("a file URL with another host", ErrorKind::InvalidInput);
    } else {
        Authority parts = TROV_TRY(parse_authority(authority));
        url.m_username = std::move(parts.username);
        url.m_password = std::move(parts.password);
        url.m_host = std::move(parts.host);
        if (parts.port && default_port_for_scheme(scheme) != *parts.port)
            url.m_port = parts.port;
    }
    // Encoding comes before dot removal, so an encoded dot such as %2E stays a plain segment.
    url.m_path = remove_dot_segments(percent_encode(path, EncodeSet::Path));
    if (url.m_path.empty())
        url.m_path = "/";
    if (tail.query)
        url.m_query = percent_encode(*tail.query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    if (tail.fragment)
        url.m_fragment = percent_encode(*tail.fragment, EncodeSet::Fragment);
    url.serialise();
    return url;
}

Result<Url> Url::parse_opaque(const std::string& scheme, std::string_view rest)
{
    Tail tail = split_tail(rest);
    Url url;
    url.m_scheme = scheme;
    // An opaque path encodes only controls and non-ASCII bytes, so 'data:text/plain,a b' keeps its
    // space; it gets no dot removal and no '/'.
    url.m_path = percent_encode(tail.head, EncodeSet::C0Control);
    if (tail.query)
        url.m_query = percent_encode(*tail.query, EncodeSet::Query);
    if (tail.fragment)
        url.m_fragment = percent_encode(*tail.fragment, EncodeSet::Fragment);
    url.serialise();
    return url;
}

void Url::serialise()
{
    // Rebuilt from the fields each time, so text() and operator== follow the last change only
    // after this call.
    m_text = m_scheme + ":";
    if (m_has_authority) {
        m_text += "//";
        if (has_credentials()) {
            m_text += m_username;
            // A password without a username still writes ':password@', as has_credentials tests
            // either.
            if (!m_password.empty())
                m_text += ":" + m_password;
            m_text += "@";
        }
        m_text += m_host;
        if (m_port)
            m_text += ":" + std::to_string(*m_port);
    }
    m_text += m_path;
    if (m_query)
        m_text += "?" + *m_query;
    if (m_fragment)
        m_text += "#" + *m_fragment;
}

Result<Url> Url::resolve(std::string_view input) const
{
    std::string reference = strip_ignored(input);
    if (auto length = scheme_length(reference)) {
        std::string scheme = to_lower_ascii(std::string_view(reference).substr(0, *length));
        std::string_view rest = std::string_view(reference).substr(*length + 1);
        // "http:x" against an http base is a relative reference in browsers, not a new host.
        bool relative = is_special(m_scheme) && scheme == m_scheme && scheme != "file" && m_has_authority
            && (rest.empty() || (rest.front() != '/' && rest.front() != '\\'));
        if (!relative)
            return parse(reference);
        reference = std::string(rest);
    }

    if (!m_has_authority) {
        // A URL without an authority, such as 'about:blank', takes only a fragment reference.
        if (!reference.starts_with('#'))
            return make_error("relative URL with a cannot-be-a-base base", ErrorKind::InvalidInput);
        // A copy with only its fragment replaced; a lone '#' gives an empty fragment.
        Url url = *this;
        url.m_fragment = percent_encode(std::string_view(reference).substr(1), EncodeSet::Fragment);
        url.serialise();
        return url;
    }

    Tail tail = split_tail(reference);
    std::string head(tail.head);
    if (is_special(m_scheme)) {
        for (char& c : head) {
            if (c == '\\')
                c = '/';
        }
    }
    // A scheme-relative reference keeps only the scheme of this URL.
    if (head.starts_with("//")) {
        std::string text = m_scheme + ":" + head;
        if (tail.query)
            text += "?" + std::string(*tail.query);
        if (tail.fragment)
            text += "#" + std::string(*tail.fragment);
        return parse(text);
    }

    std::string path;
    std::optional<std::string> query;
    if (head.starts_with('/')) {
        path = head;
        if (tail.query)
            query = std::string(*tail.query);
    } else if (head.empty()) {
        path = m_path;
        query = tail.query ? std::optional<std::string>(std::string(*tail.query)) : m_query;
    } else {
        size_t slash = m_path.rfind('/');
        // The reference replaces the last segment of this path: 'd' against '/b/c' gives '/b/d',
        // and '../d' gives '/b/../d', which parse reduces to '/d'.
        path = (slash == std::string::npos ? std::string("/") : m_path.substr(0, slash + 1)) + head;
        if (tail.query)
            query = std::string(*tail.query);
    }

    // Everything up to the path: scheme, credentials, host and port of this URL.
    Url base = *this;
    // With path, query and fragment cleared, serialise writes just the prefix, credentials and
    // port included.
    base.m_path.clear();
    base.m_query.reset();
    base.m_fragment.reset();
    base.serialise();
    std::string text = base.m_text + path;
    if (query)
        text += "?" + *query;
    if (tail.fragment)
        text += "#" + std::string(*tail.fragment);
    // Parsing the joined text again gives the result every check and normalisation of parse.
    return parse(text);
}

uint16_t Url::port_or_default() const
{
    if (m_port)
        return *m_port;
    // 0 for a scheme without a default port, such as file.
    return default_port_for_scheme(m_scheme).value_or(0);
}

bool Url::has_tuple_origin() const
{
    // file has no default port, so its origin is always 'null'.
    return m_has_authority && default_port_for_scheme(m_scheme).has_value() && !m_host.empty();
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // The origin of a blob: URL is that of the document that made it.
        auto inner = parse(m_path);
        if (inner.ok() && inner->is_http())
            return inner->origin();
        return "null";
    }
    if (!has_tuple_origin())
        return "null";
    std::string out = m_scheme + "://" + m_host;
    if (m_port)
        out += ":" + std::to_string(*m_port);
    return out;
}

bool Url::same_origin(const Url& other) const
{
    std::string mine = origin();
    // 'null' never equals itself here, so opaque origins never match, not even the same one.
    return mine != "null" && mine == other.origin();
}

Url Url::without_credentials_and_fragment() const
{
    Url url = *this;
    // Both strings cleared make has_credentials false, so serialise leaves out the '@' part.
    url.m_username.clear();
    url.m_password.clear();
    url.m_fragment.reset();
    url.serialise();
    return url;
}

} // namespace trov
