#include "extension_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

const char* const vivid_world = "trov-extension-vivid";

void serve_pages(HttpServer& server)
{
    // No style sheet of its own: the extension's sheet must apply all the same.
    server.on("/page.html", {200, "OK", {{"Content-Type", "text/html"}},
                                "<!doctype html><title>Page</title><p class=vivid-target id=target>text</p><iframe src=/frame.html></iframe>"});
    server.on("/frame.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>frame</p>"});
    server.on("/excluded.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Excluded</title><p>none</p>"});
}

TEST(Extensions, ContentScriptsRunInOrderInFramesAndTalkToTheBackground)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid", "classic"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/page.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            // Both files share the world's global scope, in manifest order, at document start.
            EXPECT_EQ(run_in_world(view, vivid_world, "globalThis.vividOrder.join(',')"), "\"first,second:loading\"");
            // The page itself sees none of it.
            EXPECT_EQ(run_script(view, "typeof window.vividOrder + typeof window.chrome"), "\"undefinedundefined\"");
            EXPECT_EQ(run_script(view, "getComputedStyle(document.getElementById('target')).color"), "\"rgb(1, 2, 3)\"");
            // All frames: the subframe ran the scripts too.
            EXPECT_TRUE(wait_until([&] {
                return run_script(view, "frames[0].document.documentElement.getAttribute('data-vivid')") == "\"first,second:loading\"";
            }));
            // The background answered the content script's message, with the sender's tab.
            std::optional<std::string> answer;
            EXPECT_TRUE(wait_until([&] {
                answer = run_in_world(view, vivid_world, "globalThis.vividAnswer ? JSON.stringify(globalThis.vividAnswer) : ''");
                return answer && *answer != "\"\"";
            })) << answer.value_or("none");
            auto parsed = nlohmann::json::parse(nlohmann::json::parse(*answer).get<std::string>());
            ASSERT_TRUE(parsed.is_object()) << *answer;
            EXPECT_EQ(parsed["echo"], "/page.html");
            EXPECT_EQ(parsed["tab"], 1);
            EXPECT_EQ(parsed["frame"], 0);

            // The version 2 extension runs its script in the top frame only, once parsed.
            const std::string classic_world = "trov-extension-classic";
            EXPECT_EQ(run_in_world(view, classic_world, "classicState + ' ' + classicFrames"), "\"interactive top\"");
            EXPECT_TRUE(wait_until([&] { return run_in_world(view, classic_world, "String(window.classicCount)") == "\"1\""; }));

            // An excluded page gets no content script of that entry.
            webkit_web_view_load_uri(view, server.url("/excluded.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/excluded.html")));
            EXPECT_EQ(run_in_world(view, vivid_world, "typeof globalThis.vividOrder"), "\"undefined\"");
            EXPECT_TRUE(wait_until([&] { return run_in_world(view, classic_world, "String(window.classicCount)") == "\"2\""; }));
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
