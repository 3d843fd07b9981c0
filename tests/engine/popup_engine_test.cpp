#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

TEST(Popups, WindowOpenWithASizeOpensAPopupOfThatSize)
{
    isolate_user_folders();
    trov::testing::HttpServer server;
    server.on("/signin", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Sign in</title><p>sign in here</p>"});
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // No user gesture: the shell lets pages open windows by themselves and decides what opens.
            // A blank window is what a page opens before it sends it to a sign-in page.
            run_script(main->webview(), "window.opened = window.open('about:blank', '', 'width=500,height=400');"
                                        "window.opened.location.href = '" + server.url("/signin") + "'; 0");
            std::shared_ptr<shell::gtk::GtkShellWindow> popup;
            ASSERT_TRUE(wait_until([&] { return (popup = find_window("trov-popup-1")) != nullptr; }));
            ASSERT_TRUE(wait_for_page("trov-popup-1", server.url("/signin")));
            EXPECT_TRUE(wait_until([&] { return popup->is_visible().value_or(false); }));
            int width = 0;
            int height = 0;
            gtk_window_get_default_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(popup->webview()))), &width, &height);
            EXPECT_EQ(width, 500);
            EXPECT_EQ(height, 400);
            // The popup shows its page's title once the page has one; the opener keeps its handle.
            EXPECT_TRUE(wait_until([&] {
                return std::string(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(popup->webview()))))) == "Sign in";
            }));
            EXPECT_EQ(run_script(main->webview(), "!!window.opened && !window.opened.closed"), "true");
            EXPECT_EQ(run_script(popup->webview(), "window.trovConfig.page_popup"), "true");
            // The popup shares its opener's scripts, yet its calls are its own: a page elsewhere is
            // refused and the opener is left alone.
            EXPECT_EQ(page_call(popup->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"),
                "\"error:Command set_zoom not allowed by ACL\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.0);
            EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 120 })"), "\"ok:null\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.2);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// The features of the next window come only from the top frame of the current document: a frame
// of another origin can neither reach the channel nor have its requests passed on.
TEST(Popups, AFrameOfAnotherOriginCannotSetTheNextPopupsFeatures)
{
    isolate_user_folders();
    trov::testing::HttpServer server;
    // localhost and 127.0.0.1 are two origins.
    const std::string frame_url = "http://localhost:" + std::to_string(server.port()) + "/frame.html";
    server.on("/top.html", {200, "OK", {{"Content-Type", "text/html"}},
                               "<!doctype html><title>Top</title><script>window.addEventListener('message', (e) => { window.frameSaid = e.data; });"
                               "</script><iframe src='" + frame_url + "'></iframe>"});
    server.on("/frame.html", {200, "OK", {{"Content-Type", "text/html"}},
                                 "<!doctype html><script>"
                                 "const wanted = JSON.stringify({url: 'about:blank', features: 'width=345,height=234'});"
                                 "const handlers = window.webkit && window.webkit.messageHandlers;"
                                 "const reachable = !!(handlers && handlers.trovWindowFeatures);"
                                 "if (reachable) handlers.trovWindowFeatures.postMessage(wanted);"
                                 "document.dispatchEvent(new CustomEvent('trov-shell-window-features', {detail: wanted}));"
                                 "parent.postMessage(reachable ? 'reachable' : 'unreachable', '*');"
                                 "</script>"});
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            ASSERT_TRUE(main->load_url(server.url("/top.html")).ok());
            auto top = wait_for_page("trov", server.url("/top.html"));
            ASSERT_TRUE(top);
            ASSERT_TRUE(wait_until([&] { return run_script(top->webview(), "window.frameSaid || ''") != "\"\""; }));
            EXPECT_EQ(run_script(top->webview(), "window.frameSaid"), "\"unreachable\"");

            // The top frame opens a window without features: the frame's did not stick.
            run_script(top->webview(), "window.open('about:blank'); 0");
            std::shared_ptr<shell::gtk::GtkShellWindow> popup;
            ASSERT_TRUE(wait_until([&] { return (popup = find_window("trov-popup-1")) != nullptr; }));
            EXPECT_NE(default_size_of(popup), std::make_pair(345, 234));

            // The same request from the top frame itself is honoured.
            run_script(top->webview(), "window.open('about:blank', '', 'width=345,height=234'); 0");
            ASSERT_TRUE(wait_until([&] { return (popup = find_window("trov-popup-2")) != nullptr; }));
            EXPECT_EQ(default_size_of(popup), std::make_pair(345, 234));
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
