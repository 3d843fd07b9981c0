// The network-facing namespaces of extensions in the engine: declarativeNetRequest rules in the
// engine's content filters, and cookies in the engine's cookie store.

#include "extension_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;
using trov::testing::HttpResponse;

namespace {

// A PNG of one pixel.
const std::string pixel("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
                        "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e\xab\x3f\x00"
                        "\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// A page of images; it reports each image's end once all have ended.
HttpResponse page_of_images(const std::vector<std::string>& sources)
{
    // window.ended is created before any img tag, so every onload or onerror handler has a map to
    // write into.
    std::string body = "<!doctype html><title>Images</title><script>window.ended = {};</script>";
    for (const auto& source : sources)
        body += "<img src=\"" + source + "\" onload=\"ended[this.getAttribute('src')] = 'loaded'\" onerror=\"ended[this.getAttribute('src')] = 'failed'\">";
    return {200, "OK", {{"Content-Type", "text/html"}}, body};
}

// How each image of the page ended, once all have: {"<src>": "loaded" or "failed"}.
nlohmann::json images_ended(WebKitWebView* view, size_t count)
{
    std::optional<std::string> ended;
    wait_until([&] {
        // Until all count images have reported, the script answers an empty string; run_script
        // hands back JSON text, so an unfinished page reads as "\"\"" and keeps the wait going.
        ended = run_script(view, "Object.keys(window.ended || {}).length === " + std::to_string(count) + " ? JSON.stringify(window.ended) : ''");
        return ended && *ended != "\"\"";
    });
    // Two parses: the first unwraps the JSON string that run_script answered, the second reads the
    // map that JSON.stringify put inside it. With no answer the result is null JSON, which equals
    // no expected map.
    return ended ? nlohmann::json::parse(nlohmann::json::parse(*ended).get<std::string>()) : nlohmann::json();
}

// The fixture netblock extension has the "ads" ruleset enabled; its rules are expected to block
// "/ad.png" and "/tracker.png" while a higher priority allow passes "/ad.png?keep", and a dynamic
// rule added later blocks "/dynamic.png" until it is removed.
TEST(ExtensionNet, BlockedImagesNeverReachTheServer)
{
    auto root = isolate_user_folders();
    HttpServer server;
    // Every image is served, so a "failed" image can only come from blocking, never from a missing
    // resource; the "?2" and "?3" variants keep each later page's unblocked image distinct in the
    // server's request log.
    for (const char* path : {"/ad.png", "/ad.png?keep", "/shown.png", "/tracker.png", "/dynamic.png", "/shown.png?2", "/shown.png?3"})
        server.on(path, {200, "OK", {{"Content-Type", "image/png"}}, pixel});
    server.on("/net.html", page_of_images({"/ad.png", "/ad.png?keep", "/shown.png", "/tracker.png"}));
    server.on("/later.html", page_of_images({"/dynamic.png", "/shown.png?2"}));
    server.on("/again.html", page_of_images({"/dynamic.png", "/shown.png?3"}));

    // The first window opens net.html directly, so the rules must already be in force for the very
    // first requests of the program.
    ExtensionPackage extensions(server.url("/net.html"), extensions_folder(root, {"netblock"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/net.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            // The page waited for the extension's rules: its first images already met them. The
            // higher priority allow lets one address through.
            EXPECT_EQ(images_ended(view, 4),
                (nlohmann::json{{"/ad.png", "failed"}, {"/ad.png?keep", "loaded"}, {"/shown.png", "loaded"}, {"/tracker.png", "failed"}}));
            // Checking the server's log shows the blocked requests never left the engine, rather
            // than failing in the page; exactly one request for "/ad.png?keep" shows that
            // requests_for tells query strings apart.
            EXPECT_TRUE(server.requests_for("/ad.png").empty());
            EXPECT_TRUE(server.requests_for("/tracker.png").empty());
            EXPECT_EQ(server.requests_for("/ad.png?keep").size(), 1u);

            // A dynamic rule is in force when its call answers, and goes when it is removed.
            WebKitWebView* background = wait_for_extension_page("webkit-extension://netblock/");
            ASSERT_TRUE(background);
            // updateDynamicRules resolves with no value, hence "ok:undefined"; the rule's id 1 is
            // the one removeRuleIds names further on.
            EXPECT_EQ(settled(background, "chrome.declarativeNetRequest.updateDynamicRules({ addRules: [{ id: 1, action: { type: 'block' },"
                                          " condition: { urlFilter: '/dynamic.png' } }] })"),
                "ok:undefined");
            // A new page is loaded so that the dynamic rule meets fresh requests; "/shown.png?2"
            // on the same page must still load, so only the matching address is refused.
            webkit_web_view_load_uri(view, server.url("/later.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/later.html")));
            EXPECT_EQ(images_ended(view, 2), (nlohmann::json{{"/dynamic.png", "failed"}, {"/shown.png?2", "loaded"}}));
            EXPECT_TRUE(server.requests_for("/dynamic.png").empty());

            EXPECT_EQ(settled(background, "chrome.declarativeNetRequest.updateDynamicRules({ removeRuleIds: [1] })"), "ok:undefined");
            webkit_web_view_load_uri(view, server.url("/again.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/again.html")));
            EXPECT_EQ(images_ended(view, 2), (nlohmann::json{{"/dynamic.png", "loaded"}, {"/shown.png?3", "loaded"}}));
            // The single request is the one from again.html, so none was made while the rule
            // stood.
            EXPECT_EQ(server.requests_for("/dynamic.png").size(), 1u);

            // Only "ads" is enabled, and naming an unknown ruleset rejects, the message arriving
            // behind settled's "error:" prefix.
            EXPECT_EQ(settled(background, "chrome.declarativeNetRequest.getEnabledRulesets()"), R"(ok:["ads"])");
            EXPECT_EQ(settled(background, "chrome.declarativeNetRequest.updateEnabledRulesets({ enableRulesetIds: ['missing'] })"),
                "error:Error: Invalid ruleset id: missing.");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// The fixture cookiejar extension is expected to keep a log of cookie changes in self.changes,
// which the test reads back after the server sets its cookie.
TEST(ExtensionNet, ExtensionsShareTheCookiesOfTheServersTheyMayReach)
{
    auto root = isolate_user_folders();
    HttpServer server;
    const std::string page = "<!doctype html><title>Cookies</title><p>cookies</p>";
    server.on("/start.html", {200, "OK", {{"Content-Type", "text/html"}}, page});
    // HttpOnly keeps the cookie from page scripts, so reading it through chrome.cookies shows the
    // extension reaches the engine's cookie store itself.
    server.on("/serve.html", {200, "OK", {{"Content-Type", "text/html"}, {"Set-Cookie", "served=by-server; Path=/; HttpOnly"}}, page});
    server.on("/check.html", {200, "OK", {{"Content-Type", "text/html"}}, page});

    ExtensionPackage extensions(server.url("/start.html"), extensions_folder(root, {"cookiejar"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/start.html"));
            ASSERT_TRUE(main);
            WebKitWebView* background = wait_for_extension_page("webkit-extension://cookiejar/");
            ASSERT_TRUE(background);
            // The server root as a JSON string literal, pasted as the url argument of each cookies
            // call.
            const std::string site = nlohmann::json(server.url("/")).dump();

            // A cookie the server set, HttpOnly too, is the extension's to read, and it heard of it.
            webkit_web_view_load_uri(main->webview(), server.url("/serve.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/serve.html")));
            EXPECT_EQ(settled(background, "chrome.cookies.get({ url: " + site + ", name: 'served' })"
                                          ".then((c) => c && [c.value, c.httpOnly, c.hostOnly, c.domain, c.path, c.session])"),
                R"(ok:["by-server",true,true,"127.0.0.1","/",true])");
            // The log must hold this one entry only, so the change was heard exactly once; on
            // timeout the failure message prints whatever was heard.
            EXPECT_TRUE(wait_until([&] { return run_script(background, "self.changes.join()") == "\"added served=by-server explicit\""; }))
                << run_script(background, "self.changes.join()").value_or("none");

            // One the extension sets goes to the server with the next request.
            EXPECT_EQ(settled(background, "chrome.cookies.set({ url: " + site + ", name: 'made', value: 'by-extension' }).then((c) => c.value)"),
                R"(ok:"by-extension")");
            webkit_web_view_load_uri(main->webview(), server.url("/check.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/check.html")));
            auto requests = server.requests_for("/check.html");
            // Exactly one request for check.html, so its Cookie header is the one sent right after
            // the extension's set call.
            ASSERT_EQ(requests.size(), 1u);
            std::string sent = requests[0].header("Cookie").value_or("");
            EXPECT_NE(sent.find("made=by-extension"), std::string::npos) << sent;
            EXPECT_NE(sent.find("served=by-server"), std::string::npos) << sent;

            // Removed, it is gone for the page too.
            EXPECT_EQ(settled(background, "chrome.cookies.remove({ url: " + site + ", name: 'served' }).then((d) => d.name)"), R"(ok:"served")");
            EXPECT_EQ(settled(background, "chrome.cookies.getAll({ url: " + site + " }).then((all) => all.map((c) => c.name))"), R"(ok:["made"])");
            // A url outside the extension's host permissions rejects, even for reading.
            EXPECT_EQ(settled(background, "chrome.cookies.get({ url: 'https://example.com/', name: 'x' })"),
                "error:Error: No host permissions for cookies at url: \"https://example.com/\".");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
