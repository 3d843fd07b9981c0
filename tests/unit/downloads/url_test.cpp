/*
 * Checks Url: parsing and normalising text, the parts a parsed URL exposes, resolving references
 * against a base, and origin comparison. UrlParse runs a table of inputs that must either
 * normalise to a given text, host and path or be refused, and it checks that the normalised text
 * parses back to itself. UrlParts reads scheme, port, query, fragment, credentials and origin.
 * UrlResolve resolves references against a parsed base, and the UrlOrigin tests cover same_origin
 * and without_credentials_and_fragment.
 */
#include "base/url.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

struct ParseCase {
    std::string input;
    // The normalised text, or nullptr when parsing must fail.
    const char* text;
    // Left empty for rows that must fail, where host and path are never compared.
    const char* host = "";
    const char* path = "";
};

class UrlParse : public ::testing::TestWithParam<ParseCase> { };

TEST_P(UrlParse, NormalisesOrRefuses)
{
    const ParseCase& c = GetParam();
    auto url = Url::parse(c.input);
    if (!c.text) {
        // The streamed text is evaluated only when the assertion fails, that is, when parsing
        // succeeded, so url-> is then valid.
        ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->text();
        EXPECT_FALSE(url.error().message.empty());
        return;
    }
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->text(), c.text);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->path(), c.path);
    // The normalised text is a fixed point.
    auto again = Url::parse(url->text());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->text(), url->text());
}

// Leading and trailing whitespace is trimmed and tabs or newlines inside are dropped. Scheme and
// host are lowercased, default ports removed and dot segments resolved. An empty path becomes "/",
// and spaces and non-ASCII bytes in path, query and fragment are percent-encoded. Schemes without
// a host, such as about and data, keep their path as written with an empty host.
INSTANTIATE_TEST_SUITE_P(Table, UrlParse,
    ::testing::Values(
        ParseCase{"https://example.com/a", "https://example.com/a", "example.com", "/a"},
        ParseCase{"  \t https://example.com/a \r\n", "https://example.com/a", "example.com", "/a"},
        ParseCase{"https://exa\nmple.com/a\tb", "https://example.com/ab", "example.com", "/ab"},
        ParseCase{"HTTP://ExAmple.COM:80/a/../b?q#f", "http://example.com/b?q#f", "example.com", "/b"},
        ParseCase{"https://example.com:443", "https://example.com/", "example.com", "/"},
        ParseCase{"https://example.com:8443/", "https://example.com:8443/", "example.com", "/"},
        ParseCase{"http://example.com?x", "http://example.com/?x", "example.com", "/"},
        ParseCase{"http://example.com/?", "http://example.com/?", "example.com", "/"},
        ParseCase{"http://example.com/#", "http://example.com/#", "example.com", "/"},
        ParseCase{"https://user:pw@h.com/p", "https://user:pw@h.com/p", "h.com", "/p"},
        ParseCase{"http://[::FFFF:127.0.0.1]:8080/x", "http://[::ffff:7f00:1]:8080/x", "[::ffff:7f00:1]", "/x"},
        ParseCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", "/"},
        ParseCase{"http://127.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
        ParseCase{"http://h.com/a b?c d#e f", "http://h.com/a%20b?c%20d#e%20f", "h.com", "/a%20b"},
        ParseCase{"http://h.com/\xC3\xA9", "http://h.com/%C3%A9", "h.com", "/%C3%A9"},
        ParseCase{"http://h.com/%7e", "http://h.com/%7e", "h.com", "/%7e"},
        ParseCase{"http:\\\\h.com\\a\\b", "http://h.com/a/b", "h.com", "/a/b"},
        ParseCase{"https:h.com/x", "https://h.com/x", "h.com", "/x"},
        ParseCase{"about:blank", "about:blank", "", "blank"},
        ParseCase{"data:text/plain,a b", "data:text/plain,a b", "", "text/plain,a b"},
        ParseCase{"trov://localhost/x", "trov://localhost/x", "localhost", "/x"},
        ParseCase{"file:///tmp/a", "file:///tmp/a", "", "/tmp/a"},
        ParseCase{"index.html", nullptr},
        ParseCase{"/index.html", nullptr},
        ParseCase{"", nullptr},
        ParseCase{"http://", nullptr},
        ParseCase{"http://a b.com/", nullptr},
        ParseCase{"http://h.com:65536/", nullptr},
        ParseCase{"http://[::1%25eth0]/", nullptr},
        ParseCase{"1http://h.com/", nullptr},
        ParseCase{std::string("http://h.com\0.evil.test/", 24), nullptr},
        ParseCase{std::string("http://h.com/a\0b", 16), "http://h.com/a%00b", "h.com", "/a%00b"},
        // Numeric hosts: one to four numbers in decimal, octal or hexadecimal are an IPv4 address.
        ParseCase{"http://0x7F.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
        ParseCase{"http://0177.0.0.01/", "http://127.0.0.1/", "127.0.0.1", "/"},
        ParseCase{"http://4294967295/", "http://255.255.255.255/", "255.255.255.255", "/"},
        ParseCase{"http://10.65535/", "http://10.0.255.255/", "10.0.255.255", "/"},
        ParseCase{"http://1.2.3.4.5/", "http://1.2.3.4.5/", "1.2.3.4.5", "/"},
        ParseCase{"http://1.2.3.4./", "http://1.2.3.4./", "1.2.3.4.", "/"},
        ParseCase{"http://08.1/", "http://08.1/", "08.1", "/"},
        // Ports: an empty one is none, leading zeros are read, anything but digits is refused.
        ParseCase{"http://h.com:/", "http://h.com/", "h.com", "/"},
        ParseCase{"http://h.com:0080/", "http://h.com/", "h.com", "/"},
        ParseCase{"http://h.com:+81/", nullptr},
        ParseCase{"http://h.com:8a/", nullptr},
        ParseCase{"http://h.com:1:2/", nullptr},
        ParseCase{"http://h.com:99999999999999999999/", nullptr},
        // User information ends at the first "@"; a password may hold colons.
        ParseCase{"http://u:p:q@h.com/", "http://u:p:q@h.com/", "h.com", "/"},
        ParseCase{"http://a@b@h.com/", nullptr},
        ParseCase{"http://u@/", nullptr},
        ParseCase{"http://h$.com/", nullptr},
        ParseCase{"http://h%2e.com/", nullptr},
        ParseCase{"http://h.com;x/", nullptr},
        ParseCase{"http://[::1]x/", nullptr},
        ParseCase{"http://[::1/", nullptr},
        ParseCase{"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", "/"},
        ParseCase{"http://h.com/a/./b/../../c/.", "http://h.com/c/", "h.com", "/c/"},
        ParseCase{"http://h.com/..", "http://h.com/", "h.com", "/"},
        ParseCase{"trov:///x", nullptr},
        ParseCase{"file://LocalHost/tmp/a", "file:///tmp/a", "", "/tmp/a"},
        ParseCase{"file://server/share/a", nullptr}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.input); });

TEST(UrlParse, ReportsTheReason)
{
    auto url = Url::parse("index.html");
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().message, "relative URL without a base");
}

// Expected parts for one input. port is empty when absent or equal to the default, port_or_default
// is 0 for schemes without one, and an empty query differs from no query.
struct PartsCase {
    const char* input;
    const char* scheme;
    std::optional<uint16_t> port;
    uint16_t port_or_default;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool credentials;
    const char* origin;
};

class UrlParts : public ::testing::TestWithParam<PartsCase> { };

TEST_P(UrlParts, ExposesTheParts)
{
    const PartsCase& c = GetParam();
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->port_or_default(), c.port_or_default);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->has_credentials(), c.credentials);
    EXPECT_EQ(url->origin(), c.origin);
}

// An opaque scheme gives origin "null"; a blob URL takes its origin from the URL it wraps, port
// included.
INSTANTIATE_TEST_SUITE_P(Table, UrlParts,
    ::testing::Values(PartsCase{"http://h.com/", "http", std::nullopt, 80, std::nullopt, std::nullopt, false, "http://h.com"},
        PartsCase{"HTTPS://H.com:443/?", "https", std::nullopt, 443, "", std::nullopt, false, "https://h.com"},
        PartsCase{"https://h.com:8443/p?a=1#top", "https", 8443, 8443, "a=1", "top", false, "https://h.com:8443"},
        PartsCase{"http://u@h.com/", "http", std::nullopt, 80, std::nullopt, std::nullopt, true, "http://h.com"},
        PartsCase{"http://:secret@h.com/", "http", std::nullopt, 80, std::nullopt, std::nullopt, true, "http://h.com"},
        PartsCase{"trov://localhost/index.html", "trov", std::nullopt, 0, std::nullopt, std::nullopt, false, "null"},
        PartsCase{"about:blank#x", "about", std::nullopt, 0, std::nullopt, "x", false, "null"},
        PartsCase{"blob:https://a.com:4/uuid", "blob", std::nullopt, 0, std::nullopt, std::nullopt, false, "https://a.com:4"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.input); });

struct ResolveCase {
    const char* base;
    const char* reference;
    // The resolved text, or nullptr when resolution must fail.
    const char* text;
};

class UrlResolve : public ::testing::TestWithParam<ResolveCase> { };

// A failing row streams url->text() only when resolution unexpectedly succeeded, so the
// dereference is then valid.
TEST_P(UrlResolve, ResolvesLikeABrowser)
{
    const ResolveCase& c = GetParam();
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base.ok()) << base.error().message;
    auto url = base->resolve(c.reference);
    if (!c.text) {
        EXPECT_FALSE(url.ok()) << url->text();
        return;
    }
    ASSERT_TRUE(url.ok()) << c.reference << ": " << url.error().message;
    EXPECT_EQ(url->text(), c.text);
}

// An empty reference keeps the query but drops the fragment. Extra ".." segments stop at the root.
// "http:x" with the base's scheme is read as relative, and backslashes act as slashes. An
// about:blank base takes only a fragment.
INSTANTIATE_TEST_SUITE_P(Table, UrlResolve,
    ::testing::Values(ResolveCase{"http://h.com/a/b/c?z#w", "/x/y", "http://h.com/x/y"},
        ResolveCase{"http://h.com/a/b/c?z#w", "d", "http://h.com/a/b/d"},
        ResolveCase{"http://h.com/a/b/c?z#w", "../d", "http://h.com/a/d"},
        ResolveCase{"http://h.com/a/b/c?z#w", "../../../../d", "http://h.com/d"},
        ResolveCase{"http://h.com/a/b/c?z#w", "?q=1", "http://h.com/a/b/c?q=1"},
        ResolveCase{"http://h.com/a/b/c?z#w", "#frag", "http://h.com/a/b/c?z#frag"},
        ResolveCase{"http://h.com/a/b/c?z#w", "", "http://h.com/a/b/c?z"},
        ResolveCase{"http://h.com/a/b/c?z#w", "//other.com/q", "http://other.com/q"},
        ResolveCase{"https://h.com/a", "https://abs.com", "https://abs.com/"},
        ResolveCase{"https://h.com/a", "ftp://f.com/x", "ftp://f.com/x"},
        ResolveCase{"http://h.com/a/b", "http:x", "http://h.com/a/x"},
        ResolveCase{"http://h.com/a/b", "\\x\\y", "http://h.com/x/y"},
        ResolveCase{"http://h.com/a/b", " new file.pdf\n", "http://h.com/a/new%20file.pdf"},
        ResolveCase{"http://u:p@h.com:81/a", "b", "http://u:p@h.com:81/b"},
        ResolveCase{"trov://localhost/a/b", "c", "trov://localhost/a/c"},
        ResolveCase{"about:blank", "#x", "about:blank#x"},
        ResolveCase{"about:blank", "x", nullptr},
        ResolveCase{"http://h.com/", "http://", nullptr}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.reference); });

// Port 443 matches https's default, so a and b share an origin. about:blank has an opaque origin,
// which is not even the same as itself.
TEST(UrlOrigin, ComparesSchemeHostAndPort)
{
    auto a = Url::parse("https://h.com/x");
    auto b = Url::parse("https://H.com:443/y?z");
    auto c = Url::parse("http://h.com/x");
    auto d = Url::parse("https://h.com:444/x");
    auto blank = Url::parse("about:blank");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok() && blank.ok());
    EXPECT_TRUE(a->same_origin(*b));
    EXPECT_FALSE(a->same_origin(*c));
    EXPECT_FALSE(a->same_origin(*d));
    EXPECT_FALSE(blank->same_origin(*blank));
}

TEST(UrlOrigin, DropsCredentialsAndFragment)
{
    auto url = Url::parse("https://user:pw@h.com/p?q#frag");
    ASSERT_TRUE(url.ok());
    Url clean = url->without_credentials_and_fragment();
    EXPECT_EQ(clean.text(), "https://h.com/p?q");
    EXPECT_FALSE(clean.has_credentials());
}

} // namespace
} // namespace trov
