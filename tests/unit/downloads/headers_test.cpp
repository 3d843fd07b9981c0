/*
 * Tests the pure parts of a download request. It checks which page URL can be trusted as the
 * referrer and which request headers are built, in what order. It also checks how a status and a
 * Location header decide whether a redirect is followed, and how a status line's text is formed.
 * Each test runs one table of cases through one function.
 */
#include "app/downloads/headers.h"
#include "app/downloads/http_client.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

Url url(const char* text)
{
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    // A parse failure is recorded, but the test goes on with a fixed fallback URL so the call
    // still gets an argument.
    return parsed.value_or(*Url::parse("http://invalid.test/"));
}

struct TrustCase {
    std::optional<std::string> page;
    std::optional<std::string> window;
    std::optional<std::string> trusted;
};

class DownloadTrustedPage : public ::testing::TestWithParam<TrustCase> { };

TEST_P(DownloadTrustedPage, BelievesOnlyTheWindowsOrigin)
{
    const TrustCase& c = GetParam();
    std::optional<Url> window;
    if (c.window)
        window = url(c.window->c_str());
    EXPECT_EQ(trusted_page_url(c.page, window), c.trusted);
}

// The page is believed only when its scheme, host and port match the window's. It comes back
// normalized: scheme and host lower-cased, the default port dropped, and path, query and fragment
// kept. In both trov: cases nothing is trusted, and a missing page or window gives nothing.
INSTANTIATE_TEST_SUITE_P(Table, DownloadTrustedPage,
    ::testing::Values(TrustCase {"https://a.com/page?x#f", "https://a.com/other", "https://a.com/page?x#f"},
        TrustCase {"HTTPS://A.com:443/page", "https://a.com/", "https://a.com/page"},
        TrustCase {"https://a.com/page", "https://b.com/", std::nullopt},
        TrustCase {"https://a.com/page", "http://a.com/", std::nullopt},
        TrustCase {"https://a.com:8443/page", "https://a.com/", std::nullopt},
        TrustCase {"https://a.com/page", "trov://localhost/index.html", std::nullopt},
        TrustCase {"trov://localhost/index.html", "trov://localhost/index.html", std::nullopt},
        TrustCase {"not a url", "https://a.com/", std::nullopt},
        TrustCase {std::nullopt, "https://a.com/", std::nullopt},
        TrustCase {"https://a.com/page", std::nullopt, std::nullopt}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.page.value_or("no page")); });

struct HeaderCase {
    const char* description;
    std::optional<std::string> cookie;
    std::optional<std::string> user_agent;
    std::optional<std::string> referrer;
    const char* target;
    HeaderList expected;
};

class DownloadHeaders : public ::testing::TestWithParam<HeaderCase> { };

TEST_P(DownloadHeaders, BuildsInOrderAndSkipsInvalidValues)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(build_download_headers(c.cookie, c.user_agent, c.referrer, url(c.target)), c.expected) << c.description;
}

// Headers come in the order Cookie, User-Agent, Referer. The referrer loses user info and
// fragment. It keeps path and query on the same origin, shrinks to its origin (port kept) across
// origins or from http to https, and is dropped from https to http or when it is not an http(s)
// URL. A user agent with CR, LF, NUL or DEL is left out, while tab, UTF-8 text and an empty value
// pass.
INSTANTIATE_TEST_SUITE_P(Table, DownloadHeaders,
    ::testing::Values(
        HeaderCase {"all three, same origin", "a=1", "UA/1", "https://u:p@a.com/page?q#frag", "https://a.com/file",
            {{"Cookie", "a=1"}, {"User-Agent", "UA/1"}, {"Referer", "https://a.com/page?q"}}},
        HeaderCase {"cross origin", std::nullopt, std::nullopt, "https://a.com/page?q", "https://b.com/file", {{"Referer", "https://a.com/"}}},
        HeaderCase {"cross origin keeps a port", std::nullopt, std::nullopt, "http://a.com:8080/page", "http://b.com/", {{"Referer", "http://a.com:8080/"}}},
        HeaderCase {"http to https", std::nullopt, std::nullopt, "http://a.com/page", "https://a.com/file", {{"Referer", "http://a.com/"}}},
        HeaderCase {"https to http", std::nullopt, std::nullopt, "https://a.com/page", "http://a.com/file", {}},
        HeaderCase {"referrer not http", std::nullopt, std::nullopt, "trov://localhost/index.html", "https://a.com/", {}},
        HeaderCase {"referrer not a url", std::nullopt, std::nullopt, "page.html", "https://a.com/", {}},
        HeaderCase {"user agent with CR LF", std::nullopt, "UA\r\nX-Injected: 1", std::nullopt, "https://a.com/", {}},
        HeaderCase {"user agent with NUL", std::nullopt, std::string("UA\0x", 4), std::nullopt, "https://a.com/", {}},
        HeaderCase {"user agent with DEL", std::nullopt, "UA\x7F", std::nullopt, "https://a.com/", {}},
        HeaderCase {"user agent with tab and UTF-8", std::nullopt, "UA\t\xC3\xA9", std::nullopt, "https://a.com/", {{"User-Agent", "UA\t\xC3\xA9"}}},
        HeaderCase {"empty user agent", std::nullopt, "", std::nullopt, "https://a.com/", {{"User-Agent", ""}}}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

struct RedirectCase {
    const char* description;
    long status;
    std::optional<std::string> location;
    int hops;
    // The followed URL, "" for a final response, or the error text.
    std::string expected;
    bool error = false;
};

class DownloadRedirect : public ::testing::TestWithParam<RedirectCase> { };

TEST_P(DownloadRedirect, FollowsOnlyRealRedirects)
{
    const RedirectCase& c = GetParam();
    RedirectStep step = next_redirect_step(c.status, c.location, url("http://h.com/a/b?q"), c.hops);
    if (c.error) {
        ASSERT_TRUE(std::holds_alternative<Error>(step)) << c.description;
        EXPECT_EQ(std::get<Error>(step).message, c.expected) << c.description;
    } else if (c.expected.empty()) {
        EXPECT_TRUE(std::holds_alternative<FinalResponse>(step)) << c.description;
    } else {
        ASSERT_TRUE(std::holds_alternative<FollowRedirect>(step)) << c.description;
        EXPECT_EQ(std::get<FollowRedirect>(step).target.text(), c.expected) << c.description;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadRedirect,
    ::testing::Values(RedirectCase {"301 absolute", 301, "https://x.com/f", 0, "https://x.com/f"},
        RedirectCase {"302 relative path", 302, "c", 0, "http://h.com/a/c"},
        RedirectCase {"303 absolute path", 303, "/f?x=1", 0, "http://h.com/f?x=1"},
        RedirectCase {"307 query only", 307, "?z", 0, "http://h.com/a/b?z"},
        RedirectCase {"308 scheme relative", 308, "//y.com/f", 9, "http://y.com/f"},
        RedirectCase {"ftp target is followed, then refused by the loop", 302, "ftp://f.com/x", 0, "ftp://f.com/x"},
        RedirectCase {"300 is final", 300, "/f", 0, ""},
        RedirectCase {"304 is final", 304, "/f", 0, ""},
        RedirectCase {"302 without Location is final", 302, std::nullopt, 0, ""},
        RedirectCase {"200 with Location is final", 200, "/f", 0, ""},
        RedirectCase {"eleventh redirect", 302, "/f", 10, "Download exceeded 10 redirects", true},
        RedirectCase {"eleventh without Location is final", 302, std::nullopt, 10, ""},
        RedirectCase {"Location not ASCII", 302, "/f\xC3\xA9", 0, "Invalid download redirect: Location header is not visible ASCII text", true},
        RedirectCase {"Location not a URL", 302, "http://", 0, "Invalid download redirect: empty host", true}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

struct StatusCase {
    long status;
    std::string sent;
    std::string text;
};

class DownloadStatusText : public ::testing::TestWithParam<StatusCase> { };

TEST_P(DownloadStatusText, UsesTheStandardReason)
{
    EXPECT_EQ(http_status_text(GetParam().status, GetParam().sent), GetParam().text);
}

// A known code uses its standard reason whatever the server sent. An unknown code keeps the
// server's text unless that text is empty or holds a byte such as \x01.
INSTANTIATE_TEST_SUITE_P(Table, DownloadStatusText,
    ::testing::Values(StatusCase {404, "Nope", "404 Not Found"},
        StatusCase {302, "", "302 Found"},
        StatusCase {500, "Internal Server Error", "500 Internal Server Error"},
        StatusCase {599, "Custom Reason", "599 Custom Reason"},
        StatusCase {599, "bad\x01", "599 <unknown status code>"},
        StatusCase {599, "", "599 <unknown status code>"}),
    [](const auto& info) { return trov::cases::name(info.index, std::to_string(info.param.status) + " " + info.param.sent); });

} // namespace
} // namespace trov
