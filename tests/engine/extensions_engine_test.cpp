#include "extension_support.h"
#include "app/app_menu.h"
#include "app/extensions/names.h"
#include "base/files.h"

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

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

using MainWindow = std::shared_ptr<shell::gtk::GtkShellWindow>;

// Runs the program with the package's extensions on the test server's page; `driver` gets the
// main window once it shows the page.
void run_on_page(const ExtensionPackage& extensions, HttpServer& server, const std::function<void(const MainWindow&)>& driver)
{
    RunOptions options = private_instance();
    // The tests hold the pages of the service workers, which an idle worker's suspension would
    // close under them once a slow run (a sanitizer build on a busy machine) has taken half a
    // minute; the suspension has a test of its own.
    options.worker_idle_limit = std::chrono::hours(1);
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/page.html"));
            ASSERT_TRUE(main);
            driver(main);
        },
        options);
    EXPECT_EQ(status, 0);
}

TEST(Extensions, ContentScriptsRunInOrderInFramesAndTalkToTheBackground)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid", "classic"}));
    run_on_page(extensions, server, [&](const MainWindow& main) {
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

        // tabs.sendMessage from the background reaches the frame it names.
        WebKitWebView* background = wait_for_extension_page("webkit-extension://vivid/");
        ASSERT_TRUE(background);
        EXPECT_TRUE(wait_until([&] { return run_script(background, "self.frames.length") == "2"; }));
        EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(1, { who: 'frames' }, { frameId: self.frames.find((f) => f !== 0) })"),
            R"(ok:{"path":"/frame.html","top":false})");
        EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(1, { who: 'frames' }, { frameId: 0 })"), R"(ok:{"path":"/page.html","top":true})");
        EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(1, { who: 'frames' }, { frameId: 12345 })"),
            "error:Error: Could not establish connection. Receiving end does not exist.");
        EXPECT_EQ(settled(background, "chrome.tabs.query({ active: true }).then((tabs) => tabs.map((t) => t.url))"),
            "ok:[\"" + server.url("/page.html") + "\"]");
        EXPECT_EQ(settled(background, "chrome.tabs.create({ url: 'https://example.com/' })"),
            "error:Error: Tabs cannot be created by extensions in this application.");

        // The version 2 extension runs its script in the top frame only, once parsed.
        const std::string classic_world = "trov-extension-classic";
        EXPECT_EQ(run_in_world(view, classic_world, "classicState + ' ' + classicFrames"), "\"interactive top\"");
        EXPECT_TRUE(wait_until([&] { return run_in_world(view, classic_world, "String(window.classicCount)") == "\"1\""; }));

        // An excluded page gets no content script of that entry.
        webkit_web_view_load_uri(view, server.url("/excluded.html").c_str());
        ASSERT_TRUE(wait_for_page("trov", server.url("/excluded.html")));
        EXPECT_EQ(run_in_world(view, vivid_world, "typeof globalThis.vividOrder"), "\"undefined\"");
        EXPECT_TRUE(wait_until([&] { return run_in_world(view, classic_world, "String(window.classicCount)") == "\"2\""; }));

        // A popup runs its opener's content, yet it is a tab of its own: each document keeps its
        // context, hears the events and gets the messages sent to it.
        run_script(background, "self.removed = []; chrome.tabs.onRemoved.addListener((id) => self.removed.push(id)); 0");
        webkit_web_view_load_uri(view, server.url("/page.html").c_str());
        ASSERT_TRUE(wait_for_page("trov", server.url("/page.html")));
        run_script(view, "window.opened = window.open('about:blank', '', 'width=300,height=300');"
                         "window.opened.location.href = '" + server.url("/page.html") + "'; 0");
        auto popup = wait_for_page("trov-popup-1", server.url("/page.html"));
        ASSERT_TRUE(popup);
        EXPECT_TRUE(wait_until([&] {
            answer = run_in_world(popup->webview(), vivid_world, "globalThis.vividAnswer ? JSON.stringify(globalThis.vividAnswer) : ''");
            return answer && *answer != "\"\"";
        })) << answer.value_or("none");
        parsed = nlohmann::json::parse(nlohmann::json::parse(*answer).get<std::string>());
        EXPECT_EQ(parsed["tab"], 2) << *answer;
        EXPECT_EQ(settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))"), "ok:[1,2]");
        EXPECT_TRUE(wait_until([&] { return run_in_world(view, vivid_world, "String(globalThis.vividAnswer && globalThis.vividAnswer.tab)") == "\"1\""; }));
        for (WebKitWebView* each : {view, popup->webview()})
            run_in_world(each, vivid_world, "globalThis.vividChanges = []; 0");
        EXPECT_EQ(settled(background, "chrome.storage.local.set({ both: Date.now() })"), "ok:undefined");
        for (WebKitWebView* each : {view, popup->webview()})
            EXPECT_TRUE(wait_until([&] { return run_in_world(each, vivid_world, "globalThis.vividChanges.join()") == "\"both:local\""; }));
        for (int tab : {1, 2}) {
            EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(" + std::to_string(tab) + ", { who: 'frames' }, { frameId: 0 })"),
                R"(ok:{"path":"/page.html","top":true})") << tab;
        }
        // A new document in the popup leaves its opener's document its own.
        webkit_web_view_load_uri(popup->webview(), server.url("/excluded.html").c_str());
        ASSERT_TRUE(wait_for_page("trov-popup-1", server.url("/excluded.html")));
        EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(1, { who: 'frames' }, { frameId: 0 })"), R"(ok:{"path":"/page.html","top":true})");
        EXPECT_EQ(settled(background, "chrome.tabs.sendMessage(2, { who: 'frames' }, { frameId: 0 })"),
            "error:Error: Could not establish connection. Receiving end does not exist.");
        // Its close removes its tab.
        ASSERT_TRUE(popup->close().ok());
        EXPECT_TRUE(wait_until([&] { return run_script(background, "JSON.stringify(self.removed)") == "\"[2]\""; }));
        EXPECT_EQ(settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))"), "ok:[1]");
    });
}

} // namespace

namespace {

// One run of the program with the vivid extension: `driver` gets the background page's view.
void with_background(const std::filesystem::path& root, HttpServer& server, const nlohmann::json& window_changes,
    const std::function<void(WebKitWebView*)>& driver)
{
    ExtensionPackage extensions(server.url("/page.html"), root / "extensions", window_changes);
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            ASSERT_TRUE(wait_for_page("trov", server.url("/page.html")));
            WebKitWebView* background = wait_for_extension_page("webkit-extension://vivid/");
            ASSERT_TRUE(background);
            driver(background);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// Patterns the engine cannot decide (a port, an exact path, globs) decide in the page instead.
TEST(Extensions, PatternsWithPortsAndGlobsDecideInThePage)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    auto folder = extensions_folder(root, {});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    std::filesystem::create_directories(folder / "guarded");
    std::ofstream(folder / "guarded" / "manifest.json") << nlohmann::json{{"manifest_version", 3}, {"name", "Guarded"},
        {"content_scripts", {{{"matches", {origin + "/page.html", origin + "/excluded.html"}}, {"exclude_globs", {"*excluded*"}},
                                 {"js", {"a.js", "b.js"}}, {"css", {"g.css"}}, {"run_at", "document_end"}},
                                {{"matches", {"http://127.0.0.1:1/*"}}, {"js", {"never.js"}}}}}};
    std::ofstream(folder / "guarded" / "a.js") << "let guardedSeen = ['a'];";
    std::ofstream(folder / "guarded" / "b.js") << "guardedSeen.push('b'); globalThis.guarded = guardedSeen.join();";
    std::ofstream(folder / "guarded" / "g.css") << "#target { color: rgb(4, 5, 6); }";
    std::ofstream(folder / "guarded" / "never.js") << "globalThis.never = true;";

    ExtensionPackage extensions(server.url("/page.html"), folder);
    run_on_page(extensions, server, [&](const MainWindow& main) {
        const std::string world = "trov-extension-guarded";
        EXPECT_TRUE(wait_until([&] { return run_in_world(main->webview(), world, "String(globalThis.guarded)") == "\"a,b\""; }));
        EXPECT_EQ(run_in_world(main->webview(), world, "String(globalThis.never)"), "\"undefined\"");
        EXPECT_EQ(run_script(main->webview(), "getComputedStyle(document.getElementById('target')).color"), "\"rgb(4, 5, 6)\"");
        webkit_web_view_load_uri(main->webview(), server.url("/excluded.html").c_str());
        ASSERT_TRUE(wait_for_page("trov", server.url("/excluded.html")));
        EXPECT_EQ(run_in_world(main->webview(), world, "String(globalThis.guarded)"), "\"undefined\"");
    });
}

TEST(Extensions, StoragePersistsAcrossRunsButNotIncognito)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    extensions_folder(root, {"vivid"});
    // The page's load can end before the event reaches its listener.
    auto installed = [](WebKitWebView* background) {
        return wait_until([&] { return run_script(background, "self.installs.join()") == "\"install\""; });
    };
    with_background(root, server, nlohmann::json::object(), [&](WebKitWebView* background) {
        EXPECT_TRUE(installed(background));
        EXPECT_EQ(settled(background, "chrome.storage.local.set({ kept: 'yes', count: 2 })"), "ok:undefined");
        // The sync area is the same area here.
        EXPECT_EQ(settled(background, "chrome.storage.sync.get('kept')"), R"(ok:{"kept":"yes"})");
    });
    auto stored = root / "data" / "com.example.trovengine" / "extension-storage" / (extensions::storage_name("vivid") + ".json");
    EXPECT_TRUE(std::filesystem::is_regular_file(stored));

    with_background(root, server, nlohmann::json::object(), [&](WebKitWebView* background) {
        // Installed once: the same version is not installed again.
        EXPECT_EQ(run_script(background, "self.installs.join()"), "\"\"");
        EXPECT_EQ(settled(background, "chrome.storage.local.get(['kept', 'count'])"), R"(ok:{"count":2,"kept":"yes"})");
    });

    with_background(root, server, {{"incognito", true}}, [&](WebKitWebView* background) {
        EXPECT_TRUE(installed(background));
        EXPECT_EQ(settled(background, "chrome.storage.local.get('kept')"), "ok:{}");
        EXPECT_EQ(settled(background, "chrome.storage.local.set({ kept: 'private' })"), "ok:undefined");
    });
    // Incognito kept nothing on disk: the stored value is the first run's.
    EXPECT_NE(trov::read_file(stored).value_or("").find("\"yes\""), std::string::npos);
}

} // namespace

namespace {

// Page windows of extensions are plain toplevel windows with the extension's name.
std::vector<GtkWindow*> windows_titled(const std::string& title)
{
    std::vector<GtkWindow*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* text = gtk_window_get_title(window);
        if (text && title == text && gtk_widget_get_visible(GTK_WIDGET(window)))
            found.push_back(window);
    }
    g_list_free(toplevels);
    return found;
}

TEST(Extensions, TheExtensionsMenuOpensPopupAndOptionsPagesInTheirOwnWindows)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid", "classic"}));
    run_on_page(extensions, server, [&](const MainWindow& main) {
        shell::App& app = main->app();
        on_app_menu_event(app, "extension_settings:vivid");
        WebKitWebView* popup = wait_for_extension_page("webkit-extension://vivid/popup.html");
        ASSERT_TRUE(popup);
        // The localized name is the window's title and the popup's own text.
        ASSERT_EQ(windows_titled("Vivid Helper").size(), 1u);
        GtkWindow* window = windows_titled("Vivid Helper").front();
        int width = 0;
        int height = 0;
        gtk_window_get_default_size(window, &width, &height);
        EXPECT_EQ(width, 420);
        EXPECT_EQ(height, 620);
        EXPECT_EQ(run_script(popup, "document.getElementById('name').textContent"), "\"Vivid Helper\"");
        EXPECT_EQ(run_script(popup, "chrome.i18n.getMessage('greeting', [3, 'you'])"), "\"Hello you, 3 times\"");
        // Choosing it again brings the same window forward.
        on_app_menu_event(app, "extension_settings:vivid");
        EXPECT_EQ(windows_titled("Vivid Helper").size(), 1u);

        // The extension asks for its options page: the call completes, then a window opens.
        EXPECT_EQ(settled(popup, "chrome.runtime.openOptionsPage()"), "ok:undefined");
        ASSERT_TRUE(wait_for_extension_page("webkit-extension://vivid/options.html"));
        EXPECT_TRUE(wait_until([&] { return windows_titled("Vivid Helper").size() == 2; }));

        // A version 2 options page whose name has a space.
        on_app_menu_event(app, "extension_settings:classic");
        WebKitWebView* options = wait_for_extension_page("webkit-extension://classic/options%20page.html");
        ASSERT_TRUE(options);
        EXPECT_EQ(run_script(options, "document.getElementById('where').textContent"), "\"webkit-extension://classic/x|object\"");

        // The page's view led elsewhere: the document there gets nothing of the extension.
        webkit_web_view_load_uri(options, server.url("/excluded.html").c_str());
        EXPECT_TRUE(wait_until([&] { return run_script(options, "location.pathname + document.readyState") == "\"/excluded.htmlcomplete\""; }));
        EXPECT_EQ(run_script(options, "typeof window.chrome"), "\"undefined\"");
        // Nor does it reach the extension's files beyond those it shares.
        EXPECT_EQ(settled(options, "new Promise((resolve) => { const s = document.createElement('script');"
                                   " s.src = 'webkit-extension://classic/bg.js'; s.onload = () => resolve('loaded');"
                                   " s.onerror = () => resolve('refused'); document.body.append(s); })"),
            "ok:\"refused\"");
        // Its relay refuses what a script there might send.
        EXPECT_EQ(settled(options, "new Promise((resolve) => { document.addEventListener('trov-extension-reply', (e) => resolve(e.detail), { once: true });"
                                   " document.dispatchEvent(new CustomEvent('trov-extension-call', { detail: '1:{\\\"type\\\":\\\"listen\\\"}' })); })"),
            R"(ok:"1:{\"ok\":false,\"error\":\"This document is not the extension's\"}")");

        // A closed page window takes its page with it; choosing the item again makes a new one.
        gtk_widget_destroy(GTK_WIDGET(window));
        EXPECT_TRUE(wait_until([&] { return windows_titled("Vivid Helper").size() == 1; }));
        on_app_menu_event(app, "extension_settings:vivid");
        WebKitWebView* again = wait_for_extension_page("webkit-extension://vivid/popup.html");
        ASSERT_TRUE(again);
        EXPECT_EQ(windows_titled("Vivid Helper").size(), 2u);

        // A page that closes itself closes its window.
        run_script(again, "window.close(); 0");
        EXPECT_TRUE(wait_until([&] { return windows_titled("Vivid Helper").size() == 1; }));
    });
}

// The web processes this program started, found among its descendants.
int web_processes()
{
    std::map<int, std::vector<int>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = trov::read_file(entry.path() / "stat").value_or("");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    int count = 0;
    std::vector<int> pending{getpid()};
    while (!pending.empty()) {
        int pid = pending.back();
        pending.pop_back();
        for (int child : children[pid]) {
            pending.push_back(child);
            std::string command = trov::read_file("/proc/" + std::to_string(child) + "/comm").value_or("");
            count += command.starts_with("WebKitWebProces") ? 1 : 0;
        }
    }
    return count;
}

TEST(Extensions, HiddenPagesShareOneProcessApartFromWebPagesAndNeverPaintYetKeepTheirTimers)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid", "settled"}));
    // The folder's settings count as applied: applying them restarts the extension and reloads its
    // pages, which would drop the answers asked of them here whenever the checks are slow enough
    // to reach the first poll.
    auto notes = root / "data" / "com.example.trovengine" / "extension-settings";
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "settled.applied") << "S1\n";
    run_on_page(extensions, server, [&](const MainWindow&) {
        WebKitWebView* vivid = wait_for_extension_page("webkit-extension://vivid/");
        WebKitWebView* settled_worker = wait_for_extension_page("webkit-extension://settled/_generated");
        WebKitWebView* settings = wait_for_extension_page("webkit-extension://settled/trov-settings.html");
        ASSERT_TRUE(vivid && settled_worker && settings);
        EXPECT_EQ(run_script(settings, "location.hash"), "\"\"");
        // Three hidden pages of two extensions, one process beside the main window's. A process
        // the engine has let go of may still be ending.
        EXPECT_TRUE(wait_until([] { return web_processes() == 2; }, std::chrono::seconds(10))) << web_processes();
        for (WebKitWebView* view : {vivid, settled_worker, settings}) {
            // The engine knows they are hidden: no frame is ever drawn for them.
            EXPECT_EQ(run_script(view, "document.visibilityState"), "\"hidden\"");
            EXPECT_EQ(settled(view, "new Promise((done) => { let drawn = false; requestAnimationFrame(() => { drawn = true; });"
                                    " setTimeout(() => done(drawn), 300); })"),
                "ok:false");
            // Their timers still run as asked: twenty in a row take milliseconds, where a hidden
            // web page's take about a second each.
            EXPECT_EQ(settled(view, "new Promise((done) => { const start = performance.now(); let left = 20;"
                                    " const next = () => (--left ? setTimeout(next, 0) : done(performance.now() - start < 5000)); next(); })"),
                "ok:true");
        }
        // Sharing a process, each extension keeps its own storage.
        run_script(vivid, "localStorage.setItem('owner', 'vivid'); 0");
        EXPECT_EQ(run_script(settled_worker, "String(localStorage.getItem('owner'))"), "\"null\"");
        EXPECT_EQ(run_script(vivid, "localStorage.getItem('owner')"), "\"vivid\"");
        EXPECT_EQ(web_processes(), 2);
    });
}

// The hosts an extension is granted are readable from its pages and its worker, without the
// server's consent; other hosts are not.
TEST(Extensions, GrantedHostsAreReadableFromTheExtensionsOwnPages)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    server.on("/data.json", {200, "OK", {{"Content-Type", "application/json"}}, R"({"plain":"no CORS headers"})"});
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid"}));
    run_on_page(extensions, server, [&](const MainWindow& main) {
        WebKitWebView* background = wait_for_extension_page("webkit-extension://vivid/");
        ASSERT_TRUE(background);
        const std::string granted = server.url("/data.json");
        const std::string other = "http://localhost:" + std::to_string(server.port()) + "/data.json";
        EXPECT_EQ(settled(background, "fetch('" + granted + "').then((r) => r.json())"), R"(ok:{"plain":"no CORS headers"})");
        EXPECT_EQ(settled(background, "fetch('" + other + "').then((r) => r.status, (e) => e.message)"), "ok:\"Load failed\"");
        on_app_menu_event(main->app(), "extension_settings:vivid");
        WebKitWebView* popup = wait_for_extension_page("webkit-extension://vivid/popup.html");
        ASSERT_TRUE(popup);
        EXPECT_EQ(settled(popup, "fetch('" + granted + "').then((r) => r.json())"), R"(ok:{"plain":"no CORS headers"})");
        // A web page of another origin still needs the server's consent.
        EXPECT_EQ(settled(main->webview(), "fetch('" + other + "').then((r) => r.status, (e) => e.message)"), "ok:\"Load failed\"");
    });
}

// The settled value of a promise made in a script world of the page.
std::string settled_in_world(WebKitWebView* view, const std::string& world, const std::string& call)
{
    run_in_world(view, world, "globalThis.__settled = undefined; (" + call
            + ").then((v) => { globalThis.__settled = 'ok:' + JSON.stringify(v); }, (e) => { globalThis.__settled = 'error:' + e; }); 0");
    std::optional<std::string> answer;
    wait_until([&] {
        answer = run_in_world(view, world, "globalThis.__settled === undefined ? null : globalThis.__settled");
        return answer && *answer != "null";
    });
    return answer ? nlohmann::json::parse(*answer).get<std::string>() : "none";
}

TEST(Extensions, AnIdleServiceWorkerIsSuspendedAndTheNextMessageStartsItAgain)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid"}));
    RunOptions options = private_instance();
    options.worker_idle_limit = std::chrono::seconds(2);
    auto greetings = [](WebKitWebView* view) {
        auto answer = run_in_world(view, vivid_world, "globalThis.vividAnswer ? String(globalThis.vividAnswer.greetings) : ''");
        return answer ? nlohmann::json::parse(*answer).get<std::string>() : "";
    };
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/page.html"));
            ASSERT_TRUE(main);
            // The page and its frame greeted the worker, which counts the greetings in its storage.
            std::string first;
            EXPECT_TRUE(wait_until([&] { return !(first = greetings(main->webview())).empty(); }));
            EXPECT_TRUE(find_extension_view("webkit-extension://vivid/"));
            // Idle, it is told and its page goes; what it kept when told is there.
            EXPECT_TRUE(wait_until([&] { return find_extension_view("webkit-extension://vivid/") == nullptr; }));
            EXPECT_EQ(settled_in_world(main->webview(), vivid_world, "chrome.storage.local.get('framesBeforeSuspension')"),
                R"(ok:{"framesBeforeSuspension":2})");
            // The next page's greetings start it again, and it answers them with its count.
            run_script(main->webview(), "window.before = 1; 0");
            webkit_web_view_load_uri(main->webview(), server.url("/page.html").c_str());
            EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "String(window.before)") == "\"undefined\""; }));
            std::string again;
            EXPECT_TRUE(wait_until([&] { return !(again = greetings(main->webview())).empty(); }));
            EXPECT_GT(std::atoi(again.c_str()), std::atoi(first.c_str())) << first << " then " << again;
        },
        options);
    EXPECT_EQ(status, 0);
}

TEST(Extensions, AClosedWindowsTabIsReportedGoneAtOnce)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url("/page.html"), extensions_folder(root, {"vivid"}), nlohmann::json::object(), {{"multi_window", true}});
    run_on_page(extensions, server, [&](const MainWindow& main) {
        WebKitWebView* background = wait_for_extension_page("webkit-extension://vivid/");
        ASSERT_TRUE(background);
        run_script(background, "self.removed = []; chrome.tabs.onRemoved.addListener((id, info) => self.removed.push([id, info.isWindowClosing])); 0");
        // A load in a tab: loading with its address, then its title and complete, in the order
        // the engine learns them.
        run_script(background, "self.updates = []; chrome.tabs.onUpdated.addListener((id, info, tab) =>"
                               " self.updates.push([id, info.status, info.url, info.title, tab.id].join('|'))); 0");
        webkit_web_view_load_uri(main->webview(), server.url("/excluded.html").c_str());
        const std::string expected = "[\"1|loading|" + server.url("/excluded.html") + "||1\",\"1|complete|||1\",\"1|||Excluded|1\"]";
        const std::string seen = "JSON.stringify(self.updates.slice(0, 1).concat(self.updates.slice(1).sort()))";
        EXPECT_TRUE(wait_until([&] { return run_script(background, seen) == nlohmann::json(expected).dump(); }))
            << run_script(background, "JSON.stringify(self.updates)").value_or("none");
        on_app_menu_event(main->app(), "new_window");
        auto second = wait_for_page("trov-1", server.url("/page.html"));
        ASSERT_TRUE(second);
        EXPECT_TRUE(wait_until([&] { return settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))") == "ok:[1,2]"; }));

        ASSERT_TRUE(second->close().ok());
        EXPECT_TRUE(wait_until([&] { return run_script(background, "JSON.stringify(self.removed)") == "\"[[2,true]]\""; }));
        EXPECT_EQ(settled(background, "chrome.tabs.query({}).then((tabs) => tabs.map((t) => t.id))"), "ok:[1]");
    });
}

TEST(Extensions, HostileAndBrokenExtensionsAreRefusedAndTheOthersStillLoad)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    server.on("/probe.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Probe</title>"
        "<script src='webkit-extension://vivid/shared/probe.js'></script>"
        "<script src='webkit-extension://vivid/private.js'></script>"});
    auto folder = extensions_folder(root, {"vivid"});
    auto write = [&](const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    write(folder / "hostile" / "manifest.json", R"({"manifest_version": 3, "name": "__MSG_stolen__", "default_locale": "../../x",
        "version": "1", "action": {"default_popup": "https://example.com/"}, "options_page": "../outside.html",
        "background": {"service_worker": "bg.js"}})");
    write(folder / "hostile" / "bg.js", "self.started = true;");
    write(folder / "x" / "messages.json", R"({"stolen": {"message": "Stolen"}})");
    write(root / "secret.txt", "secret");
    std::filesystem::create_symlink(root / "secret.txt", folder / "hostile" / "leak.txt");
    write(folder / "comment" / "manifest.json", "{ /* no */ \"manifest_version\": 3 }");
    std::filesystem::create_directories(folder / "nomanifest");
    std::filesystem::create_directories(folder / "dirmanifest" / "manifest.json");
    write(folder / "climber" / "manifest.json", R"({"manifest_version": 3, "name": "Climber", "content_scripts": [{"matches": ["<all_urls>"], "js": ["../vivid/first.js"]}]})");
    write(folder / "A_b" / "manifest.json", R"({"manifest_version": 3, "name": "First"})");
    write(folder / "x415f62" / "manifest.json", R"({"manifest_version": 3, "name": "Second"})");

    ExtensionPackage extensions(server.url("/page.html"), folder);
    ::testing::internal::CaptureStderr();
    run_on_page(extensions, server, [&](const MainWindow& main) {
        // The good extension still runs.
        EXPECT_EQ(run_in_world(main->webview(), vivid_world, "globalThis.vividOrder.join(',')"), "\"first,second:loading\"");

        WebKitWebView* hostile = wait_for_extension_page("webkit-extension://hostile/");
        ASSERT_TRUE(hostile);
        // Nothing outside the extension is served, however it is asked for.
        for (const char* path : {"leak.txt", "%2e%2e/%2e%2e/secret.txt", "..%2F..%2Fsecret.txt", "bg.js%00", "%5C..%5Csecret.txt"}) {
            EXPECT_EQ(settled(hostile, std::string("fetch('") + path + "').then((r) => r.status)"), "ok:404") << path;
        }
        EXPECT_EQ(settled(hostile, "fetch('bg.js').then((r) => r.headers.get('Content-Type'))"), "ok:\"text/javascript\"");
        // Another extension's files are not its own.
        EXPECT_EQ(settled(hostile, "fetch('webkit-extension://vivid/background.js').then((r) => r.status, () => 'refused')"), "ok:\"refused\"");
        EXPECT_EQ(settled(hostile, "chrome.runtime.openOptionsPage()"), "error:Error: Could not create an options page.");

        // An absolute popup address is no page of the extension.
        on_app_menu_event(main->app(), "extension_settings:hostile");

        // Web pages reach only the files an extension shares.
        webkit_web_view_load_uri(main->webview(), server.url("/probe.html").c_str());
        ASSERT_TRUE(wait_for_page("trov", server.url("/probe.html")));
        EXPECT_EQ(run_script(main->webview(), "String(window.sharedProbe) + String(window.privateProbe)"), "\"1undefined\"");
        // and may read them as a browser lets them, but nothing else.
        EXPECT_EQ(settled(main->webview(), "fetch('webkit-extension://vivid/shared/probe.js').then((r) => r.status, () => 'refused')"), "ok:200");
        EXPECT_EQ(settled(main->webview(), "fetch('webkit-extension://vivid/private.js').then((r) => r.status, () => 'refused')"), "ok:\"refused\"");
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    for (const char* line : {"[Trov] Could not read the extension comment: manifest.json: ",
             "[Trov] Could not read the extension climber: The content script file '../vivid/first.js' is not a file of the extension",
             "[Trov] Could not load the extension x415f62: the extension A_b already has the address webkit-extension://x415f62/",
             "[Trov] The extension hostile has no page to show"}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }
    // The hostile locale read nothing outside the extension, and broken folders are not extensions.
    EXPECT_EQ(printed.find("Stolen"), std::string::npos);
    EXPECT_EQ(printed.find("nomanifest"), std::string::npos);
    EXPECT_EQ(printed.find("dirmanifest"), std::string::npos);
}

} // namespace

namespace {

TEST(ExtensionSettings, FirstStartAppliesRestartsAndReloadsTheMainWindowButNotPopupsLaterStartsWatch)
{
    auto root = isolate_user_folders();
    HttpServer server;
    serve_pages(server);
    extensions_folder(root, {"settled"});
    auto notes = root / "data" / "com.example.trovengine" / "extension-settings";
    auto text = [&](const std::string& file) { return trov::read_file(notes / file).value_or("<missing>"); };
    auto starts = [&](WebKitWebView* background) { return settled(background, "chrome.storage.local.get('starts').then((items) => items.starts)"); };

    ExtensionPackage extensions(server.url("/page.html"), root / "extensions");
    run_on_page(extensions, server, [&](const MainWindow& main) {
        WebKitWebView* settings = wait_for_extension_page("webkit-extension://settled/trov-settings.html");
        ASSERT_TRUE(settings);
        run_script(main->webview(), "window.opened = window.open('about:blank', '', 'width=300,height=300');"
                                    "window.opened.location.href = '" + server.url("/frame.html") + "'; window.mark = 1; 0");
        auto popup = wait_for_page("trov-popup-1", server.url("/frame.html"));
        ASSERT_TRUE(popup);
        run_script(popup->webview(), "window.mark = 1; 0");

        // Applied once, noted, then the extension restarts and the main window reloads.
        EXPECT_TRUE(wait_until([&] { return text("settled.applied") == "S1\n"; }));
        EXPECT_EQ(text("settled.ids"), "S1\n");
        EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "String(window.mark)") == "\"undefined\""; }));
        EXPECT_EQ(run_script(popup->webview(), "String(window.mark)"), "\"1\"");
        // Watching now: the settings the extension holds are kept as a snapshot.
        EXPECT_TRUE(wait_until([&] { return text("settled.json") == R"({"colour":"teal","id":"S1"})"; }));
        WebKitWebView* background = wait_for_extension_page("webkit-extension://settled/_generated");
        ASSERT_TRUE(background);
        EXPECT_EQ(starts(background), "ok:2");
    });

    run_on_page(extensions, server, [&](const MainWindow&) {
        WebKitWebView* settings = wait_for_extension_page("webkit-extension://settled/trov-settings.html");
        ASSERT_TRUE(settings);
        EXPECT_EQ(run_script(settings, "location.hash"), "\"\"");
        WebKitWebView* background = wait_for_extension_page("webkit-extension://settled/_generated");
        ASSERT_TRUE(background);
        EXPECT_TRUE(wait_until([&] { return starts(background) == "ok:3"; }));
        // The poll sees settings it kept already: nothing is written or restarted.
        EXPECT_TRUE(wait_until([&] { return run_script(settings, "trovSettings.state") == "\"ready\""; }));
        EXPECT_EQ(text("settled.applied"), "S1\n");
        EXPECT_EQ(text("settled.ids"), "S1\n");
    });
}

} // namespace
