/*
 * Tests, on the real engine, what a page reaches through its native bridge: commands and their
 * answers, refusals for frames, other origins and tokenless messages, downloads, and the title-bar
 * colour. Each test isolates the user folders, runs the fixture program with a body that holds a
 * FinishOnExit, and waits for the "trov" page. Answers from page_call are JSON strings of the form
 * "ok:<result JSON>" or "error:<message>". Outcomes are then read back from the web view (zoom
 * level, background colour), from GTK widgets and from files under the isolated root.
 */
#include "app/downloads/download_command.h"
#include "base/files.h"
#include "desktop_support.h"
#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;

namespace {

TEST(PageCommandsInEngine, PageCallsCommandsAndGetsTheirAnswers)
{
    // Called before the program starts, so the folders it uses lie under this test's own root.
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // A percent of 150 becomes zoom level 1.5, checked next; a command that returns
            // nothing answers "ok:null".
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"), "\"ok:null\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.5);
            // An unknown action is refused by name, and the message lists the four accepted
            // actions.
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('webview_navigate', { action: 'sideways' })"),
                "\"error:Unknown webview_navigate action 'sideways' (expected reload|back|forward|home)\"");
            // Empty arguments reach the command's own key check rather than taking a default.
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', {})"),
                "\"error:command set_zoom missing required key percent\"");
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.window.getCurrentWindow().isFullscreen()"), "\"ok:false\"");
            // Both globals name one object, so pages written against either name reach the same
            // bridge.
            EXPECT_EQ(run_script(main->webview(), "window.__TROV_SHELL__ === window.__TROV_NATIVE__"), "true");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(PageCommandsInEngine, FramesAndOtherOriginsAreRefused)
{
    isolate_user_folders();
    trov::testing::HttpServer server;
    server.on("/remote.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>elsewhere</p>"});
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The frame loads the same package page, so only its being a frame sets it apart from
            // the main document.
            run_script(main->webview(),
                "const frame = document.createElement('iframe'); frame.id = 'child'; frame.src = 'index.html?child';"
                "document.body.append(frame); 0");
            // Waits for the frame's internals and its loaded document; a call made before either
            // exists would fail for another reason than the ACL.
            ASSERT_TRUE(wait_until([&] {
                return run_script(main->webview(),
                           "!!(document.getElementById('child').contentWindow.__TROV_SHELL_INTERNALS__"
                           " && document.getElementById('child').contentDocument.readyState === 'complete')")
                    == "true";
            }));
            EXPECT_EQ(page_call(main->webview(),
                          "document.getElementById('child').contentWindow.__TROV_SHELL_INTERNALS__.invoke('set_zoom', { percent: 150 })"),
                "\"error:Command set_zoom not allowed by ACL\"");
            // The refused call left the zoom at 1.0.
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.0);

            // The main window itself moves to a plain HTTP page, whose bridge is then refused in
            // the same way.
            ASSERT_TRUE(main->load_url(server.url("/remote.html")).ok());
            auto remote = wait_for_page("trov", server.url("/remote.html"));
            ASSERT_TRUE(remote);
            EXPECT_EQ(page_call(remote->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"),
                "\"error:Command set_zoom not allowed by ACL\"");
        },
        private_instance());
}

// Calls carry their document's token straight to the native side. A page that replaces the
// built-ins after it started neither breaks its calls nor gets to see the token on the way, and a
// message posted to the handler without the token is refused.
TEST(PageCommandsInEngine, TheTokenStaysOutOfThePagesReach)
{
    isolate_user_folders();
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The token must be known and non-empty: find("") answers 0, not npos, so the check
            // after the call would fail on an empty token.
            ASSERT_TRUE(wait_until([&] { return !main->document().token().empty(); }));
            // Wraps postMessage (on the handler or its prototype), JSON, Reflect.apply, call,
            // apply, then and concat so that each logs its name and arguments to window.__seen.
            // The originals are captured first and the busy flag stops a wrapper from logging its
            // own use of the wrapped built-ins.
            run_script(main->webview(), R"JS(
              (() => {
                const seen = window.__seen = [];
                const apply = Reflect.apply, stringify = JSON.stringify, slice = Array.prototype.slice, push = Array.prototype.push;
                let busy = false;
                const spy = (owner, name) => {
                  const original = owner[name];
                  owner[name] = function () {
                    if (!busy) {
                      busy = true;
                      try { apply(push, seen, [name + ' ' + apply(stringify, JSON, [apply(slice, arguments, [])])]); } catch (_) {}
                      busy = false;
                    }
                    return apply(original, this, arguments);
                  };
                };
                const handler = window.webkit.messageHandlers.trovInvoke;
                spy(Object.prototype.hasOwnProperty.call(handler, 'postMessage') ? handler : Object.getPrototypeOf(handler), 'postMessage');
                spy(JSON, 'stringify');
                spy(JSON, 'parse');
                spy(Reflect, 'apply');
                spy(Function.prototype, 'call');
                spy(Function.prototype, 'apply');
                spy(Promise.prototype, 'then');
                spy(String.prototype, 'concat');
              })(); 0)JS");
            // The call still succeeds with every built-in replaced.
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"), "\"ok:null\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.5);
            std::string seen = run_script(main->webview(), "window.__seen.join('\\n')").value_or("");
            // The spies did listen: the page's own code went through them.
            EXPECT_NE(seen.find("stringify"), std::string::npos) << seen;
            // No logged argument held the document's token.
            EXPECT_EQ(seen.find(main->document().token()), std::string::npos) << seen;

            // Messages posted straight to the handler: empty, a made-up 32-hex-digit prefix with a
            // colon, a lone colon, and "x", each followed by a set_zoom command for 200.
            for (const char* message : {"", "0123456789abcdef0123456789abcdef:", ":", "x"}) {
                // dump() turns the message into a quoted, escaped JSON string, which is also a
                // valid JavaScript string literal.
                std::string call = std::string("window.webkit.messageHandlers.trovInvoke.postMessage(")
                    + nlohmann::json(std::string(message) + R"({"cmd":"set_zoom","args":{"percent":200}})").dump() + ")";
                auto answer = page_call(main->webview(), call);
                ASSERT_TRUE(answer) << message;
                EXPECT_NE(answer->find("not allowed by ACL"), std::string::npos) << message << " answered " << *answer;
            }
            // Still 1.5, not 2.0: none of the tokenless messages ran.
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.5);
        },
        private_instance());
}

TEST(PageCommandsInEngine, DownloadLinkEndsAsAFileWithAToast)
{
    auto root = isolate_user_folders();
    trov::testing::HttpServer server;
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
            // The file is expected under the isolated root's Downloads, named by the link's
            // download attribute.
            auto file = root / "Downloads" / "report.txt";
            bool saved = wait_until([&] { return std::filesystem::exists(file); });
            // On failure the folder's listing and the server's request count show whether the
            // request was ever made.
            if (!saved) {
                std::string listing;
                std::error_code ec;
                for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
                    listing += entry.path().string() + "\n";
                ADD_FAILURE() << "no file; the folder holds:\n" << listing << "requests: " << server.requests().size();
                return;
            }
            EXPECT_EQ(read_file(file).value_or(""), "quarterly numbers\n");
            EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download successful, click to show in folder~"); }));
        },
        private_instance());
}

// A download whose server answers only after the program has ended: its worker then answers a
// program that is gone. The window went with the program, on the main thread, and the late
// answer reaches nothing that was freed.
TEST(PageCommandsInEngine, ADownloadThatEndsAfterTheProgramTouchesNothingOfIt)
{
    auto root = isolate_user_folders();
    // Held in an optional so it can be destroyed after the program has ended.
    std::optional<trov::testing::HttpServer> server(std::in_place);
    trov::testing::HttpResponse held {200, "OK", {{"Content-Type", "application/octet-stream"}}, std::string(64 * 1024, 'x')};
    // Sends the first 1024 of 65536 bytes and holds the rest, so the download is still running
    // when the body returns.
    held.sent_before_hold = 1024;
    held.hold_body_until_requests = 1000;
    server->on("/files/late.bin", held);
    // A weak pointer, so the test itself keeps the window from nothing; it must be expired once
    // the program has ended.
    std::weak_ptr<shell::gtk::GtkShellWindow> window;
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            window = main;
            run_script(main->webview(),
                "const link = document.createElement('a'); link.href = '" + server->url("/files/late.bin")
                    + "'; link.setAttribute('download', 'late.bin'); document.body.append(link); link.click(); 0");
            // A file appearing in Downloads shows the download began; a missing folder sets ec and
            // counts as not yet.
            ASSERT_TRUE(wait_until([&] {
                std::error_code ec;
                return !std::filesystem::is_empty(root / "Downloads", ec) && !ec;
            })) << "the download did not start";
        },
        private_instance());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(window.expired()) << "the download's worker keeps the window";

    // Destroying the server ends the held answer, and only then are the download workers waited
    // for, up to 30 seconds.
    server.reset();
    EXPECT_TRUE(wait_for_download_workers(std::chrono::seconds(30)));
}

// The title-bar colour is the window's: the title bar takes it, the page keeps its own
// background, at start (a colour remembered from an earlier run) and on the page's command.
TEST(PageCommandsInEngine, TheTitleBarColourPaintsTheWindowAndLeavesThePageAlone)
{
    auto root = isolate_user_folders();
    // A colour remembered from an earlier run, as red, green and blue from 0 to 255.
    ASSERT_TRUE(write_file_atomic(root / "data" / "com.example.trovengine" / "title-bar-color.txt", "12,34,56").ok());
    // The package's title bar is made transparent, so a colour shown on it comes from the shell.
    ChangedPackage changed(nlohmann::json{{"transparent_title_bar", true}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            auto page = [&] {
                GdkRGBA color;
                webkit_web_view_get_background_color(main->webview(), &color);
                return std::vector<double>{color.red, color.green, color.blue, color.alpha};
            };
            GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->webview()))));
            ASSERT_TRUE(bar);
            auto title_bar = [&] {
                GtkStyleContext* style = gtk_widget_get_style_context(bar);
                GdkRGBA* color = nullptr;
                gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &color, nullptr);
                // Each channel, from 0 to 1, is scaled to 0..255 and rounded: 34/255 is about
                // 0.1333, times 255 plus 0.5 gives 34.5, which truncates to 34.
                std::vector<int> out{int(color->red * 255 + 0.5), int(color->green * 255 + 0.5), int(color->blue * 255 + 0.5)};
                gdk_rgba_free(color);
                return out;
            };
            // The page's background stays opaque white whatever colour the title bar takes.
            const std::vector<double> white{1, 1, 1, 1};
            EXPECT_EQ(title_bar(), (std::vector<int>{12, 34, 56}));
            EXPECT_EQ(page(), white);

            // The command takes the same three channels; the bar changes at once, the page does
            // not.
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_title_bar_color', { red: 200, green: 100, blue: 50 })"),
                "\"ok:null\"");
            EXPECT_EQ(title_bar(), (std::vector<int>{200, 100, 50}));
            EXPECT_EQ(page(), white);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

TEST(PageCommandsInEngine, DownloadsTheEngineMakesItselfLandInTheSameFolder)
{
    auto root = isolate_user_folders();
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // A blob address cannot be fetched natively, so the page leaves it to the web view.
            run_script(main->webview(),
                "const blob = new Blob(['made in the page\\n'], { type: 'text/plain' });"
                "const link = document.createElement('a'); link.href = URL.createObjectURL(blob);"
                "link.setAttribute('download', 'notes.txt'); document.body.append(link); link.click(); 0");
            auto file = root / "Downloads" / "notes.txt";
            // Waits for content as well, since the file can exist while it is still empty.
            ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0; }));
            EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download successful, click to show in folder~"); }));
            // Checked after the toast, once the download has been reported finished.
            EXPECT_EQ(read_file(file).value_or(""), "made in the page\n");
        },
        private_instance());
}

} // namespace
