// The tab side of the extension API in the engine: the shell's windows and popups as tabs that
// extensions read, navigate, zoom, reload and close, and the focus of the windows as extensions
// hear it.

#include "extension_support.h"
#include "app/app_menu.h"
#include "keyboard.h"
#include "window_manager.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

// one.html declares lang "de", which detectLanguage answers; two.html declares none, which reads
// as "und".
void serve_pages(HttpServer& server)
{
    server.on("/one.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><html lang=\"de\"><title>One</title><p>eins</p></html>"});
    server.on("/two.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Two</title><p>two</p>"});
}

// What the fixture's worker heard, as JSON text.
std::string heard(WebKitWebView* background, const std::string& filter)
{
    // self.heard is the fixture worker's event log; filter is a JavaScript expression on each
    // entry e, and the answer comes back as a JSON string holding the JSON text.
    auto answer = run_script(background, "JSON.stringify(self.heard.filter((e) => " + filter + "))");
    return answer ? nlohmann::json::parse(*answer).get<std::string>() : "none";
}

// The fixture tabbed extension drives tab 1, the main window's page; a popup the page opens later
// becomes tab 2.
TEST(ExtensionTabs, ExtensionsReadNavigateZoomReloadAndCloseTheShellsTabs)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/one.html"), extensions_folder(root, {"tabbed"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/one.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            WebKitWebView* background = wait_for_extension_page("webkit-extension://tabbed/");
            ASSERT_TRUE(background);

            EXPECT_EQ(settled(background, "chrome.tabs.get(1).then((t) => [t.url, t.title, t.status])"),
                "ok:[\"" + server.url("/one.html") + "\",\"One\",\"complete\"]");
            EXPECT_EQ(settled(background, "chrome.tabs.detectLanguage(1)"), "ok:\"de\"");

            // Navigated by the extension, and back and forth through its history.
            EXPECT_EQ(settled(background, "chrome.tabs.update(1, { url: '" + server.url("/two.html") + "' }).then((t) => t.pendingUrl)"),
                "ok:\"" + server.url("/two.html") + "\"");
            ASSERT_TRUE(wait_for_page("trov", server.url("/two.html")));
            EXPECT_EQ(settled(background, "chrome.tabs.detectLanguage(1)"), "ok:\"und\"");
            EXPECT_EQ(settled(background, "chrome.tabs.goBack(1)"), "ok:undefined");
            ASSERT_TRUE(wait_for_page("trov", server.url("/one.html")));
            // goForward with no tab id acts on the current tab; called again at the end of history
            // it rejects.
            EXPECT_EQ(settled(background, "chrome.tabs.goForward()"), "ok:undefined");
            ASSERT_TRUE(wait_for_page("trov", server.url("/two.html")));
            EXPECT_EQ(settled(background, "chrome.tabs.goForward()"), "error:Error: Cannot find a next page in history.");

            // The shell's zoom, which the page keeps for its site.
            EXPECT_EQ(settled(background, "chrome.tabs.setZoom(1.5)"), "ok:undefined");
            // setZoom sets the web view's zoom level, and the page is expected to store "150%" in
            // its localStorage as the zoom of its site.
            EXPECT_EQ(webkit_web_view_get_zoom_level(view), 1.5);
            EXPECT_TRUE(wait_until([&] { return run_script(view, "localStorage.getItem('htmlZoom')") == "\"150%\""; }));
            EXPECT_EQ(settled(background, "chrome.tabs.getZoom(1)"), "ok:1.5");

            // window.mark lives only in the current document; reading "undefinedcomplete" after
            // the reload shows a new document finished loading.
            run_script(view, "window.mark = 1; 0");
            EXPECT_EQ(settled(background, "chrome.tabs.reload(1, { bypassCache: true })"), "ok:undefined");
            EXPECT_TRUE(wait_until([&] { return run_script(view, "String(window.mark) + document.readyState") == "\"undefinedcomplete\""; }));

            // A popup is a tab of its own, which the extension may close.
            run_script(view, "window.opened = window.open('about:blank', '', 'width=300,height=300'); window.opened.location.href = '" + server.url("/one.html") + "'; 0");
            auto popup = wait_for_page("trov-popup-1", server.url("/one.html"));
            ASSERT_TRUE(popup);
            // The query is polled, since tab 2 shows its address only once the popup's navigation
            // has been seen.
            EXPECT_TRUE(wait_until([&] {
                return settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => [t.id, t.url]))")
                    == "ok:[[1,\"" + server.url("/two.html") + "\"],[2,\"" + server.url("/one.html") + "\"]]";
            }));
            EXPECT_EQ(settled(background, "chrome.tabs.remove(2)"), "ok:undefined");
            EXPECT_TRUE(wait_until([&] { return find_window("trov-popup-1") == nullptr; }));
            // Removal is reported with isWindowClosing true and windowId 1: the popup's tab counts
            // as a tab of window 1.
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onRemoved'") == "[[\"onRemoved\",2,{\"isWindowClosing\":true,\"windowId\":1}]]"; }))
                << heard(background, "true");
            EXPECT_EQ(settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))"), "ok:[1]");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// A popup that a page opens is a tab of its own from its creation, and is removed when it closes
// itself.
TEST(ExtensionTabs, APopupIsATabOfItsOwnUntilItClosesItself)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/one.html"), extensions_folder(root, {"tabbed"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/one.html"));
            ASSERT_TRUE(main);
            WebKitWebView* background = wait_for_extension_page("webkit-extension://tabbed/");
            ASSERT_TRUE(background);
            // The log is emptied so events from the start cannot match the filters below.
            run_script(background, "self.heard = []; 0");

            run_script(main->webview(), "window.open('about:blank', '', 'width=300,height=300').location.href = '" + server.url("/two.html") + "'; 0");
            auto popup = wait_for_page("trov-popup-1", server.url("/two.html"));
            ASSERT_TRUE(popup);
            // onCreated for tab 2 is heard once the popup exists; its url and title are polled
            // since they come with its navigation.
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onCreated' && e[1].id === 2") != "[]"; })) << heard(background, "true");
            EXPECT_TRUE(wait_until([&] {
                return settled(background, "chrome.tabs.get(2).then((t) => [t.id, t.windowId, t.url, t.title])")
                    == "ok:[2,1,\"" + server.url("/two.html") + "\",\"Two\"]";
            }));
            EXPECT_EQ(settled(background, "chrome.tabs.query({ url: '" + server.url("/two.html") + "' }).then((t) => t.map((t) => t.id))"), "ok:[2]");
            // Called from the worker, which is in no tab, getCurrent resolves with nothing.
            EXPECT_EQ(settled(background, "chrome.tabs.getCurrent()"), "ok:undefined");

            // The popup closes itself, and the same onRemoved event as for an extension's close is
            // expected.
            run_script(popup->webview(), "window.close(); 0");
            EXPECT_TRUE(wait_until([&] { return find_window("trov-popup-1") == nullptr; }));
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onRemoved'") == "[[\"onRemoved\",2,{\"isWindowClosing\":true,\"windowId\":1}]]"; }))
                << heard(background, "true");
            // Once removed, tab 2 is unknown and only tab 1 is left.
            EXPECT_EQ(settled(background, "chrome.tabs.get(2)"), "error:Error: No tab with id: 2.");
            EXPECT_EQ(settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))"), "ok:[1]");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// The focus of every shell window is reported as the focus of window 1: leaving the application
// reports -1, and moving between shell windows reports no loss of focus.
TEST(ExtensionTabs, TheFocusOfTheShellsWindowsIsTheFocusOfTheOneWindow)
{
    auto root = isolate_user_folders();
    // A private display with a window manager lets windows really gain and lose focus, which the
    // focus events depend on.
    ASSERT_TRUE(use_private_display());
    WindowManager window_manager;
    ASSERT_TRUE(window_manager.ok());
    HttpServer server;
    serve_pages(server);
    // multi_window at the top level of the configuration lets the app menu open a second shell
    // window.
    ExtensionPackage extensions(server.url("/one.html"), extensions_folder(root, {"tabbed"}), nlohmann::json::object(), {{"multi_window", true}});
    RunOptions options = private_instance();
    // The worker hears nothing for a while here, and must not be suspended meanwhile.
    options.worker_idle_limit = std::chrono::minutes(5);
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/one.html"));
            ASSERT_TRUE(main);
            GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->webview())));
            ASSERT_TRUE(wait_until([&] { return gtk_window_is_active(window); })) << "the window manager never focused the window";
            WebKitWebView* background = wait_for_extension_page("webkit-extension://tabbed/");
            ASSERT_TRUE(background);
            // What the start told has settled.
            wait_until([] { return false; }, std::chrono::milliseconds(500));
            run_script(background, "self.heard = []; 0");

            // Another program's window takes the focus: the application has none.
            GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(other), 200, 200);
            gtk_widget_show(other);
            gtk_window_present(GTK_WINDOW(other));
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onFocusChanged'") == "[[\"onFocusChanged\",-1]]"; }))
                << heard(background, "true");
            EXPECT_EQ(settled(background, "chrome.windows.getCurrent().then((w) => w.focused)"), "ok:false");
            // Focus back on the shell's window reads as window 1, appended after the -1.
            gtk_window_present(window);
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onFocusChanged'") == "[[\"onFocusChanged\",-1],[\"onFocusChanged\",1]]"; }))
                << heard(background, "true");
            gtk_widget_destroy(other);

            // A second window of the shell: its tab becomes the active one, the focus stays.
            run_script(background, "self.heard = []; 0");
            // The app menu's "new_window" event opens a second window, found by its name "trov-1".
            on_app_menu_event(main->app(), "new_window");
            auto second = wait_for_page("trov-1", server.url("/one.html"));
            ASSERT_TRUE(second);
            GtkWindow* second_window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(second->webview())));
            gtk_window_present(second_window);
            EXPECT_TRUE(wait_until([&] { return gtk_window_is_active(second_window); }));
            // With the second window active its tab, id 2, becomes the active one.
            EXPECT_TRUE(wait_until([&] { return settled(background, "chrome.tabs.query({ active: true }).then((t) => t.map((t) => t.id))") == "ok:[2]"; }));
            gtk_window_present(window);
            EXPECT_TRUE(wait_until([&] {
                // Only the end of the log is checked, since other onActivated events may come
                // before; the last must move from tab 2 back to tab 1, still in window 1.
                return heard(background, "e[0] === 'onActivated'").ends_with("[\"onActivated\",{\"previousTabId\":2,\"tabId\":1,\"windowId\":1}]]");
            })) << heard(background, "true");
            // Switching between the shell's own windows never reports the focus as lost.
            EXPECT_EQ(heard(background, "e[0] === 'onFocusChanged' && e[1] === -1"), "[]");
        },
        options);
    EXPECT_EQ(status, 0);
}

} // namespace
