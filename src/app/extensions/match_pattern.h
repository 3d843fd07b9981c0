#pragma once

// Match patterns of extension manifests ("<all_urls>", "*://*.example.com/*",
// "http://127.0.0.1:8080/app/*", "file:///home/*") and the URL globs of content scripts.
//
// A pattern without a port matches every port; its path is matched against the URL's path and
// query together. The engine's own allow lists differ (they drop the query, never match a port
// and do not know "<all_urls>"), so a pattern says whether the engine can decide it exactly.

#include "base/result.h"
#include "base/url.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

class MatchPattern {
public:
    static Result<MatchPattern> parse(std::string_view text);

    bool matches(const Url&) const;
    bool matches(std::string_view url) const;

    // Whether every URL this other pattern matches is matched here too.
    bool covers(const MatchPattern& other) const;

    // The same pattern in the engine's allow-list syntax, when the engine decides it exactly
    // as this pattern does; none otherwise.
    std::optional<std::vector<std::string>> engine_patterns() const;
    // Engine patterns that match at least every URL this pattern matches.
    std::vector<std::string> engine_superset() const;

    // The pattern for the page-side matcher of content scripts: {"schemes", "host",
    // "subdomains", "port", "path"}, "path" being the source of a regular expression.
    nlohmann::json page_form() const;

    const std::string& text() const { return m_text; }
    // Whether the pattern takes every path ("/*", or "<all_urls>").
    bool has_any_path() const { return m_all_urls || m_path == "/*"; }
    bool all_urls() const { return m_all_urls; }

private:
    MatchPattern() = default;
    bool matches_scheme(std::string_view scheme) const;
    bool matches_host(std::string_view host) const;

    std::string m_text;
    bool m_all_urls = false;
    // "*" stands for http, https, ws and wss.
    std::string m_scheme;
    // Lower case, without "*."; empty with `m_any_host`.
    std::string m_host;
    bool m_any_host = false;
    bool m_subdomains = false;
    std::optional<uint16_t> m_port;
    // With "*" wildcards; matched against path and query.
    std::string m_path;
};

// A URL glob of content scripts: "*" matches any run of characters, "?" exactly one.
bool glob_matches(std::string_view glob, std::string_view text);

// The source of a JavaScript regular expression that matches what the glob matches, whole.
std::string glob_regex_source(std::string_view glob, bool question_mark_is_wildcard);

} // namespace trov::extensions
