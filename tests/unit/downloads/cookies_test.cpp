/*
 * Tests how cookies are picked and joined into a Cookie header. cookie_matches_ip_host decides
 * whether a stored cookie applies to an IP-address URL at a given time, and
 * cookie_header_for_ip_host filters a full list with it, then orders longest path first.
 * cookie_header_for_url takes a CookieSource: for an address it filters the store's full list, and
 * for a host name it uses the store's per-URL list in its given order. A missing time, a store
 * that returns nothing, or a value unfit for a header gives no header at all.
 */
#include "app/downloads/cookies.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

// Fixed current time in seconds, so the expiry cases compare against a known value.
constexpr int64_t now = 1'700'000'000;

Cookie make_cookie(std::string name, std::optional<std::string> domain, std::optional<std::string> path = std::nullopt)
{
    Cookie cookie;
    cookie.name = std::move(name);
    // Each value is "v", so headers read name=v.
    cookie.value = "v";
    cookie.domain = std::move(domain);
    cookie.path = std::move(path);
    return cookie;
}

struct MatchCase {
    const char* description;
    Cookie cookie;
    const char* target;
    bool matches;
};

class CookieIpHost : public ::testing::TestWithParam<MatchCase> { };

TEST_P(CookieIpHost, MatchesLikeABrowser)
{
    const MatchCase& c = GetParam();
    auto target = Url::parse(c.target);
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(cookie_matches_ip_host(c.cookie, *target, now), c.matches) << c.description;
}

Cookie secure(Cookie cookie)
{
    cookie.secure = true;
    return cookie;
}

Cookie expiring(Cookie cookie, CookieExpiry expiry)
{
    cookie.expiry = expiry;
    return cookie;
}

// A leading dot on the domain is accepted. Path /a matches /a and /a/b but not /ab, and a missing
// or relative path acts as /. Expiry must be later than now, so now - 1, now itself and 0 all fail
// while a session cookie passes. IPv6 is compared as an address, so the spelled-out form matches
// [::1], but an IPv4-mapped address does not match plain IPv4.
INSTANTIATE_TEST_SUITE_P(Table, CookieIpHost,
    ::testing::Values(MatchCase {"path prefix", make_cookie("a", ".127.0.0.1", "/a"), "http://127.0.0.1/a/b", true},
        MatchCase {"path equal", make_cookie("a", ".127.0.0.1", "/a"), "http://127.0.0.1/a", true},
        MatchCase {"path not on a boundary", make_cookie("a", ".127.0.0.1", "/a"), "http://127.0.0.1/ab", false},
        MatchCase {"cookie path ending in slash", make_cookie("a", "127.0.0.1", "/a/"), "http://127.0.0.1/a/b", true},
        MatchCase {"no path is /", make_cookie("a", "127.0.0.1"), "http://127.0.0.1/x/y", true},
        MatchCase {"relative path is /", make_cookie("a", "127.0.0.1", "a"), "http://127.0.0.1/x", true},
        MatchCase {"other address", make_cookie("a", "127.0.0.2"), "http://127.0.0.1/", false},
        MatchCase {"no domain", make_cookie("a", std::nullopt), "http://127.0.0.1/", false},
        MatchCase {"host name domain", make_cookie("a", "localhost"), "http://127.0.0.1/", false},
        MatchCase {"ipv6 in brackets", make_cookie("a", "[::1]"), "http://[::1]:8080/", true},
        MatchCase {"ipv6 spelled out", make_cookie("a", "0:0:0:0:0:0:0:1"), "http://[::1]/", true},
        MatchCase {"families differ", make_cookie("a", "::ffff:127.0.0.1"), "http://127.0.0.1/", false},
        MatchCase {"secure over http", secure(make_cookie("a", "127.0.0.1")), "http://127.0.0.1/", false},
        MatchCase {"secure over https", secure(make_cookie("a", "127.0.0.1")), "https://127.0.0.1/", true},
        MatchCase {"expired", expiring(make_cookie("a", "127.0.0.1"), int64_t(now - 1)), "http://127.0.0.1/", false},
        MatchCase {"expires now", expiring(make_cookie("a", "127.0.0.1"), int64_t(now)), "http://127.0.0.1/", false},
        MatchCase {"expires at zero", expiring(make_cookie("a", "127.0.0.1"), int64_t(0)), "http://127.0.0.1/", false},
        MatchCase {"expires later", expiring(make_cookie("a", "127.0.0.1"), int64_t(now + 1)), "http://127.0.0.1/", true},
        MatchCase {"session", expiring(make_cookie("a", "127.0.0.1"), CookieSession {}), "http://127.0.0.1/", true}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

TEST(CookieHeader, LongestPathFirstAndStable)
{
    auto target = Url::parse("http://127.0.0.1/a/b/c");
    ASSERT_TRUE(target.ok());
    // Path-length keys are deep 4, mid 2, and root, none1 and none2 1 each; the ties keep their
    // input order and other is dropped for its address.
    std::vector<Cookie> all = {
        make_cookie("root", "127.0.0.1", "/"),
        make_cookie("deep", "127.0.0.1", "/a/b"),
        make_cookie("none1", "127.0.0.1"),
        make_cookie("other", "10.0.0.1", "/a/b/c"),
        make_cookie("none2", "127.0.0.1"),
        make_cookie("mid", "127.0.0.1", "/a"),
    };
    // A distinct value shows which cookie each pair came from.
    all[1].value = "1";
    EXPECT_EQ(cookie_header_for_ip_host(all, *target, now), "deep=1; mid=v; root=v; none1=v; none2=v");
    // No current time gives no header, and neither does an empty list.
    EXPECT_EQ(cookie_header_for_ip_host(all, *target, std::nullopt), std::nullopt);
    EXPECT_EQ(cookie_header_for_ip_host({}, *target, now), std::nullopt);
}

TEST(CookieHeader, RefusesAnInvalidHeaderValue)
{
    Cookie cookie = make_cookie("a", "127.0.0.1");
    // A CR LF in any value rejects the whole header rather than one cookie; duplicate names are
    // kept.
    cookie.value = "x\r\nInjected: 1";
    EXPECT_EQ(cookie_header_from_list({cookie}), std::nullopt);
    cookie.value = "x";
    EXPECT_EQ(cookie_header_from_list({cookie, cookie}), "a=x; a=x");
}

class FakeCookieStore : public CookieSource {
public:
    // Returned by all_cookies; nullopt stands for a store that could not be read.
    std::optional<std::vector<Cookie>> all;
    std::optional<std::vector<Cookie>> for_url;
    // Text of each URL passed to cookies_for_url, in call order.
    std::vector<std::string> asked;

    std::optional<std::vector<Cookie>> all_cookies() override { return all; }
    std::optional<std::vector<Cookie>> cookies_for_url(const Url& url) override
    {
        asked.push_back(url.text());
        return for_url;
    }
};

TEST(CookieHeader, HostNamesUseTheStoresMatching)
{
    FakeCookieStore store;
    // These cookies have no domain and a is the longer path, yet the header keeps the store's
    // order b then a.
    store.for_url = std::vector {make_cookie("b", std::nullopt), make_cookie("a", std::nullopt, "/long/path")};
    store.all = std::vector {make_cookie("ignored", "127.0.0.1")};
    auto named = Url::parse("https://example.com/x");
    ASSERT_TRUE(named.ok());
    // The store's order is kept for host names.
    EXPECT_EQ(cookie_header_for_url(store, *named, now), "b=v; a=v");
    EXPECT_EQ(store.asked, std::vector<std::string> {"https://example.com/x"});

    auto address = Url::parse("http://127.0.0.1/");
    ASSERT_TRUE(address.ok());
    EXPECT_EQ(cookie_header_for_url(store, *address, now), "ignored=v");
    EXPECT_EQ(cookie_header_for_url(store, *address, std::nullopt), std::nullopt);

    // With both lists reset, neither kind of host gets a header.
    store.all.reset();
    store.for_url.reset();
    EXPECT_EQ(cookie_header_for_url(store, *address, now), std::nullopt);
    EXPECT_EQ(cookie_header_for_url(store, *named, now), std::nullopt);
}

TEST(CookieHeader, SortKeyIsTheStoredPathLength)
{
    // A missing path counts as /, which has length 1.
    EXPECT_EQ(cookie_path_len_key(make_cookie("a", std::nullopt)), 1u);
    EXPECT_EQ(cookie_path_len_key(make_cookie("a", std::nullopt, "/a/b")), 4u);
    EXPECT_TRUE(cookie_path_order(make_cookie("a", std::nullopt, "/a/b"), make_cookie("b", std::nullopt, "/")));
    // Equal keys compare false both ways, so sorting keeps input order.
    EXPECT_FALSE(cookie_path_order(make_cookie("a", std::nullopt, "/"), make_cookie("b", std::nullopt)));
    EXPECT_EQ(cookie_pair(make_cookie("name", std::nullopt)), "name=v");
}

} // namespace
} // namespace trov
