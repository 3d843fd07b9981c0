#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;

namespace {

struct FinishOnExit {
    ~FinishOnExit() { finish(); }
};

RunOptions private_instance()
{
    RunOptions options;
    options.single_instance_name = "trov-engine-test/" + std::to_string(::getpid());
    return options;
}

// Starts a call in the page and answers "ok:<value>" or "error:<text>" once it settles.
std::optional<std::string> page_call(WebKitWebView* webview, const std::string& call)
{
    run_script(webview, "window.__answer = undefined; (" + call
            + ").then((v) => { window.__answer = 'ok:' + JSON.stringify(v); }, (e) => { window.__answer = 'error:' + e; }); 0");
    std::optional<std::string> answer;
    wait_until([&] {
        answer = run_script(webview, "window.__answer === undefined ? null : window.__answer");
        return answer && *answer != "null";
    });
    return answer;
}

TEST(PageCommandsInEngine, PageCallsCommandsAndGetsTheirAnswers)
{
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"), "\"ok:null\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.5);
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('webview_navigate', { action: 'sideways' })"),
                "\"error:Unknown webview_navigate action 'sideways' (expected reload|back|forward|home)\"");
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', {})"),
                "\"error:command set_zoom missing required key percent\"");
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.window.getCurrentWindow().isFullscreen()"), "\"ok:false\"");
            EXPECT_EQ(run_script(main->webview(), "window.__TROV_SHELL__ === window.__TROV_NATIVE__"), "true");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(PageCommandsInEngine, FramesAndOtherOriginsAreRefused)
{
    isolate_user_folders();
    test::HttpServer server;
    server.on("/remote.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>elsewhere</p>"});
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            run_script(main->webview(),
                "const frame = document.createElement('iframe'); frame.id = 'child'; frame.src = 'index.html?child';"
                "document.body.append(frame); 0");
            ASSERT_TRUE(wait_until([&] {
                return run_script(main->webview(),
                           "!!(document.getElementById('child').contentWindow.__TROV_SHELL_INTERNALS__"
                           " && document.getElementById('child').contentDocument.readyState === 'complete')")
                    == "true";
            }));
            EXPECT_EQ(page_call(main->webview(),
                          "document.getElementById('child').contentWindow.__TROV_SHELL_INTERNALS__.invoke('set_zoom', { percent: 150 })"),
                "\"error:Command set_zoom not allowed by ACL\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.0);

            ASSERT_TRUE(main->load_url(server.url("/remote.html")).ok());
            auto remote = wait_for_page("trov", server.url("/remote.html"));
            ASSERT_TRUE(remote);
            EXPECT_EQ(page_call(remote->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"),
                "\"error:Command set_zoom not allowed by ACL\"");
        },
        private_instance());
}

TEST(PageCommandsInEngine, DownloadLinkEndsAsAFileWithAToast)
{
    auto root = isolate_user_folders();
    test::HttpServer server;
    server.on("/files/report.txt", {200, "OK", {{"Content-Type", "text/plain"}}, "quarterly numbers\n"});
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            run_script(main->webview(),
                "const link = document.createElement('a'); link.id = 'report'; link.href = '" + server.url("/files/report.txt")
                    + "'; link.setAttribute('download', 'report.txt'); link.textContent = 'report'; document.body.append(link);"
                      "link.click(); 0");
            auto file = root / "Downloads" / "report.txt";
            ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file); }));
            std::ifstream in(file);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "quarterly numbers\n");
            EXPECT_TRUE(wait_until([&] {
                return run_script(main->webview(),
                           "Array.from(document.body.querySelectorAll('div')).some((d) => d.textContent === "
                           "'Download successful, click to show in folder~')")
                    == "true";
            }));
        },
        private_instance());
}

} // namespace
