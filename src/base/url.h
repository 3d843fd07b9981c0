#pragma once

// Absolute URLs, parsed and normalised the way a browser does where it matters to the shell:
// surrounding white space and line breaks are ignored, scheme and host are lower case, a default
// port is dropped, dot segments are removed and unsafe bytes are percent-encoded. Hosts are held
// to what HTTP clients accept as well: no character that delimits an address or that programs
// treat specially, numeric IPv4 forms written as four decimal numbers ("127.1" is "127.0.0.1"),
// IPv6 addresses without a zone, and a file URL names no other machine.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

class Url {
public:
    // Absolute URLs only: "index.html" is refused. The error text is the reason.
    static Result<Url> parse(std::string_view text);

    // Resolves a reference (absolute, scheme-relative, path-absolute, path-relative, query or
    // fragment only) against this URL.
    Result<Url> resolve(std::string_view reference) const;

    // Lower case.
    const std::string& scheme() const { return m_scheme; }
    // An address of the web: http or https.
    bool is_http() const { return m_scheme == "http" || m_scheme == "https"; }
    // Lower case; an IPv6 address in brackets; "" when there is none.
    const std::string& host() const { return m_host; }
    // Only a port written in the URL that is not the scheme's default.
    std::optional<uint16_t> port() const { return m_port; }
    // The explicit port, else the scheme's default (80 for http, 443 for https), else 0.
    uint16_t port_or_default() const;
    // "/" at least for URLs with a host; the opaque part for URLs such as "about:blank".
    const std::string& path() const { return m_path; }
    std::optional<std::string> query() const { return m_query; }
    std::optional<std::string> fragment() const { return m_fragment; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    bool has_credentials() const { return !m_username.empty() || !m_password.empty(); }
    // True for URLs without an authority, such as "about:blank" or "data:text/plain,x".
    bool is_opaque() const { return !m_has_authority; }

    // "scheme://host[:port]" for http, https, ws, wss and ftp (and for a blob: URL of those);
    // "null" for every other URL, whose origin is opaque.
    std::string origin() const;
    // Tuple origins with equal scheme, host and port. Opaque origins are never the same.
    bool same_origin(const Url&) const;

    Url without_credentials_and_fragment() const;

    // The normalised serialisation.
    const std::string& text() const { return m_text; }

    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    Url() = default;
    static Result<Url> parse_hierarchical(const std::string& scheme, std::string_view rest, bool special);
    static Result<Url> parse_opaque(const std::string& scheme, std::string_view rest);
    bool has_tuple_origin() const;
    void serialise();

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::string m_host;
    std::optional<uint16_t> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    bool m_has_authority = false;
    std::string m_text;
};

// One form of a host name for comparing hosts: lower case, without trailing dots, a non-ASCII
// name in its IDNA ASCII form, an IPv6 address in its shortest form and without brackets. A name
// that has no IDNA form is only lowered.
std::string normal_host(std::string_view host);

// The default port of a scheme with one (http 80, https 443, ws 80, wss 443, ftp 21), else none.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

} // namespace trov
