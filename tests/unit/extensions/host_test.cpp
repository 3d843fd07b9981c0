/*
 * Tests for the extension host's life inside the app. They cover when the host exists, how
 * readiness gates queued actions, and how tabs and windows are reported to extensions. They also
 * cover how clashing ids and addresses are refused, how storage follows an extension, and how page
 * windows open. ExtensionHost wires an ExtensionsFolder, a FakeExtensionPlatform and an AppFixture
 * together. Each run starts the app; draining the fake queue or settling finishes the loads, and
 * EventListener reads events as a chosen extension page hears them.
 */
#include "app/app_menu.h"
#include "app/extensions/host.h"
#include "app/extensions/names.h"
#include "extension_folders.h"
#include "support/app_fixture.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using extensions::Host;

namespace {

const std::string plain_manifest = R"({"manifest_version": 3, "name": "Plain", "version": "1"})";
// Gives the extension a service worker background, so it gets a page whose events the tests can
// listen to.
const std::string background_manifest = R"({"manifest_version": 3, "name": "Worker", "version": "1", "background": {"service_worker": "sw.js"}})";

class ExtensionHost : public ::testing::Test {
protected:
    // The app reads extensions from this test's folder and uses the fake layer. The last menu test
    // shows that without a layer, extensions are not supported.
    ExtensionHost()
    {
        fixture.extensions_dir = folder.path().string();
        fixture.platform().extension_layer = &layer;
    }

    // Null when the app holds no ExtensionSystem, as happens when no extensions folder is
    // configured.
    Host* host(shell::App& app)
    {
        auto system = app.state<extensions::ExtensionSystem>();
        return system ? system->host.get() : nullptr;
    }

    void run(std::function<void(shell::App&)> script)
    {
        fixture.run(std::move(script));
    }

    // A run with the "worker" extension loaded: `script` gets the host and the events as the
    // extension's background page hears them.
    void run_with_worker(const std::function<void(shell::App&, Host&, EventListener&)>& script, const std::string& manifest = background_manifest)
    {
        folder.add("worker", manifest);
        folder.file("worker/sw.js", "");
        run([&](shell::App& app) {
            // Settling finishes the loads, so the worker's page exists before it is looked up.
            fixture.settle();
            Host& h = *host(app);
            auto background = layer.controller->pages_of("worker").front();
            EventListener listener(h, shell::ExtensionSender{"worker", background->id(), nullptr});
            script(app, h, listener);
        });
    }

    // A second window built with the host's controller.
    Result<std::shared_ptr<shell::Window>> second_window(shell::App& app)
    {
        shell::WindowSpec spec;
        spec.label = "trov-1";
        spec.url = "https://example.com/";
        // The host's controller is what makes this window a tab the host tracks; a window without
        // it is not one.
        spec.extension_controller = layer.controller;
        return app.create_window(spec);
    }

    // Members are destroyed in reverse order, so the fixture, which keeps a pointer to layer, goes
    // before the layer and before the folder it reads.
    ExtensionsFolder folder;
    FakeExtensionPlatform layer;
    AppFixture fixture;
};

TEST_F(ExtensionHost, QueuedActionRunsRightAfterTheLastLoadWithoutTheFallback)
{
    folder.add("one", plain_manifest);
    folder.add("two", plain_manifest);
    run([&](shell::App& app) {
        ASSERT_TRUE(host(app));
        // One controller serves both extensions.
        EXPECT_EQ(layer.created, 1);
        EXPECT_FALSE(host(app)->is_ready());
        int runs = 0;
        extensions::when_ready(app, [&] { ++runs; });
        EXPECT_EQ(runs, 0);
        ::testing::internal::CaptureStderr();
        // Draining the fake queue completes both loads, and the waiting action runs at that moment
        // rather than on the three-second fallback.
        fixture.platform().queue().drain();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(host(app)->is_ready());
        EXPECT_EQ(host(app)->extensions().size(), 2u);
        // The fallback finds nothing left to run and says nothing.
        fixture.settle(extensions::ready_fallback);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // Once ready, actions run before when_ready returns.
        extensions::when_ready(app, [&] { ++runs; });
        EXPECT_EQ(runs, 2);
    });
}

// A manifest that fails to parse and one with manifest_version 1 are reported on stderr. Both
// still count as finished loads, so readiness is reached with only "good" loaded.
TEST_F(ExtensionHost, AFailedLoadCountsTowardsReadiness)
{
    folder.add("broken", "{ // comment\n}");
    folder.add("good", plain_manifest);
    folder.add("old", R"({"manifest_version": 1, "name": "Old"})");
    run([&](shell::App& app) {
        int runs = 0;
        extensions::when_ready(app, [&] { ++runs; });
        ::testing::internal::CaptureStderr();
        fixture.platform().queue().drain();
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(runs, 1);
        EXPECT_NE(printed.find("[Trov] Could not read the extension broken: manifest.json: "), std::string::npos) << printed;
        EXPECT_NE(printed.find("[Trov] Could not read the extension old: Unsupported 'manifest_version'"), std::string::npos) << printed;
        EXPECT_EQ(host(app)->extensions().size(), 1u);
        EXPECT_TRUE(host(app)->extension("good"));
    });
}

TEST_F(ExtensionHost, SlowLoadsLetQueuedActionsRunAfterThreeSecondsOnce)
{
    folder.add("slow", plain_manifest);
    run([&](shell::App& app) {
        int first = 0;
        int second = 0;
        extensions::when_ready(app, [&] { ++first; });
        // The two actions are queued at 0 s and 1 s; both run when the clock reaches 3 s, and the
        // warning is printed once.
        fixture.platform().manual_clock().advance(std::chrono::seconds(1));
        extensions::when_ready(app, [&] { ++second; });
        ::testing::internal::CaptureStderr();
        fixture.platform().manual_clock().advance(std::chrono::seconds(2));
        // The first fallback runs every action queued so far.
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        // One more second shows that the fallback does not fire or print again.
        fixture.platform().manual_clock().advance(std::chrono::seconds(1));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Trov] Extensions are still loading; opening the page without them\n");
        // The load completes later: nothing runs again, and the host is ready.
        fixture.platform().queue().drain();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_TRUE(host(app)->is_ready());
    });
}

TEST_F(ExtensionHost, WithoutExtensionFoldersThereIsNoHostAndPagesOpenAtOnce)
{
    // A folder without a manifest does not count, so no host or controller is made and the main
    // window opens its URL at once.
    std::filesystem::create_directories(folder.path() / "not-an-extension");
    fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}});
    run([&](shell::App& app) {
        EXPECT_FALSE(host(app));
        EXPECT_EQ(layer.created, 0);
        auto main = fixture.window("trov");
        EXPECT_EQ(main->spec.url, "https://example.com/app");
        EXPECT_FALSE(main->spec.extension_controller);
        int runs = 0;
        extensions::when_ready(app, [&] { ++runs; });
        EXPECT_EQ(runs, 1);
        // A folder that gains an extension later is found by the next window.
        folder.add("late", plain_manifest);
        // configuration looks at the folder again, finds an extension now, and creates the one
        // controller.
        EXPECT_TRUE(extensions::configuration(app, folder.path(), false));
        EXPECT_EQ(layer.created, 1);
    });
}

TEST_F(ExtensionHost, WithoutAnExtensionsFolderNothingOfTheHostRuns)
{
    folder.add("one", plain_manifest);
    // With no extensions folder configured, no ExtensionSystem state is created, and the injected
    // script carries site_styles true.
    fixture.extensions_dir.reset();
    fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}});
    run([&](shell::App& app) {
        EXPECT_FALSE(app.state<extensions::ExtensionSystem>());
        EXPECT_EQ(layer.created, 0);
        EXPECT_EQ(fixture.window("trov")->spec.url, "https://example.com/app");
        EXPECT_NE(fixture.window("trov")->spec.scripts.front().source.find("\"site_styles\":true"), std::string::npos);
    });
}

TEST_F(ExtensionHost, TheMainWindowsWebPageWaitsForTheExtensions)
{
    folder.add("one", plain_manifest);
    // A site that asks for a sign-in waits too, with its answers in place from the start.
    for (bool sign_in : {false, true}) {
        // A fresh fixture is made for each pass because basic_auth is fixed when the app starts;
        // every pass shares the same layer and folder.
        AppFixture fixture;
        fixture.extensions_dir = folder.path().string();
        fixture.platform().extension_layer = &layer;
        fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}, {"site_styles", false}},
            {{"basic_auth", sign_in}});
        fixture.run([&](shell::App&) {
            auto main = fixture.window("trov");
            // The web view opens nothing until then, so that the page is the first of its history.
            EXPECT_EQ(main->spec.url, "") << sign_in;
            EXPECT_TRUE(main->history.empty());
            // The sign-in handler is installed from the start only when basic_auth is set.
            EXPECT_EQ(bool(main->handlers().authenticate), sign_in);
            EXPECT_EQ(main->spec.extension_controller, layer.controller);
            // With extensions active a configured false is kept.
            EXPECT_NE(main->spec.scripts.front().source.find("\"site_styles\":false"), std::string::npos);
            EXPECT_EQ(main->current_url, "");
            // Settling finishes the loads, after which the held-back URL is opened.
            fixture.settle();
            EXPECT_EQ(main->current_url, "https://example.com/app");
        });
    }
}

TEST_F(ExtensionHost, PackagedPagesOpenAtOnce)
{
    // A packaged index page does not wait for the extensions, though its window still gets the
    // controller.
    folder.add("one", plain_manifest);
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        EXPECT_EQ(main->spec.url, "trov://localhost/index.html");
        EXPECT_TRUE(main->spec.extension_controller);
    });
}

TEST_F(ExtensionHost, EveryLaterWindowSharesTheFirstController)
{
    folder.add("one", plain_manifest);
    run([&](shell::App& app) {
        auto first = extensions::configuration(app, folder.path(), false);
        // The second call asks with true but gets the same controller, and the host still reports
        // incognito() as false.
        auto other = extensions::configuration(app, folder.path(), true);
        EXPECT_EQ(first, other);
        EXPECT_EQ(layer.created, 1);
        EXPECT_FALSE(host(app)->incognito());
    });
}

// Registration as the extensions see it, through the events their pages listen to.
TEST_F(ExtensionHost, RegistrationReportsTabsAndTheWindowOnce)
{
    // The install event waits for the background page's first request.
    run_with_worker([&](shell::App& app, Host& h, EventListener& listener) {
        auto events = listener.take();
        // The worker's first request has been made by now, so exactly one event, the install, is
        // waiting.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["name"], "runtime.onInstalled");
        EXPECT_EQ(events[0]["args"][0]["reason"], "install");

        auto main = fixture.window("trov");
        auto first_tab = layer.controller->tab(*main);
        ASSERT_EQ(h.tabs().live().size(), 1u);
        // Marking the first tab dead lets the next registration notice its removal.
        first_tab->alive = false;

        auto other = second_window(app);
        ASSERT_TRUE(other.ok());
        // Registering the second window reports the removal of tab 1, then the creation and
        // activation of tab 2 and a focus change.
        h.register_webview(**other);
        events = listener.take();
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back(event["name"]);
        // The window was reported open with the first tab, so only the tabs change now.
        EXPECT_EQ(names, (std::vector<std::string>{"tabs.onRemoved", "tabs.onCreated", "tabs.onActivated", "windows.onFocusChanged"}));
        EXPECT_EQ(events[0]["args"][0], 1);
        EXPECT_EQ(events[1]["args"][0]["id"], 2);
        // Tab 1 is gone and tab 2 is live, so the count stays at 1.
        EXPECT_EQ(h.tabs().live().size(), 1u);

        // A window built without the host's controller, a popup for instance, is no tab.
        auto popup = app.create_window([] {
            shell::WindowSpec spec;
            spec.label = "trov-popup-2";
            spec.url = "about:blank";
            return spec;
        }());
        h.register_webview(**popup);
        EXPECT_EQ(h.tabs().live().size(), 1u);
    });
}

// Every later start of the program is a start for an extension installed before; the first is
// its installation only.
TEST_F(ExtensionHost, StartsAfterTheInstallationAreReportedAsStartups)
{
    // Each call is a new run of the program over the same folder and app data. What earlier runs
    // recorded decides between install, startup and update.
    auto names_at_start = [&](const std::string& version) {
        folder.add("worker", R"({"manifest_version": 3, "name": "Worker", "version": ")" + version + R"(", "background": {"service_worker": "sw.js"}})");
        folder.file("worker/sw.js", "");
        std::vector<std::string> names;
        run([&](shell::App& app) {
            fixture.settle();
            EventListener listener(*host(app), shell::ExtensionSender{"worker", layer.controller->pages_of("worker").front()->id(), nullptr});
            for (const auto& event : listener.take())
                names.push_back(event["name"].get<std::string>() + (event["args"].empty() ? "" : ":" + event["args"][0].value("reason", "")));
        });
        return names;
    };
    EXPECT_EQ(names_at_start("1"), (std::vector<std::string>{"runtime.onInstalled:install"}));
    EXPECT_EQ(names_at_start("1"), (std::vector<std::string>{"runtime.onStartup"}));
    // With version 2, the start is reported first and then the update.
    EXPECT_EQ(names_at_start("2"), (std::vector<std::string>{"runtime.onStartup", "runtime.onInstalled:update"}));
}

// A tab's loads and title reach the extensions' pages as tabs.onUpdated, with the tab as it is, for
// an extension that may read tabs.
TEST_F(ExtensionHost, ChangesOfATabAreReportedAsUpdates)
{
    const std::string manifest
        = R"({"manifest_version": 3, "name": "Worker", "version": "1", "permissions": ["tabs"], "background": {"service_worker": "sw.js"}})";
    run_with_worker([&](shell::App&, Host& h, EventListener& listener) {
        listener.take();
        auto tab = layer.controller->tab(*fixture.window("trov"));
        tab->page_url = "https://example.com/next";
        tab->loading = true;
        // Each change reports only the fields it touched: the loading status with the URL, then
        // the title, then the completed status.
        h.tab_updated(tab, shell::TabChange::Loading);
        tab->page_title = "Next";
        h.tab_updated(tab, shell::TabChange::Title);
        tab->page_title = "";
        // An empty title is not reported, so four changes give three events.
        h.tab_updated(tab, shell::TabChange::Title);
        tab->loading = false;
        h.tab_updated(tab, shell::TabChange::Complete);
        std::vector<nlohmann::json> infos;
        for (const auto& event : listener.take()) {
            EXPECT_EQ(event["name"], "tabs.onUpdated");
            EXPECT_EQ(event["args"][0], 1);
            EXPECT_EQ(event["args"][2]["id"], 1);
            infos.push_back(event["args"][1]);
        }
        EXPECT_EQ(infos, (std::vector<nlohmann::json>{{{"status", "loading"}, {"url", "https://example.com/next"}}, {{"title", "Next"}},
                             {{"status", "complete"}}}));
    }, manifest);
}

TEST_F(ExtensionHost, ADestroyedWebViewIsReportedClosedAtOnceAndOnlyOnce)
{
    run_with_worker([&](shell::App& app, Host& h, EventListener& listener) {
        listener.take();

        auto main = fixture.window("trov");
        auto tab = layer.controller->tab(*main);
        tab->alive = false;
        // tab_gone reports the removal at once, with windowId 1 and isWindowClosing true, and
        // drops the tab from the live list.
        h.tab_gone(tab);
        auto events = listener.take();
        ASSERT_EQ(events.size(), 1u) << events.dump();
        EXPECT_EQ(events[0]["name"], "tabs.onRemoved");
        EXPECT_EQ(events[0]["args"], nlohmann::json::parse(R"([1, {"windowId": 1, "isWindowClosing": true}])"));
        EXPECT_TRUE(h.tabs().live().empty());
        EXPECT_FALSE(h.tabs().find(1));

        // The next registration does not report it a second time.
        auto other = second_window(app);
        ASSERT_TRUE(other.ok());
        h.register_webview(**other);
        std::vector<std::string> names;
        for (const auto& event : listener.take())
            names.push_back(event["name"]);
        EXPECT_EQ(names, (std::vector<std::string>{"tabs.onCreated", "tabs.onActivated", "windows.onFocusChanged"}));
        // Gone twice is still gone once.
        h.tab_gone(tab);
        EXPECT_TRUE(listener.take().empty());
    });
}

TEST_F(ExtensionHost, ExtensionsWithTheSameAddressAreRefused)
{
    // Both ids become the same host label: the second one loaded is refused.
    folder.add("A_b", plain_manifest);
    folder.add("a", plain_manifest);
    // "A_b" is not a valid label, so its host is "x415f62"; this folder's name is a valid label
    // and is its own host, the same one. "A_b" sorts first by bytes and loads, "a" is unaffected,
    // and this folder is refused.
    folder.add("x415f62", plain_manifest);
    run([&](shell::App& app) {
        ::testing::internal::CaptureStderr();
        fixture.settle();
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(host(app)->extension("A_b"));
        EXPECT_TRUE(host(app)->extension("a"));
        EXPECT_FALSE(host(app)->extension("x415f62"));
        EXPECT_NE(printed.find("[Trov] Could not load the extension x415f62: the extension A_b already has the address webkit-extension://x415f62/"),
            std::string::npos)
            << printed;
    });
}

// Two ids that begin with the same 28 bytes have one address, and only the first loads; yet each
// keeps its own storage, so a folder that sorts first cannot read what the other one stored.
TEST_F(ExtensionHost, ExtensionsWhoseAddressesCollideNeverReadEachOthersStorage)
{
    const std::string manifest = R"({"manifest_version": 3, "name": "Passwords", "version": "1", "permissions": ["storage"],
        "background": {"service_worker": "sw.js"}})";
    const std::string victim = "my_extension_for_passwords_v2";
    // '!' sorts below '2', so once both folders exist, the intruder loads and the victim is
    // refused.
    const std::string intruder = "my_extension_for_passwords_v!";
    ASSERT_EQ(extensions::page_host(victim), extensions::page_host(intruder));
    // Sends a storage call from the extension's first page and answers the raw reply. The method
    // is set when the second argument is an object, and get otherwise.
    auto storage = [&](shell::App& app, const std::string& id, const nlohmann::json& args) {
        Host& h = *host(app);
        EXPECT_TRUE(h.extension(id)) << id;
        MessageProbe probe;
        probe.send(h, shell::ExtensionSender{id, layer.controller->pages_of(id).front()->id(), nullptr},
            {{"type", "call"}, {"ns", "storage"}, {"method", args.size() > 1 && !args[1].is_null() && args[1].is_object() ? "set" : "get"},
                {"args", args}});
        return probe.answer();
    };
    folder.add(victim, manifest);
    folder.file(victim + "/sw.js", "");
    run([&](shell::App& app) {
        fixture.settle();
        // In the first run only the victim exists, and it stores its secret.
        EXPECT_EQ(storage(app, victim, {"local", {{"secret", "the victim's"}}}), "ok:null");
    });
    folder.add(intruder, manifest);
    folder.file(intruder + "/sw.js", "");
    ::testing::internal::CaptureStderr();
    run([&](shell::App& app) {
        fixture.settle();
        EXPECT_FALSE(host(app)->extension(victim));
        // The intruder, loaded at the shared address, sees an empty store of its own.
        EXPECT_EQ(storage(app, intruder, {"local", nullptr}), "ok:{}");
        EXPECT_EQ(storage(app, intruder, {"local", {{"planted", "the intruder's"}}}), "ok:null");
    });
    ::testing::internal::GetCapturedStderr();
    // With the intruder gone the victim loads again, and its secret is untouched by the intruder's
    // write.
    std::filesystem::remove_all(folder.path() / intruder);
    run([&](shell::App& app) {
        fixture.settle();
        EXPECT_EQ(storage(app, victim, {"local", nullptr}), R"(ok:{"secret":"the victim's"})");
    });
}

// Files named by the page host, as they were before, go to the one extension with that address,
// and stay untouched while two folders claim it.
TEST_F(ExtensionHost, StorageOfTheOldNamingGoesOnlyToTheExtensionThatHadTheAddress)
{
    const std::string manifest = R"({"manifest_version": 3, "name": "Kept", "version": "1", "permissions": ["storage"],
        "background": {"service_worker": "sw.js"}})";
    folder.add("plain-label", manifest);
    folder.add("Mixed.Case", manifest);
    folder.add("my_extension_for_passwords_v2", manifest);
    folder.add("my_extension_for_passwords_v!", manifest);
    for (const char* id : {"plain-label", "Mixed.Case", "my_extension_for_passwords_v2", "my_extension_for_passwords_v!"})
        folder.file(std::string(id) + "/sw.js", "");
    std::filesystem::path stored;
    // This run only finds where the app keeps extension storage.
    run([&](shell::App& app) {
        stored = *app.app_data_dir() / "extension-storage";
    });
    const std::string shared_host = extensions::page_host("my_extension_for_passwords_v2");
    for (const std::string& host : {std::string("plain-label"), extensions::page_host("Mixed.Case"), shared_host}) {
        // Files are written under the old names, the page host of each id, with a version file
        // beside the data.
        write_tree_file(stored / (host + ".json"), R"({"old":")" + host + R"("})");
        write_tree_file(stored / (host + ".version"), "1");
    }
    ::testing::internal::CaptureStderr();
    run([&](shell::App& app) {
        fixture.settle();
        for (const std::string id : {"plain-label", "Mixed.Case", "my_extension_for_passwords_v!"}) {
            MessageProbe probe;
            auto background = layer.controller->pages_of(id).front();
            probe.send(*host(app), shell::ExtensionSender{id, background->id(), nullptr},
                {{"type", "call"}, {"ns", "storage"}, {"method", "get"}, {"args", {"local", nullptr}}});
            // "v!" sorts first and loads at the shared address, but the old files are not handed
            // over while two folders claim that address. So it starts empty and is told it was
            // installed.
            bool inherits = id != "my_extension_for_passwords_v!";
            EXPECT_EQ(probe.answer(), inherits ? R"(ok:{"old":")" + extensions::page_host(id) + R"("})" : "ok:{}") << id;
            // Its version came along: it was installed before, and is not told again.
            EventListener listener(*host(app), shell::ExtensionSender{id, background->id(), nullptr});
            auto events = listener.take();
            bool installed = std::any_of(events.begin(), events.end(), [](const auto& event) { return event["name"] == "runtime.onInstalled"; });
            EXPECT_EQ(installed, !inherits) << id;
        }
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[Trov] The stored data at the address " + shared_host
                  + " stays untouched: the extensions my_extension_for_passwords_v! and my_extension_for_passwords_v2 both have that address"),
        std::string::npos)
        << printed;
    // The shared file stays where it was, while plain-label's file has been renamed to its
    // storage_name form.
    EXPECT_TRUE(std::filesystem::is_regular_file(stored / (shared_host + ".json")));
    EXPECT_FALSE(std::filesystem::exists(stored / "plain-label.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(stored / (extensions::storage_name("plain-label") + ".json")));
}

TEST_F(ExtensionHost, ExtensionsWithTheSameIdentifierAreRefused)
{
    // Invalid UTF-8 in a folder name is replaced, so two folders can give one id: only one of
    // them loads, and the other is reported.
    folder.add("\xff", plain_manifest);
    // Both bytes are invalid UTF-8, so both folders become the same U+FFFD id.
    folder.add("\xfe", plain_manifest);
    run([&](shell::App& app) {
        ::testing::internal::CaptureStderr();
        fixture.settle();
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(host(app)->extension("\uFFFD"));
        EXPECT_NE(printed.find("[Trov] Could not load the extension \uFFFD: another extension has the same identifier"), std::string::npos)
            << printed;
    });
}

TEST_F(ExtensionHost, PageWindowsByExtensionAndPage)
{
    folder.add("myext", R"({"manifest_version": 3, "name": "My Extension", "action": {"default_popup": "popup.html"},
        "options_ui": {"page": "settings/index.html"}})");
    folder.add("bare", R"({"manifest_version": 3, "name": ""})");
    folder.add("broken", "{,}");
    run([&](shell::App& app) {
        fixture.settle();
        Host& h = *host(app);
        // open_page answers the page the menu would open. bare has none, and missing is not
        // loaded.
        EXPECT_EQ(extensions::open_page(app, "myext"), "popup.html");
        EXPECT_EQ(extensions::open_page(app, "bare"), std::nullopt);
        EXPECT_EQ(extensions::open_page(app, "missing"), std::nullopt);

        extensions::show_page(app, "myext", std::string("popup.html"));
        auto popup = layer.controller->page_at("webkit-extension://myext/popup.html");
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->spec.window->title, "My Extension");
        // The window is titled with the extension's name and opens at 420 by 620.
        EXPECT_EQ(popup->spec.window->size, (shell::Size{420, 620}));
        EXPECT_EQ(popup->spec.origin, "webkit-extension://myext");
        // Choosing it again brings the same window to the front; a minimized one too.
        extensions::show_page(app, "myext", std::string("popup.html"));
        popup->minimized = true;
        popup->visible = false;
        extensions::show_page(app, "myext", std::string("popup.html"));
        // The two later calls bring the same window forward and restore it from minimized; no new
        // window is made.
        EXPECT_EQ(popup->actions, (std::vector<std::string>{"front", "front"}));
        EXPECT_FALSE(popup->minimized);
        EXPECT_EQ(layer.controller->pages_of("myext").size(), 1u);

        // The options page is another window, keyed apart.
        extensions::show_page(app, "myext", std::nullopt);
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://myext/settings/index.html"));
        // Showing with no page opens the options page, keyed by the id followed by an empty page.
        EXPECT_EQ(h.page_window("myext/"), layer.controller->page_at("webkit-extension://myext/settings/index.html"));
        EXPECT_EQ(h.page_window("myext/popup.html"), popup);

        // A closed window is replaced by a new one.
        popup->alive = false;
        extensions::show_page(app, "myext", std::string("popup.html"));
        // The dead popup is still counted, beside the options window and the new popup.
        EXPECT_EQ(layer.controller->pages_of("myext").size(), 3u);
        EXPECT_NE(h.page_window("myext/popup.html"), popup);

        ::testing::internal::CaptureStderr();
        extensions::show_page(app, "bare", std::nullopt);
        extensions::show_page(app, "broken", std::string("popup.html"));
        extensions::show_page(app, "myext", std::string("https://example.com/"));
        // bare has no page, broken failed to load, and a page with another scheme is not a page of
        // the extension.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Trov] The extension bare has no page to show\n"
            "[Trov] The extension broken is not loaded\n"
            "[Trov] The extension myext has no page to show\n");
        // An extension whose name is empty is titled by its id.
        extensions::show_page(app, "bare", std::string("page.html"));
        EXPECT_EQ(layer.controller->page_at("webkit-extension://bare/page.html")->spec.window->title, "bare");
    });
}

TEST_F(ExtensionHost, TheMenuOpensTheInstalledPage)
{
    folder.add("myext", R"({"manifest_version": 3, "name": "Mine", "action": {"default_popup": "/popup.html"}})");
    run([&](shell::App& app) {
        fixture.settle();
        // The id follows the colon in the menu event; an unknown id opens nothing.
        on_app_menu_event(app, "extension_settings:myext");
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://myext/popup.html"));
        on_app_menu_event(app, "extension_settings:other");
        EXPECT_EQ(layer.controller->pages.size(), 1u);
    });
}

TEST_F(ExtensionHost, SetupListsTheInstalledExtensionsForTheMenu)
{
    folder.add("a-popup", R"({"manifest_version": 3, "name": "Popup", "action": {"default_popup": "p.html"}})");
    folder.add("b-plain", plain_manifest);
    std::vector<MenuExtension> listed;
    // Captures the menu options that the app builds when it starts.
    fixture.options.services.build_app_menu = [&](shell::App&, const AppMenuOptions& options) {
        listed = options.extensions;
        return Status();
    };
    run([&](shell::App&) {
        // Entries keep folder order, and only the first has a page.
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].id, "a-popup");
        EXPECT_EQ(listed[0].name, "Popup");
        EXPECT_TRUE(listed[0].has_page);
        EXPECT_FALSE(listed[1].has_page);
    });
    // Without an extension layer on the platform the menu lists none.
    AppFixture bare;
    bare.extensions_dir = folder.path().string();
    bare.options.services.build_app_menu = fixture.options.services.build_app_menu;
    // This run's menu call replaces listed with an empty list.
    bare.run([&](shell::App& app) {
        EXPECT_TRUE(listed.empty());
        EXPECT_FALSE(extensions::extensions_supported(app));
        EXPECT_FALSE(bare.window("trov")->spec.extension_controller);
    });
}

TEST(UiLanguage, FromTheLocale)
{
    // Language and territory are joined by a hyphen, and the encoding or @ modifier is dropped. No
    // locale, one that is not a language tag, and the C or POSIX locale all give "en".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"de_AT.UTF-8", "de-AT"},
        {"sr_RS@latin", "sr-RS"},
        {"fil_PH", "fil-PH"},
        {std::nullopt, "en"},
        {"../x", "en"},
        // The C locale names no language.
        {"C", "en"},
        {"C.UTF-8", "en"},
        {"POSIX", "en"},
    };
    for (const auto& [locale, tag] : cases)
        EXPECT_EQ(extensions::ui_language_tag(locale), tag) << locale.value_or("none");
}

} // namespace
