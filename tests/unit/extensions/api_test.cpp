/*
 * These tests call the extension API through the host as an extension's background page and
 * content scripts would, and check the answers and the events that reach each context. The fixture
 * writes two extensions into a temporary folder and points the app fixture at that folder and at a
 * fake extension platform. Each run settles the app and hands its host to the test body. Every
 * test stores that host in m_host before calling ask, because ask sends through it. MessageProbe
 * sends one call and reports its answer, and EventListener collects what the host delivers to one
 * sender's context.
 */
#include "app/extensions/host.h"
#include "extension_folders.h"
#include "support/app_fixture.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// An extension with a background page and content scripts, loaded into the host of a run.
class ExtensionApi : public ::testing::Test {
protected:
    ExtensionApi()
    {
        // The app reads extensions from this folder and talks to the fake layer, so both must be
        // set before run starts the app.
        fixture.extensions_dir = folders.path().string();
        fixture.platform().extension_layer = &layer;
        folders.add("ext", R"({"manifest_version": 3, "name": "Ext", "version": "1", "permissions": ["storage"],
            "optional_permissions": ["tabs"], "host_permissions": ["https://*.example.com/*"], "optional_host_permissions": ["http://127.0.0.1/*"],
            "options_page": "options.html", "background": {"service_worker": "sw.js"},
            "content_scripts": [{"matches": ["https://*.example.com/*"], "js": ["cs.js"]}]})");
        // The scripts are empty: the tests play the background and the content scripts themselves,
        // sending their calls and answers by hand.
        folders.file("ext/sw.js", "");
        folders.file("ext/cs.js", "");
        // "nostorage" is a manifest version 2 extension with no permissions, used to see a method
        // refused for want of "storage".
        folders.add("nostorage", R"({"manifest_version": 2, "name": "No storage", "background": {"scripts": ["bg.js"]},
            "content_scripts": [{"matches": ["<all_urls>"], "js": ["cs.js"]}]})");
        folders.file("nostorage/bg.js", "");
        folders.file("nostorage/cs.js", "");
    }

    void run(std::function<void(shell::App&, extensions::Host&)> script)
    {
        // settle lets the app finish loading its extensions before the host is read. A failed
        // ASSERT_TRUE returns only from this lambda, so script never runs without a host.
        fixture.run([&](shell::App& app) {
            fixture.settle();
            auto* host = app.state<extensions::ExtensionSystem>()->host.get();
            ASSERT_TRUE(host);
            script(app, *host);
        });
    }

    // Uses the first page the fake controller lists for the extension as its background page; the
    // sender has a page id and no tab.
    shell::ExtensionSender background(const std::string& extension = "ext")
    {
        return {extension, layer.controller->pages_of(extension).front()->id(), nullptr};
    }
    // A content script in the main "trov" window's tab: no page id, only the tab.
    shell::ExtensionSender content(const std::string& extension = "ext")
    {
        return {extension, std::nullopt, layer.controller->tab(*fixture.window("trov"))};
    }
    // Answers "ok:<JSON>", "error:<text>", or "" while no answer has come; m_host must already be
    // set by the test body.
    std::string ask(const shell::ExtensionSender& sender, const std::string& name, nlohmann::json args = nlohmann::json::array())
    {
        MessageProbe probe;
        probe.send(*m_host, sender, api_call(name, std::move(args)));
        return probe.answer();
    }

    ExtensionsFolder folders;
    FakeExtensionPlatform layer;
    AppFixture fixture;
    // Null outside a test body; each test sets it first thing inside run.
    extensions::Host* m_host = nullptr;
};

TEST_F(ExtensionApi, AContentScriptsMessageWaitsForTheBackgroundAndGetsItsAnswer)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        // A fresh background has only its install event pending, and that event is held until the
        // background asks for its events.
        EventListener worker(h, background());
        // The install event waits for the background's first request.
        auto events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["name"], "runtime.onInstalled");
        MessageProbe sent;
        // Tab id 1 and the example.com URL in the sender checked below are those of the main
        // window's tab.
        sent.send(h, content(), api_call("runtime.sendMessage", {{{"hello", "world"}}}, 0));
        // The background page is still loading: the message waits for it.
        EXPECT_EQ(sent.answer(), "");
        EXPECT_TRUE(worker.take().empty());
        // Marking the background loaded releases the queued message to it.
        h.page_loaded(background().page.value());
        events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0]["type"], "message");
        EXPECT_EQ(events[0]["message"], (nlohmann::json{{"hello", "world"}}));
        EXPECT_EQ(events[0]["sender"]["id"], "ext");
        EXPECT_EQ(events[0]["sender"]["frameId"], 0);
        EXPECT_EQ(events[0]["sender"]["tab"]["id"], 1);
        EXPECT_EQ(events[0]["sender"]["url"], "https://www.example.com/page");
        EXPECT_EQ(events[0]["sender"]["origin"], "https://www.example.com");

        MessageProbe response;
        // The background answers by the event's id, and the waiting probe settles with responded
        // true and the value.
        response.send(h, background(), {{"type", "respond"}, {"id", events[0]["id"]}, {"value", {{"answer", 42}}}});
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":true,"value":{"answer":42}})");

        // Once loaded, messages go at once; one that nobody answers settles with no value.
        sent.send(h, content(), api_call("runtime.sendMessage", {"ping"}));
        events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        // A declined answer settles the call with responded false and no value.
        response.send(h, background(), {{"type", "respond"}, {"id", events[0]["id"]}, {"declined", true}});
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":false})");
    });
}

TEST_F(ExtensionApi, MessagesWithoutAReceiverFailAndGoneReceiversDecline)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        h.page_loaded(background().page.value());
        // Nothing listens yet: the message waits a moment for the page's scripts, then finds no one.
        MessageProbe early;
        early.send(h, content(), api_call("runtime.sendMessage", {"x"}));
        // Moving the manual clock past background_listen_wait ends the wait for a listener without
        // real time passing.
        fixture.platform().manual_clock().advance(extensions::background_listen_wait);
        EXPECT_EQ(early.answer(), "error:Could not establish connection. Receiving end does not exist.");
        EventListener worker(h, background());
        worker.take();
        MessageProbe sent;
        sent.send(h, content(), api_call("runtime.sendMessage", {"x"}));
        ASSERT_EQ(worker.take().size(), 1u);
        // The background's document goes before it answers.
        h.page_committed(background().page.value());
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":false})");
        EXPECT_TRUE(worker.take().empty());
        EXPECT_TRUE(worker.dropped());
    });
}

TEST_F(ExtensionApi, TabsSendMessageReachesOnlyTheNamedFrame)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        h.page_loaded(background().page.value());
        // Two listeners in the same tab, the top frame 0 and frame 77, so the frameId option can
        // be seen choosing between them.
        EventListener top(h, content(), 0);
        EventListener frame(h, content(), 77);
        MessageProbe sent;
        sent.send(h, background(), api_call("tabs.sendMessage", {1, "to the frame", {{"frameId", 77}}}));
        EXPECT_TRUE(top.take().empty());
        auto events = frame.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["message"], "to the frame");
        MessageProbe response;
        // The answer names frame 77, the frame the message was delivered to.
        response.send(h, content(), {{"type", "respond"}, {"id", events[0]["id"]}, {"value", "from 77"}, {"frame", 77}});
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":true,"value":"from 77"})");
        // No tab has id 9, so the call fails with the no-receiver error.
        EXPECT_EQ(ask(background(), "tabs.sendMessage", {9, "x"}), "error:Could not establish connection. Receiving end does not exist.");

        // A new document in the tab ends the old frames' channels.
        h.tab_committed(layer.controller->tab(*fixture.window("trov")));
        EXPECT_TRUE(top.take().empty());
        EXPECT_TRUE(top.dropped());
    });
}

// A popup shares its opener's content, yet it is a tab of its own: each document keeps its
// context, its events and its messages.
TEST_F(ExtensionApi, APopupIsATabOfItsOwnBesideItsOpener)
{
    run([&](shell::App& app, extensions::Host& h) {
        m_host = &h;
        h.page_loaded(background().page.value());
        EventListener worker(h, background());
        worker.take();
        shell::WindowSpec spec;
        spec.label = "trov-popup-1";
        spec.url = "about:blank";
        spec.opener = fixture.window("trov");
        auto popup = app.create_window(spec);
        ASSERT_TRUE(popup.ok());
        // The popup is a new webview, so it must be registered with the host before it counts as a
        // tab.
        h.register_webview(**popup);
        auto popup_tab = layer.controller->tab(**popup);
        shell::ExtensionSender in_popup{"ext", std::nullopt, popup_tab};

        EventListener main_top(h, content(), 0);
        EventListener popup_top(h, in_popup, 0);
        // substr(3) strips the "ok:" prefix before parsing; the query sees two tabs, the main one
        // and the popup.
        EXPECT_EQ(nlohmann::json::parse(ask(background(), "tabs.query", {nlohmann::json::object()}).substr(3)).size(), 2u);
        auto events = worker.take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0]["name"], "tabs.onCreated");
        // The popup becomes tab 2, after the main window's tab 1.
        EXPECT_EQ(events[0]["args"][0]["id"], 2);

        // Both documents hear a change of the storage.
        EXPECT_EQ(ask(background(), "storage.set", {"local", {{"colour", "red"}}}), "ok:null");
        EXPECT_EQ(main_top.take().size(), 1u);
        EXPECT_EQ(popup_top.take().size(), 1u);
        worker.take();

        // A message to each tab reaches its own document, and the popup's sender is its own tab.
        for (auto [tab, receiver, other] : {std::tuple{1, &main_top, &popup_top}, std::tuple{2, &popup_top, &main_top}}) {
            MessageProbe sent;
            sent.send(h, background(), api_call("tabs.sendMessage", {tab, "hello"}));
            EXPECT_TRUE(other->take().empty()) << tab;
            auto delivered = receiver->take();
            ASSERT_EQ(delivered.size(), 1u) << tab;
            EXPECT_EQ(delivered[0]["message"], "hello");
        }
        MessageProbe from_popup;
        from_popup.send(h, in_popup, api_call("runtime.sendMessage", {"up"}));
        events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["sender"]["tab"]["id"], 2);

        // A new document in the popup leaves the opener's alone; the popup's close is a removal.
        h.tab_committed(popup_tab);
        popup_top.take();
        main_top.take();
        EXPECT_TRUE(popup_top.dropped());
        EXPECT_FALSE(main_top.dropped());
        // The popup's tab is marked dead before the host is told it is gone.
        popup_tab->alive = false;
        h.tab_gone(popup_tab);
        events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["name"], "tabs.onRemoved");
        EXPECT_EQ(events[0]["args"][0], 2);
    });
}

TEST_F(ExtensionApi, MethodsCheckWhereTheyAreCalledFromAndThePermissionsFirst)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        // A content-script call to a background-only method is refused before its arguments are
        // read.
        EXPECT_EQ(ask(content(), "tabs.query", {nlohmann::json::object()}), "error:tabs.query is not available to content scripts");
        EXPECT_EQ(ask(content("nostorage"), "storage.get", {"local", nullptr}), "error:storage.get requires the \"storage\" permission");
        EXPECT_EQ(ask(background(), "bookmarks.getTree"), "error:bookmarks.getTree is not supported");
        EXPECT_EQ(ask(background(), "tabs.create", {{{"url", "https://example.com/"}}}),
            "error:Tabs cannot be created by extensions in this application.");
        EXPECT_EQ(ask(background(), "tabs.get", {7}), "error:No tab with id: 7.");
        EXPECT_EQ(ask(background(), "windows.get", {2}), "error:No window with id: 2.");
        EXPECT_EQ(ask(background(), "tabs.query", {{{"url", "https://*.other.com/*"}}}), "ok:[]");
        // The only window is the main one, reported as a normal 800 by 600 window with id 1.
        EXPECT_EQ(ask(background(), "windows.getAll", {nullptr}), R"(ok:[{"alwaysOnTop":false,"focused":false,"height":600,"id":1,"incognito":false,"state":"normal","type":"normal","width":800}])");

        // Everything the manifest lists is granted, without a prompt; nothing else is.
        EXPECT_EQ(ask(background(), "permissions.contains", {{{"permissions", {"tabs"}}, {"origins", {"https://a.example.com/*"}}}}), "ok:true");
        EXPECT_EQ(ask(background(), "permissions.contains", {{{"origins", {"https://other.com/*"}}}}), "ok:false");
        // history is not in the manifest, so it cannot be requested, and it stays ungranted.
        EXPECT_EQ(ask(background(), "permissions.request", {{{"permissions", {"history"}}}}), "error:Only permissions specified in the manifest may be requested.");
        EXPECT_EQ(ask(background(), "permissions.contains", {{{"permissions", {"history"}}}}), "ok:false");
        EXPECT_EQ(ask(background(), "permissions.contains", {{{"origins", {"not a pattern"}}}}),
            "error:Invalid match pattern 'not a pattern': missing scheme separator");

        // The extension's pages read the hosts it is granted, those granted again later too; the
        // engine's patterns name no port.
        auto page = layer.controller->pages_of("ext").front();
        // Removing the optional origin leaves the page's cross-origin list with only the
        // manifest's host pattern.
        EXPECT_EQ(ask(background(), "permissions.remove", {{{"origins", {"http://127.0.0.1/*"}}}}), "ok:true");
        EXPECT_EQ(page->cross_origin, (std::vector<std::string>{"https://*.example.com/*"}));
        EXPECT_EQ(ask(background(), "permissions.request", {{{"origins", {"http://127.0.0.1:8080/api/*"}}}}), "ok:true");
        EXPECT_EQ(page->cross_origin, (std::vector<std::string>{"https://*.example.com/*", "http://127.0.0.1/*"}));
    });
}

TEST_F(ExtensionApi, StorageChangesReachEveryListeningContext)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        EventListener worker(h, background());
        EventListener page(h, content());
        worker.take();
        EXPECT_EQ(ask(content(), "storage.set", {"local", {{"colour", "red"}}}), "ok:null");
        // The event carries the changes keyed by item, with newValue for a set, followed by the
        // storage area's name.
        auto changed = nlohmann::json::array({{{"type", "event"}, {"name", "storage.onChanged"},
            {"args", nlohmann::json::array({{{"colour", {{"newValue", "red"}}}}, "local"})}}});
        EXPECT_EQ(worker.take(), changed);
        EXPECT_EQ(page.take(), changed);
        // A "sync" read here returns the value written to "local".
        EXPECT_EQ(ask(background(), "storage.get", {"sync", "colour"}), R"(ok:{"colour":"red"})");
        // Setting what is there already changes nothing and says nothing.
        EXPECT_EQ(ask(background(), "storage.set", {"local", {{"colour", "red"}}}), "ok:null");
        EXPECT_TRUE(worker.take().empty());
        EXPECT_EQ(ask(background(), "storage.remove", {"local", {"colour"}}), "ok:null");
        // A removal reports the value that was there as oldValue.
        EXPECT_EQ(worker.take()[0]["args"][0], (nlohmann::json{{"colour", {{"oldValue", "red"}}}}));
    });
}

TEST_F(ExtensionApi, TheOptionsPageOpensAfterTheAnswerAndOnlyWhenThereIsOne)
{
    // "nooptions" has no background and an options page outside the extension, so it has no page
    // of its own to open.
    folders.add("nooptions", R"({"manifest_version": 3, "name": "None", "options_page": "https://example.com/options"})");
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        // The call answers before the page opens; only the following settle brings the options
        // page up.
        EXPECT_EQ(ask(background(), "runtime.openOptionsPage"), "ok:null");
        EXPECT_FALSE(layer.controller->page_at("webkit-extension://ext/options.html"));
        fixture.settle();
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://ext/options.html"));

        // An extension page is opened for "nooptions" to serve as the sender, since it has no
        // background page.
        auto none = h.open_extension_page(*h.extension("nooptions"), "webkit-extension://nooptions/a.html", std::nullopt);
        ASSERT_TRUE(none.ok());
        EXPECT_EQ(ask({"nooptions", (*none)->id(), nullptr}, "runtime.openOptionsPage"), "error:Could not create an options page.");
    });
}

TEST_F(ExtensionApi, PortsCarryMessagesBothWaysUntilOneSideCloses)
{
    run([&](shell::App&, extensions::Host& h) {
        m_host = &h;
        h.page_loaded(background().page.value());
        EventListener worker(h, background());
        worker.take();
        EventListener page(h, content());
        // The content script opens port "p1" with the name "channel"; the background hears it as a
        // connect event.
        EXPECT_EQ(ask(content(), "runtime.connect", {"p1", "channel"}), "ok:null");
        auto events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["type"], "connect");
        EXPECT_EQ(events[0]["name"], "channel");
        ask(content(), "port.postMessage", {"p1", "up"});
        EXPECT_EQ(worker.take()[0]["message"], "up");
        ask(background(), "port.postMessage", {"p1", "down"});
        EXPECT_EQ(page.take()[0]["message"], "down");
        ask(background(), "port.disconnect", {"p1"});
        EXPECT_EQ(page.take()[0]["type"], "portDisconnect");
        // After the disconnect, posts on p1 reach nobody.
        ask(content(), "port.postMessage", {"p1", "lost"});
        EXPECT_TRUE(worker.take().empty());

        // Without a receiver the port closes at once.
        h.page_committed(background().page.value());
        ask(content(), "runtime.connect", {"p2", ""});
        auto closed = page.take();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0]["type"], "portDisconnect");
        EXPECT_EQ(closed[0]["port"], "p2");
        EXPECT_EQ(closed[0]["error"], extensions::no_receiver);
    });
}

} // namespace
