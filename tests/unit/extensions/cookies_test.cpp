/*
 * Unit tests for the cookie helpers and the cookies extension API. The plain tests call
 * cookie_sent_to, cookie_to_set, cookie_json and cookie_changes directly, one table row per case.
 * The CookiesApi fixture installs three extensions with different permissions and drives cookies.*
 * calls through ask(). It seeds and inspects the fake store that the layer's controller holds.
 * Failing rows print their inputs, so the broken case can be told from the others.
 */
#include "api_fixture.h"
#include "app/extensions/cookies.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using namespace trov::extensions;

namespace {

// Builds a store cookie from its parts. Path defaults to "/", secure to false and expiry to a
// session cookie, so most rows give only name, value and domain.
shell::Cookie cookie(const std::string& name, const std::string& value, const std::string& domain, const std::string& path = "/",
    bool secure = false, shell::CookieExpiry expiry = shell::CookieSession{})
{
    shell::Cookie made;
    made.name = name;
    made.value = value;
    made.domain = domain;
    made.path = path;
    made.secure = secure;
    made.expiry = expiry;
    return made;
}

TEST(Cookies, CookiesGoWhereTheStoreSendsThem)
{
    struct Case {
        shell::Cookie cookie;
        const char* url;
        bool sent;
    };
    const Case cases[] = {
        {cookie("a", "1", "www.example.com"), "https://www.example.com/x", true},
        {cookie("a", "1", "www.example.com"), "https://sub.www.example.com/x", false},
        {cookie("a", "1", "example.com"), "https://www.example.com/", false},
        {cookie("a", "1", ".example.com"), "https://www.example.com/", true},
        {cookie("a", "1", ".example.com"), "https://example.com/", true},
        {cookie("a", "1", ".example.com"), "https://badexample.com/", false},
        {cookie("a", "1", "example.com", "/docs"), "https://example.com/docs", true},
        {cookie("a", "1", "example.com", "/docs"), "https://example.com/docs/a", true},
        {cookie("a", "1", "example.com", "/docs"), "https://example.com/docsearch", false},
        {cookie("a", "1", "example.com", "/", true), "http://example.com/", false},
        {cookie("a", "1", "example.com", "/", true), "https://example.com/", true},
    };
    // Every URL in the table is well formed, so the parsed result is dereferenced without a check.
    for (const auto& [each, url, sent] : cases)
        EXPECT_EQ(cookie_sent_to(each, *Url::parse(url)), sent) << each.domain.value_or("") << each.path.value_or("") << " to " << url;
}

// Rows with a null expectation must fail with the uniform message that quotes the cookie's name.
// The other rows must come back in the browsers' JSON form from cookie_json with store id "0".
TEST(Cookies, SetMakesTheCookieBrowsersMakeOrFails)
{
    struct Case {
        nlohmann::json details;
        // The cookie in the browsers' form; null when setting fails.
        nlohmann::json made;
    };
    // Row one has no domain, so the cookie is host-only on the URL's host; its path is the
    // directory of "/docs/page", which is "/docs"; with no expirationDate it is a session cookie.
    // Row two's domain is lowercased and given a leading dot, the missing value becomes "", and
    // 1900000000.75 comes back as 1900000000. The failing rows cover a foreign domain, secure over
    // http, no_restriction without secure, broken __Host- and __Secure- prefixes, a ';' in the
    // name, a newline in the value, and no name.
    const Case cases[] = {
        {{{"url", "https://www.example.com/docs/page"}, {"name", "n"}, {"value", "v"}},
            {{"name", "n"}, {"value", "v"}, {"domain", "www.example.com"}, {"hostOnly", true}, {"path", "/docs"}, {"secure", false},
                {"httpOnly", false}, {"sameSite", "unspecified"}, {"session", true}, {"storeId", "0"}}},
        {{{"url", "https://www.Example.com/"}, {"name", "n"}, {"domain", "EXAMPLE.com"}, {"path", "/a"}, {"secure", true}, {"httpOnly", true},
             {"sameSite", "no_restriction"}, {"expirationDate", 1900000000.75}},
            {{"name", "n"}, {"value", ""}, {"domain", ".example.com"}, {"hostOnly", false}, {"path", "/a"}, {"secure", true}, {"httpOnly", true},
                {"sameSite", "no_restriction"}, {"session", false}, {"expirationDate", 1900000000}, {"storeId", "0"}}},
        {{{"url", "https://www.example.com/"}, {"name", "n"}, {"domain", "other.com"}}, nullptr},
        {{{"url", "http://www.example.com/"}, {"name", "n"}, {"secure", true}}, nullptr},
        {{{"url", "https://www.example.com/"}, {"name", "n"}, {"sameSite", "no_restriction"}}, nullptr},
        {{{"url", "https://www.example.com/"}, {"name", "__Host-n"}, {"secure", true}, {"domain", "example.com"}}, nullptr},
        {{{"url", "https://www.example.com/"}, {"name", "__Secure-n"}}, nullptr},
        {{{"url", "https://www.example.com/"}, {"name", "a;b"}}, nullptr},
        {{{"url", "https://www.example.com/"}, {"name", "a"}, {"value", "x\ny"}}, nullptr},
        {{{"url", "https://www.example.com/"}}, nullptr},
    };
    for (const auto& [details, made] : cases) {
        auto set = cookie_to_set(details);
        if (made.is_null()) {
            ASSERT_FALSE(set.ok()) << details.dump();
            // The last row has no name, so its expected message quotes an empty name.
            EXPECT_EQ(set.error().message, "Failed to parse or set cookie named \"" + details.value("name", std::string()) + "\".");
        } else {
            ASSERT_TRUE(set.ok()) << details.dump();
            EXPECT_EQ(cookie_json(*set, "0"), made) << details.dump();
        }
    }
}

// Removals are expected before additions. The "kept" cookie at "/" is in both lists and yields
// nothing.
TEST(Cookies, ChangesAreToldAsBrowsersTellThem)
{
    const int64_t now = 1800000000;
    // Its expiry lies 5 seconds before now, so its removal has cause "expired" rather than
    // "explicit".
    auto stale = cookie("old", "1", "example.com", "/", false, int64_t(now - 5));
    auto kept = cookie("kept", "1", "example.com");
    auto before = std::vector{stale, kept, cookie("gone", "1", "example.com"), cookie("value", "1", "example.com")};
    auto after = std::vector{kept, cookie("value", "2", "example.com"), cookie("new", "1", "example.com"),
        // Another path is another cookie.
        cookie("kept", "1", "example.com", "/x")};
    std::vector<std::tuple<bool, std::string, std::string, std::string>> told;
    for (const auto& change : cookie_changes(before, after, now))
        told.emplace_back(change.removed, change.cookie.name, change.cookie.value, change.cause);
    // "value" changes from 1 to 2 with the same name, domain and path, so it is told as a removal
    // with cause "overwrite" and then an addition. "gone" has no successor and is an explicit
    // removal.
    EXPECT_EQ(told, (std::vector<std::tuple<bool, std::string, std::string, std::string>>{
                        {true, "gone", "1", "explicit"},
                        {true, "old", "1", "expired"},
                        {true, "value", "1", "overwrite"},
                        {false, "value", "2", "explicit"},
                        {false, "kept", "1", "explicit"},
                        {false, "new", "1", "explicit"},
                    }));
}

// jar may use cookies on *.example.com. nohost has the cookies permission but no host permission.
// plain lacks the cookies permission altogether.
class CookiesApi : public ApiFixture {
protected:
    CookiesApi()
    {
        add("jar", {{"permissions", {"cookies"}}, {"host_permissions", {"*://*.example.com/*"}}});
        add("nohost", {{"permissions", {"cookies"}}});
        add("plain", {{"permissions", {"storage"}}});
    }
    // The fake jar lives on the layer's controller, so tests can seed it with put() and read it
    // directly instead of going through the API.
    FakeCookieJar& store() { return layer.controller->cookie_store; }
};

// Schema failures carry the "Error in invocation" prefix held in get and set. Checks past the
// schema (URL parse, host permission, store id, cookie parse) give bare messages. plain gets a
// permission message, and a content script gets a message of its own.
TEST_F(CookiesApi, BadCallsAndCallsWithoutPermissionGetTheUsualErrors)
{
    const std::string get = "Error in invocation of cookies.get(object details, optional function callback): ";
    const std::string set = "Error in invocation of cookies.set(object details, optional function callback): ";
    struct Case {
        const char* extension;
        const char* method;
        nlohmann::json args;
        std::string error;
    };
    const Case cases[] = {
        {"jar", "cookies.get", nlohmann::json::array(), get + "No matching signature."},
        {"jar", "cookies.get", {{{"url", "https://www.example.com/"}}}, get + "Error at parameter 'details': Missing required property 'name'."},
        {"jar", "cookies.get", {{{"url", 5}, {"name", "a"}}},
            get + "Error at parameter 'details': Error at property 'url': Invalid type: expected string, found integer."},
        {"jar", "cookies.get", {{{"url", "https://www.example.com/"}, {"name", "a"}}, 3}, get + "No matching signature."},
        {"jar", "cookies.get", {{{"url", "not a url"}, {"name", "a"}}}, "Invalid url: \"not a url\"."},
        {"jar", "cookies.get", {{{"url", "https://other.org/"}, {"name", "a"}}}, "No host permissions for cookies at url: \"https://other.org/\"."},
        {"nohost", "cookies.get", {{{"url", "https://www.example.com/"}, {"name", "a"}}},
            "No host permissions for cookies at url: \"https://www.example.com/\"."},
        {"jar", "cookies.get", {{{"url", "https://www.example.com/"}, {"name", "a"}, {"storeId", "7"}}}, "Invalid cookie store id: \"7\"."},
        {"jar", "cookies.set", {{{"url", "https://www.example.com/"}, {"name", "a"}, {"sameSite", "none"}}},
            set + "Error at parameter 'details': Error at property 'sameSite': Value must be one of lax, no_restriction, strict, unspecified."},
        {"jar", "cookies.set", {{{"url", "https://www.example.com/"}, {"colour", "red"}}}, set + "Error at parameter 'details': Unexpected property: 'colour'."},
        {"jar", "cookies.set", {{{"url", "https://www.example.com/"}, {"name", "a;b"}}}, "Failed to parse or set cookie named \"a;b\"."},
        {"jar", "cookies.getAll", nlohmann::json::array(),
            "Error in invocation of cookies.getAll(object details, optional function callback): No matching signature."},
        {"jar", "cookies.remove", {{{"url", "https://other.org/"}, {"name", "a"}}}, "No host permissions for cookies at url: \"https://other.org/\"."},
        {"plain", "cookies.getAll", {nlohmann::json::object()}, "cookies.getAll requires the \"cookies\" permission"},
    };
    run([&](shell::App&, Host&) {
        for (const auto& [extension, method, args, error] : cases)
            EXPECT_EQ(ask(extension, method, args), "error:" + error) << extension << " " << method << " " << args.dump();
        EXPECT_EQ(ask(content("jar"), "cookies.getAll", {nlohmann::json::object()}), "error:cookies.getAll is not available to content scripts");
        // None of the failing calls may have stored anything.
        EXPECT_TRUE(store().cookies.empty());
    });
}

TEST_F(CookiesApi, AnExtensionReadsAndWritesTheCookiesOfItsHostsOnly)
{
    run([&](shell::App&, Host&) {
        // other.org is outside jar's host permission, so "theirs" must not appear in jar's
        // answers.
        store().put(cookie("theirs", "1", "other.org"));
        store().put(cookie("site", "1", ".example.com"));
        store().put(cookie("deep", "2", "www.example.com", "/docs"));
        // The answer shows the path taken from the directory of "/docs/x" and the defaults filled
        // in for the fields not given.
        EXPECT_EQ(ask("jar", "cookies.set", {{{"url", "https://www.example.com/docs/x"}, {"name", "mine"}, {"value", "3"}}}),
            R"(ok:{"domain":"www.example.com","hostOnly":true,"httpOnly":false,"name":"mine","path":"/docs","sameSite":"unspecified","secure":false,"session":true,"storeId":"0","value":"3"})");
        // Reduces a getAll answer to its comma-joined cookie names, or passes an error answer
        // through unchanged.
        auto names = [&](const nlohmann::json& details) {
            std::string answer = ask("jar", "cookies.getAll", {details});
            if (!answer.starts_with("ok:"))
                return answer;
            std::string list;
            for (const auto& each : nlohmann::json::parse(answer.substr(3)))
                list += (list.empty() ? "" : ",") + each["name"].get<std::string>();
            return list;
        };
        // Longest path first; the cookie of a host without permission is not there.
        EXPECT_EQ(names(nlohmann::json::object()), "deep,mine,site");
        // At "/" the two "/docs" cookies do not path-match, which leaves only the domain cookie.
        EXPECT_EQ(names({{"url", "https://www.example.com/"}}), "site");
        EXPECT_EQ(names({{"url", "https://www.example.com/docs/a"}}), "deep,mine,site");
        EXPECT_EQ(names({{"domain", "www.example.com"}}), "deep,mine");
        EXPECT_EQ(names({{"name", "site"}, {"session", true}}), "site");
        EXPECT_EQ(names({{"url", "https://other.org/"}}), "");
        // With no host permissions getAll is not an error; it finds nothing.
        EXPECT_EQ(ask("nohost", "cookies.getAll", {nlohmann::json::object()}), "ok:[]");

        EXPECT_EQ(nlohmann::json::parse(ask("jar", "cookies.get", {{{"url", "https://www.example.com/docs/"}, {"name", "deep"}}}).substr(3))["value"], "2");
        // get applies the path rule too: "deep" lives under "/docs", so asking at "/" gives null.
        EXPECT_EQ(ask("jar", "cookies.get", {{{"url", "https://www.example.com/"}, {"name", "deep"}}}), "ok:null");
        EXPECT_EQ(ask("jar", "cookies.remove", {{{"url", "https://www.example.com/docs/x"}, {"name", "mine"}}}),
            R"(ok:{"name":"mine","storeId":"0","url":"https://www.example.com/docs/x"})");
        EXPECT_EQ(names(nlohmann::json::object()), "deep,site");
        EXPECT_EQ(ask("jar", "cookies.getAllCookieStores"), R"(ok:[{"id":"0","tabIds":[1]}])");

        // Makes the fake store reject the next write. The API reports this with the same message
        // as a parse failure.
        store().refuse = true;
        EXPECT_EQ(ask("jar", "cookies.set", {{{"url", "https://www.example.com/"}, {"name", "refused"}}}),
            "error:Failed to parse or set cookie named \"refused\".");
    });
}

TEST_F(CookiesApi, ChangesReachTheExtensionsThatMaySeeTheCookie)
{
    run([&](shell::App&, Host& h) {
        EventListener jar(h, page("jar"));
        EventListener nohost(h, page("nohost"));
        // Drops any events heard before the puts, so only the changes below are counted.
        jar.take();
        nohost.take();
        store().put(cookie("a", "1", "www.example.com"));
        // A second "a" with the same domain and path replaces the first, which is told as a
        // removal with cause "overwrite".
        store().put(cookie("a", "2", "www.example.com"));
        // jar has no permission for other.org, so this put sends jar no event.
        store().put(cookie("theirs", "1", "other.org"));
        EXPECT_EQ(ask("jar", "cookies.remove", {{{"url", "https://www.example.com/"}, {"name", "a"}}}),
            R"(ok:{"name":"a","storeId":"0","url":"https://www.example.com/"})");
        std::vector<std::string> told;
        for (const auto& event : jar.take()) {
            ASSERT_EQ(event["name"], "cookies.onChanged");
            const auto& info = event["args"][0];
            told.push_back(std::string(info["removed"] ? "removed " : "added ") + info["cookie"]["name"].get<std::string>() + "="
                + info["cookie"]["value"].get<std::string>() + " " + info["cause"].get<std::string>());
        }
        EXPECT_EQ(told, (std::vector<std::string>{"added a=1 explicit", "removed a=1 overwrite", "added a=2 explicit", "removed a=2 explicit"}));
        // nohost has the cookies permission but no host permission for example.com, so none of
        // these changes reach it.
        EXPECT_TRUE(nohost.take().empty());
    });
}

} // namespace
