// The scripting side of the extension API in the engine: scripts and style sheets that an
// extension puts into the frames of a tab, and the content scripts it registers.

#include "extension_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

// The outer page embeds inner.html in an iframe, giving each test tab two frames to target.
void serve_pages(HttpServer& server)
{
    server.on("/outer.html", {200, "OK", {{"Content-Type", "text/html"}},
                                 "<!doctype html><title>Outer</title><p>outer</p><iframe src=\"/inner.html\"></iframe>"});
    server.on("/inner.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Inner</title><p>inner</p>"});
}

// The fixture scripted extension works on tab 1, the main window's page, targeting frames by id.
TEST(ExtensionScripting, ScriptsReachTheFramesOfATabAndRegisteredScriptsRunOnTheNextLoad)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/outer.html"), extensions_folder(root, {"scripted"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/outer.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            WebKitWebView* background = wait_for_extension_page("webkit-extension://scripted/");
            ASSERT_TRUE(background);
            // Waiting for the iframe to finish loading makes sure allFrames sees both frames; the
            // iframe is same origin, so contentDocument is reachable from the page.
            ASSERT_TRUE(wait_until([&] { return run_script(view, "document.querySelector('iframe').contentDocument.readyState") == "\"complete\""; }));

            // Every frame answers, the top frame first; the iframe's frame id then names it alone.
            const std::string every = settled(background,
                "chrome.scripting.executeScript({ target: { tabId: 1, allFrames: true }, func: (mark) => document.title + mark, args: ['!'] })");
            // settled answers "ok:" followed by JSON, so substr(3) leaves the results array alone.
            ASSERT_TRUE(every.starts_with("ok:")) << every;
            auto results = nlohmann::json::parse(every.substr(3));
            ASSERT_EQ(results.size(), 2u) << every;
            // The top frame is first in the results and has frame id 0; the argument '!' reaches
            // the function through args.
            EXPECT_EQ(results[0], (nlohmann::json{{"frameId", 0}, {"result", "Outer!"}}));
            EXPECT_EQ(results[1]["result"], "Inner!");
            // The inner frame's id is read from the answer rather than assumed, then used to
            // target that frame alone.
            const int64_t inner = results[1]["frameId"].get<int64_t>();
            EXPECT_GT(inner, 0);
            EXPECT_EQ(settled(background, "chrome.scripting.executeScript({ target: { tabId: 1, frameIds: [" + std::to_string(inner)
                                              + "] }, func: () => location.pathname })"),
                "ok:[{\"frameId\":" + std::to_string(inner) + ",\"result\":\"/inner.html\"}]");
            // A file's last value, in the extension's world, where the page's globals are not.
            run_script(view, "window.pageOwn = 1; 0");
            // The result of a file is its last value; title.js is expected to give "Outer from a
            // file" on this page.
            EXPECT_EQ(settled(background, "chrome.scripting.executeScript({ target: { tabId: 1 }, files: ['title.js'] })"),
                "ok:[{\"frameId\":0,\"result\":\"Outer from a file\"}]");
            EXPECT_EQ(settled(background, "chrome.scripting.executeScript({ target: { tabId: 1 }, func: () => [typeof window.pageOwn, typeof chrome.runtime.id] })"),
                "ok:[{\"frameId\":0,\"result\":[\"undefined\",\"string\"]}]");
            EXPECT_EQ(settled(background, "chrome.scripting.executeScript({ target: { tabId: 1 }, world: 'MAIN', func: () => typeof window.pageOwn })"),
                "ok:[{\"frameId\":0,\"result\":\"number\"}]");
            // A throw in the injected function rejects the whole call with that error's message.
            EXPECT_EQ(settled(background, "chrome.scripting.executeScript({ target: { tabId: 1, frameIds: [" + std::to_string(inner)
                                              + "] }, func: () => { throw new Error('refused here'); } })"),
                "error:Error: refused here");

            // A style sheet in the iframe, and taken back.
            const std::string colour = "getComputedStyle(document.querySelector('iframe').contentDocument.body).color";
            // The same details go to insertCSS and removeCSS, so removeCSS takes back exactly the
            // sheet inserted and the iframe's body colour falls back to rgb(0, 0, 0).
            const std::string css = "{ target: { tabId: 1, frameIds: [" + std::to_string(inner) + "] }, css: 'body { color: rgb(1, 2, 3); }' }";
            EXPECT_EQ(settled(background, "chrome.scripting.insertCSS(" + css + ")"), "ok:undefined");
            EXPECT_EQ(run_script(view, colour), "\"rgb(1, 2, 3)\"");
            EXPECT_EQ(settled(background, "chrome.scripting.removeCSS(" + css + ")"), "ok:undefined");
            EXPECT_EQ(run_script(view, colour), "\"rgb(0, 0, 0)\"");

            // A registered script runs from the next load on, in the extension's world.
            EXPECT_EQ(settled(background, "chrome.scripting.registerContentScripts([{ id: 'mark', matches: ['http://127.0.0.1/*'], js: "
                                          "['registered.js'], runAt: 'document_end' }])"),
                "ok:undefined");
            // Registering does not touch the document already loaded: the mark is still unset
            // before the reload.
            EXPECT_EQ(run_script(view, "String(document.documentElement.dataset.registered)"), "\"undefined\"");
            webkit_web_view_reload(view);
            // The value "with-api" that registered.js is expected to set shows it ran after the
            // reload, with the extension API at hand.
            EXPECT_TRUE(wait_until([&] { return run_script(view, "String(document.documentElement.dataset.registered)") == "\"with-api\""; }));
            // persistAcrossSessions reads true although the registration did not name it.
            EXPECT_EQ(settled(background, "chrome.scripting.getRegisteredContentScripts().then((s) => s.map((s) => [s.id, s.persistAcrossSessions]))"),
                "ok:[[\"mark\",true]]");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// Version 2 puts scripts into tabs through tabs itself and answers the values, the top frame's
// first; a callback hears a refusal through lastError.
TEST(ExtensionScripting, VersionTwoAnswersTheArrayOfResults)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/outer.html"), extensions_folder(root, {"versiontwo"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/outer.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            WebKitWebView* background = wait_for_extension_page("webkit-extension://versiontwo/");
            ASSERT_TRUE(background);
            ASSERT_TRUE(wait_until([&] { return run_script(view, "document.querySelector('iframe').contentDocument.readyState") == "\"complete\""; }));

            // Without a tab id, code runs in the shown tab; allFrames answers bare values, top
            // frame first, with no frame ids.
            EXPECT_EQ(settled(background, "chrome.tabs.executeScript({ code: 'document.title', allFrames: true })"), "ok:[\"Outer\",\"Inner\"]");
            // Without allFrames only the top frame answers, so the array holds one value.
            EXPECT_EQ(settled(background, "chrome.tabs.executeScript(1, { file: 'title.js' })"), "ok:[\"Outer from a file\"]");
            // Tab 7 does not exist: the callback gets undefined and chrome.runtime.lastError
            // carries the reason; the Promise lets settled wait for that callback.
            EXPECT_EQ(settled(background, "new Promise((resolve) => chrome.tabs.executeScript(7, { code: '1' }, (r) => resolve([r === undefined, chrome.runtime.lastError.message])))"),
                "ok:[true,\"No tab with id: 7.\"]");
            EXPECT_EQ(settled(background, "chrome.tabs.insertCSS({ code: 'p { color: rgb(4, 5, 6); }' })"), "ok:undefined");
            // The rule reaches the top frame's paragraph, whose computed colour the page reports.
            EXPECT_EQ(run_script(view, "getComputedStyle(document.querySelector('p')).color"), "\"rgb(4, 5, 6)\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
