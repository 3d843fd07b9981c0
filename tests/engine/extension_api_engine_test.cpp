// The extension API beyond messaging and storage, in the engine: alarms, the toolbar actions,
// commands typed on the keyboard, and the runtime's answers.

#include "app/app_menu.h"
#include "extension_support.h"
#include "keyboard.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

void serve_page(HttpServer& server)
{
    server.on("/page.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Page</title><p>text</p>"});
}

using MainWindow = std::shared_ptr<shell::gtk::GtkShellWindow>;

void run_on_page(const ExtensionPackage& extensions, HttpServer& server, RunOptions options, const std::function<void(const MainWindow&)>& driver)
{
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/page.html"));
            ASSERT_TRUE(main);
            driver(main);
        },
        std::move(options));
    EXPECT_EQ(status, 0);
}

// What the ticker extension noted of its alarms, read from one of its pages.
std::string rings(WebKitWebView* page)
{
    return settled(page, "chrome.storage.local.get({ rings: [] }).then((items) => items.rings.join())");
}

TEST(ExtensionApi, AlarmsGoOffAndOneStartsTheSuspendedWorkerAgain)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_page(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"ticker"}));
    RunOptions options = private_instance();
    // Idle for a second, the worker is suspended: the test need not wait 30 seconds for it.
    options.worker_idle_limit = std::chrono::seconds(1);
    run_on_page(extensions, server, options, [&](const MainWindow& main) {
        // The worker made an alarm of a fraction of a second when it was installed, and it went
        // off; then, idle, the worker was suspended.
        on_app_menu_event(main->app(), "extension_settings:ticker");
        WebKitWebView* popup = wait_for_extension_page("webkit-extension://ticker/popup.html");
        ASSERT_TRUE(popup);
        EXPECT_TRUE(wait_until([&] { return rings(popup) == "ok:\"soon\""; })) << rings(popup);
        EXPECT_TRUE(wait_until([&] { return find_extension_view("webkit-extension://ticker/_generated") == nullptr; }));

        // An alarm that the popup makes starts the worker again, which hears it.
        EXPECT_EQ(settled(popup, "chrome.alarms.create('wake', { delayInMinutes: 0.005 })"), "ok:undefined");
        EXPECT_TRUE(wait_until([&] { return rings(popup) == "ok:\"soon,wake\""; })) << rings(popup);
        EXPECT_EQ(settled(popup, "chrome.alarms.getAll()"), "ok:[]");
    });
}

// How many times the ticker's worker started, as its session storage counts them.
std::string starts(WebKitWebView* page)
{
    return settled(page, "chrome.storage.session.get('starts').then((items) => items.starts)");
}

TEST(ExtensionApi, SessionStorageOutlivesASuspendedWorkerButNotTheProgram)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_page(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"ticker"}));
    RunOptions options = private_instance();
    options.worker_idle_limit = std::chrono::seconds(1);
    for (int run = 0; run < 2; ++run) {
        run_on_page(extensions, server, options, [&](const MainWindow& main) {
            on_app_menu_event(main->app(), "extension_settings:ticker");
            WebKitWebView* popup = wait_for_extension_page("webkit-extension://ticker/popup.html");
            ASSERT_TRUE(popup);
            // A new run starts with an empty session area: the worker's first start is its first.
            EXPECT_TRUE(wait_until([&] { return starts(popup) == "ok:1"; })) << starts(popup);
            EXPECT_TRUE(wait_until([&] { return settled(popup, "chrome.storage.local.get('rings').then((items) => items.rings.length)") == "ok:1"; }));
            if (run == 1)
                return;
            EXPECT_TRUE(wait_until([&] { return find_extension_view("webkit-extension://ticker/_generated") == nullptr; }));
            // A message starts the suspended worker again, and its new page reads what the old one kept.
            EXPECT_EQ(settled(popup, "chrome.runtime.sendMessage('hello')"), "ok:\"heard hello\"");
            EXPECT_TRUE(wait_until([&] { return starts(popup) == "ok:2"; })) << starts(popup);
            // Nothing of it went to the disk.
            EXPECT_EQ(settled(popup, "chrome.storage.local.get('starts').then((items) => String(items.starts))"), "ok:\"undefined\"");
        });
    }
}

TEST(ExtensionApi, TheActionAnswersWhatWasSetForATabAndForTheExtension)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_page(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"ticker"}));
    run_on_page(extensions, server, private_instance(), [&](const MainWindow& main) {
        on_app_menu_event(main->app(), "extension_settings:ticker");
        WebKitWebView* popup = wait_for_extension_page("webkit-extension://ticker/popup.html");
        ASSERT_TRUE(popup);
        EXPECT_EQ(settled(popup, R"((async () => {
            const [tab] = await chrome.tabs.query({ active: true });
            await chrome.action.setBadgeText({ text: 'T', tabId: tab.id });
            await browser.action.setBadgeText({ text: 'G' });
            await new Promise((done) => chrome.action.setTitle({ title: 'On the tab', tabId: tab.id }, done));
            const global = await new Promise((done) => chrome.action.getBadgeText({}, done));
            return [await chrome.action.getBadgeText({ tabId: tab.id }), global, await chrome.action.getTitle({ tabId: tab.id }),
              await chrome.action.getTitle({}), await chrome.action.getPopup({})];
          })())"),
            R"(ok:["T","G","On the tab","Ticker","webkit-extension://ticker/popup.html"])");
        // A bad call fails the promise, and sets lastError for a callback.
        EXPECT_EQ(settled(popup, "chrome.action.setBadgeText({ text: 1 })"),
            "error:Error: Error in invocation of action.setBadgeText(object details, optional function callback): Error at parameter 'details': "
            "Error at property 'text': Invalid type: expected string, found integer.");
        EXPECT_EQ(settled(popup, "new Promise((done) => chrome.action.getBadgeText({ tabId: 9999 }, () => done(chrome.runtime.lastError.message)))"),
            "ok:\"No tab with id: 9999.\"");
    });
}

TEST(ExtensionApi, ACommandsKeysPressedInAWindowTellTheExtensionAndExecuteActionOpensThePopup)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_page(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"keyed"}));
    run_on_page(extensions, server, private_instance(), [&](const MainWindow& main) {
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        // The page leaves the press alone, so the window's key commands take it.
        keys.press(GDK_KEY_Y, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
        keys.press(GDK_KEY_P, GdkModifierType(GDK_MOD1_MASK | GDK_SHIFT_MASK));
        WebKitWebView* popup = wait_for_extension_page("webkit-extension://keyed/popup.html");
        ASSERT_TRUE(popup);
        auto heard = [&] { return settled(popup, "chrome.storage.local.get({ heard: [] }).then((items) => items.heard.join())"); };
        EXPECT_TRUE(wait_until([&] { return heard() == "ok:\"shout number\""; })) << heard();
        EXPECT_EQ(settled(popup, "chrome.commands.getAll().then((all) => all.map((c) => c.name + '=' + c.shortcut).join())"),
            "ok:\"_execute_action=Alt+Shift+P,shout=Ctrl+Shift+Y\"");
    });
}

} // namespace
