/*
 * Exercises MatchPattern by parsing pattern text and checking what each parsed pattern decides:
 * which URLs it matches, which texts it refuses, how it converts to the engine's pattern lists and
 * to a page-side regular expression, and which narrower patterns it covers. It also tests the
 * standalone glob helpers. Every test reads a table of rows. For each row it parses the pattern,
 * asserts that the parse succeeded and compares one result, printing the row's inputs on failure
 * so a failing row identifies itself.
 */
#include "app/extensions/match_pattern.h"

#include <gtest/gtest.h>

#include <regex>

using namespace trov::extensions;

namespace {

TEST(MatchPattern, MatchesAsExtensionsExpect)
{
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"<all_urls>", "https://example.com/a", true},
        {"<all_urls>", "file:///home/u/a.html", true},
        {"<all_urls>", "trov://localhost/index.html", false},
        {"<all_urls>", "about:blank", false},
        {"*://*/*", "http://127.0.0.1:8123/x", true},
        {"*://*/*", "wss://example.com/socket", true},
        {"*://*/*", "ftp://example.com/", false},
        {"*://*/*", "file:///etc/passwd", false},
        {"https://*.example.com/*", "https://example.com/", true},
        {"https://*.example.com/*", "https://a.b.example.com/path", true},
        {"https://*.example.com/*", "https://badexample.com/", false},
        {"https://*.example.com/*", "http://example.com/", false},
        {"http://127.0.0.1/*", "http://127.0.0.1:8123/page", true},
        {"http://127.0.0.1:8123/*", "http://127.0.0.1:8123/page", true},
        {"http://127.0.0.1:8123/*", "http://127.0.0.1:8124/page", false},
        {"http://localhost:80/*", "http://localhost/", true},
        {"https://example.com/*", "https://EXAMPLE.com/a", true},
        {"https://example.com/a/*", "https://example.com/a/b/c", true},
        {"https://example.com/a/*", "https://example.com/ab", false},
        // The path includes the query: an exact path does not match with one.
        {"https://example.com/page.html", "https://example.com/page.html", true},
        {"https://example.com/page.html", "https://example.com/page.html?x=1", false},
        {"https://example.com/*?x=*", "https://example.com/page?x=1", true},
        {"https://example.com/*", "https://example.com/#fragment", true},
        {"file:///home/*", "file:///home/u/a.html", true},
        {"file:///home/*", "file:///etc/a.html", false},
    };
    for (const auto& c : cases) {
        auto pattern = MatchPattern::parse(c.pattern);
        // ASSERT ends the test on a failed parse, so the dereference below never runs on an error
        // result.
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " on " << c.url;
    }
}

// The rows are refused for different reasons: no scheme, an unknown scheme, no host, no path, a
// star inside a host label, a port above 65535, a non-numeric port, a file URL with a host, and
// user info. Each error message must quote the refused text.
TEST(MatchPattern, RefusesMalformedPatternsWithTheirText)
{
    for (const char* text : {"", "example.com/*", "chrome://settings/*", "https://", "https://example.com", "https://a*.example.com/*",
             "https://example.com:99999/*", "https://example.com:x/*", "file://host/path", "https://user@host/*"}) {
        auto pattern = MatchPattern::parse(text);
        ASSERT_FALSE(pattern.ok()) << text;
        EXPECT_NE(pattern.error().message.find(text), std::string::npos) << pattern.error().message;
    }
}

TEST(MatchPattern, EngineFormOnlyWhereTheEngineDecidesAlike)
{
    struct Case {
        const char* pattern;
        std::optional<std::vector<std::string>> engine;
        std::vector<std::string> superset;
    };
    const Case cases[] = {
        {"<all_urls>", std::vector<std::string>{"*://*/*", "file:///*"}, {"*://*/*", "file:///*"}},
        {"https://*.example.com/*", std::vector<std::string>{"https://*.example.com/*"}, {"https://*.example.com/*"}},
        {"http://127.0.0.1/*", std::vector<std::string>{"http://127.0.0.1/*"}, {"http://127.0.0.1/*"}},
        // The engine never matches a port and ignores the query.
        {"http://127.0.0.1:8123/*", std::nullopt, {"http://127.0.0.1/*"}},
        {"https://example.com/page.html", std::nullopt, {"https://example.com/*"}},
    };
    for (const auto& c : cases) {
        auto pattern = MatchPattern::parse(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern;
        EXPECT_EQ(pattern->engine_patterns(), c.engine) << c.pattern;
        EXPECT_EQ(pattern->engine_superset(), c.superset) << c.pattern;
    }
}

// The page decides with a regular expression for the path; it must agree with the native matcher.
TEST(MatchPattern, PageFormPathAgreesWithTheNativeMatcher)
{
    // The paths check that `.`, brackets, parentheses and `+` in a pattern are literal in the
    // generated expression (`/aXb/c` must fail). They also check that an exact path stays
    // anchored: regex_search would otherwise find `/page.html` inside `/page.html?q`, which the
    // native matcher rejects.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/a.b/*", "/a.b/c?d"},
        {"https://example.com/a.b/*", "/aXb/c"},
        {"https://example.com/(x)+/*", "/(x)+/y"},
        {"https://example.com/page.html", "/page.html"},
        {"https://example.com/page.html", "/page.html?q"},
        {"https://example.com/*?x=*", "/p?x=[1]"},
    };
    for (const auto& [text, path] : cases) {
        auto pattern = MatchPattern::parse(text);
        ASSERT_TRUE(pattern.ok());
        std::regex expression(pattern->page_form()["path"].get<std::string>(), std::regex::ECMAScript);
        // The page form covers only the path, so the scheme and host are added back to give the
        // native matcher a whole URL.
        bool native = pattern->matches(std::string("https://example.com") + path);
        EXPECT_EQ(std::regex_search(std::string(path), expression), native) << text << " on " << path;
    }
}

// covers holds when the wide pattern accepts everything the narrow one does. `<all_urls>` covers
// an https pattern but not the other way round. A wildcard host covers its subdomains, including a
// deeper wildcard. A fixed host does not cover a wildcard, a longer path does not cover a shorter
// one, and schemes must agree.
TEST(MatchPattern, CoversNarrowerPatterns)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"<all_urls>", "https://a.com/*", true},
        {"https://a.com/*", "<all_urls>", false},
        {"*://*/*", "https://a.com/x/*", true},
        {"https://*.a.com/*", "https://b.a.com/*", true},
        {"https://*.a.com/*", "https://*.b.a.com/*", true},
        {"https://b.a.com/*", "https://*.a.com/*", false},
        {"https://a.com/x/*", "https://a.com/*", false},
        {"http://a.com/*", "https://a.com/*", false},
    };
    for (const auto& [wide, narrow, covers] : cases)
        EXPECT_EQ(MatchPattern::parse(wide)->covers(*MatchPattern::parse(narrow)), covers) << wide << " over " << narrow;
}

// A star stands for any run of characters and a question mark for exactly one, so `*page?` needs a
// character after `page`.
TEST(Globs, StarsAndQuestionMarks)
{
    EXPECT_TRUE(glob_matches("https://*.example.com/*", "https://www.example.com/page"));
    EXPECT_TRUE(glob_matches("*page?", "https://a/page1"));
    EXPECT_FALSE(glob_matches("*page?", "https://a/page"));
    EXPECT_FALSE(glob_matches("https://a/*", "http://a/x"));
    // A star in the text does not stop the glob's star from standing for more.
    EXPECT_TRUE(glob_matches("https://a/*c", "https://a/*xc"));
    std::regex expression(glob_regex_source("*.example.com/pa?e*", true), std::regex::ECMAScript);
    EXPECT_TRUE(std::regex_search(std::string("https://www.example.com/page.html"), expression));
    EXPECT_FALSE(std::regex_search(std::string("https://wwwXexample.com/page.html"), expression));
}

} // namespace
