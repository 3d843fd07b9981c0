/*
 * Tests the tabs and windows extension APIs through `ApiFixture`, where `ask(extension, name,
 * args)` answers `"ok:<json>"` or `"error:<message>"`. Four extensions differ in what they may
 * read: `reader` has the `tabs` permission, `hosts` has a host pattern, `blind` has nothing and
 * `invoked` has `activeTab`. The shell's windows stand in as tabs. Each one's `FakeExtensionTab`
 * lets a test set the address, title, loading and keyboard-focus state, and records the actions
 * done on it. The tests check argument errors, which fields each extension may see, events, and
 * what each call does to the windows.
 */
#include "api_fixture.h"
#include "app/extensions/windows_api.h"
#include "app/windows.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// Four extensions that differ in what they may read of tabs, and the shell's windows as their
// tabs: the main window's (1) and, once opened, a second window's (2).
class TabsApi : public ApiFixture {
protected:
    // The shell configuration turns on multiple windows so `second_tab` can open one.
    TabsApi()
    {
        fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
        add("reader", {{"permissions", {"tabs"}}});
        add("hosts", {{"host_permissions", {"https://*.example.com/*"}}});
        add("blind", nlohmann::json::object());
        add("invoked", {{"permissions", {"activeTab"}}});
    }

    // The controller maps a shell window to its fake tab; the main window's tab has id 1.
    std::shared_ptr<FakeExtensionTab> main_tab() { return layer.controller->tab(*fixture.window("trov")); }
    // Opens the second window only on the first call and settles so its tab is registered. Later
    // calls return the same tab, id 2.
    std::shared_ptr<FakeExtensionTab> second_tab(shell::App& app)
    {
        if (!fixture.window("trov-1")) {
            open_additional_window_safe(app);
            fixture.settle();
        }
        return layer.controller->tab(*fixture.window("trov-1"));
    }
    // Two tabs with pages of their own; the second one's window has the focus.
    void two_tabs(shell::App& app)
    {
        // The first tab's address matches the `hosts` pattern and the tab is loading.
        auto first = main_tab();
        first->page_url = "https://www.example.com/a";
        first->page_title = "Alpha";
        first->loading = true;
        // The second tab's address matches no pattern, and `key` makes its window the focused one.
        auto second = second_tab(app);
        second->page_url = "https://other.test/b";
        second->page_title = "Beta";
        second->key = true;
    }
    // The ids of the tabs of an answer "ok:[...]".
    static std::string ids(const std::string& answer)
    {
        // An error answer is returned unchanged so a failed comparison shows it. For example,
        // `ok:[{"id":1},{"id":2}]` gives "1,2".
        if (!answer.starts_with("ok:"))
            return answer;
        std::string out;
        for (const auto& tab : nlohmann::json::parse(answer.substr(3)))
            out += (out.empty() ? "" : ",") + tab["id"].dump();
        return out;
    }
    static nlohmann::json value(const std::string& answer)
    {
        // An error answer becomes a JSON string, so checks against the fields of an object fail
        // rather than pass.
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json(answer);
    }
};

TEST_F(TabsApi, ArgumentsAreCheckedFirstAndAnsweredWithTheBrowsersTexts)
{
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string expected;
    };
    // The prefixes give the full signature in the browsers' wording, which every type error
    // repeats.
    const std::string get = "Error in invocation of tabs.get(integer tabId, optional function callback): ";
    const std::string query = "Error in invocation of tabs.query(object queryInfo, optional function callback): Error at parameter 'queryInfo': ";
    const std::string reload = "Error in invocation of tabs.reload(optional integer tabId, optional object reloadProperties, optional function "
                               "callback): Error at parameter 'reloadProperties': ";
    // An out-of-range id such as 4294967297 passes the integer check and is reported in full as
    // missing. A relative address is resolved against the extension's own base before it is
    // refused.
    const Case cases[] = {
        {"tabs.get", {"1"}, get + "Error at parameter 'tabId': Invalid type: expected integer, found string."},
        {"tabs.get", {-1}, get + "Error at parameter 'tabId': Value must be at least 0."},
        {"tabs.get", nlohmann::json::array(), get + "No matching signature."},
        {"tabs.get", {9}, "No tab with id: 9."},
        {"tabs.get", {int64_t(4294967297)}, "No tab with id: 4294967297."},
        {"tabs.query", {{{"active", "yes"}}}, query + "Error at property 'active': Invalid type: expected boolean, found string."},
        {"tabs.query", {{{"colour", "red"}}}, query + "Unexpected property: 'colour'."},
        {"tabs.query", {{{"status", "asleep"}}}, query + "Error at property 'status': Value must be one of complete, loading, unloaded."},
        {"tabs.query", {{{"url", "nowhere"}}}, "Invalid url pattern 'nowhere'"},
        {"tabs.update", {nullptr, {{"url", "javascript:alert(1)"}}},
            "JavaScript URLs are not allowed in chrome.tabs.update. Use chrome.scripting.executeScript instead."},
        {"tabs.update", {nullptr, {{"url", "file:///etc/passwd"}}},
            "Cannot navigate to \"file:///etc/passwd\": the application's windows show web pages only."},
        {"tabs.update", {nullptr, {{"url", "options.html"}}},
            "Cannot navigate to \"webkit-extension://reader/options.html\": the application's windows show web pages only."},
        {"tabs.update", {nullptr, {{"pinned", true}}}, "Tabs cannot be pinned in this application."},
        {"tabs.update", {7, nlohmann::json::object()}, "No tab with id: 7."},
        {"tabs.update", {1, {{"openerTabId", 7}}}, "No tab with id: 7."},
        {"tabs.remove", {{1, 7}}, "No tab with id: 7."},
        {"tabs.remove", {"1"}, "Error in invocation of tabs.remove(integer|array tabIds, optional function callback): Error at parameter 'tabIds': "
                               "Value did not match any choice."},
        {"tabs.reload", {nullptr, {{"bypassCache", "yes"}}}, reload + "Error at property 'bypassCache': Invalid type: expected boolean, found string."},
        {"tabs.goBack", nlohmann::json::array(), "Cannot find a next page in history."},
        {"tabs.goForward", {1}, "Cannot find a next page in history."},
        {"tabs.setZoom", {nullptr, 2.5}, "Zoom value is out of range."},
        {"tabs.setZoom", {nullptr, -1}, "Zoom value is out of range."},
        {"tabs.sendMessage", {"1", "hi"}, "Error in invocation of tabs.sendMessage(integer tabId, optional any message, optional object options, "
                                          "optional function callback): Error at parameter 'tabId': Invalid type: expected integer, found string."},
        {"tabs.create", {{{"url", "https://example.com/"}}}, "Tabs cannot be created by extensions in this application."},
        {"tabs.discard", {1}, "tabs.discard is not supported"},
        {"windows.get", {-1}, "No window with id: -1."},
        {"windows.get", {1, {{"populate", 1}}}, "Error in invocation of windows.get(integer windowId, optional object queryOptions, optional function "
                                                "callback): Error at parameter 'queryOptions': Error at property 'populate': Invalid type: expected "
                                                "boolean, found integer."},
        {"windows.create", nlohmann::json::array(), "Windows cannot be created by extensions in this application."},
    };
    // Every case is asked as `reader`, which may read tabs, so only the arguments decide the
    // answers.
    run([&](shell::App&, extensions::Host&) {
        auto window = fixture.window("trov");
        // Each answer is compared with its expected text, prefixed with "error:".
        for (const auto& c : cases)
            EXPECT_EQ(ask("reader", c.name, c.args), "error:" + c.expected) << c.name << " " << c.args.dump();
        // Nothing was done on the way to an error.
        EXPECT_TRUE(window->is_alive());
        // The window must record no action, and the tab below none, showing that no checked call
        // acted before failing.
        EXPECT_EQ(window->actions, std::vector<std::string>{});
        EXPECT_TRUE(main_tab()->actions.empty());
        // Content scripts have no tabs.
        EXPECT_EQ(ask(content("reader"), "tabs.query", {nlohmann::json::object()}), "error:tabs.query is not available to content scripts");
    });
}

TEST_F(TabsApi, QueriesFilterTheTabsAndEachExtensionReadsOnlyWhatItMay)
{
    run([&](shell::App& app, extensions::Host&) {
        // With `two_tabs`, tab 1 is loading and matches the host pattern, and tab 2 has the focus.
        two_tabs(app);
        struct Case {
            nlohmann::json info;
            std::string reader;
            std::string hosts;
        };
        // `hosts` cannot read tab 2's address or title, so filters on those never match it for
        // `hosts`. The title "B*" gives `reader` tab 2 and `hosts` nothing. Both tabs report
        // window 1, so `currentWindow` false and a popup type match nothing.
        const Case cases[] = {
            {nlohmann::json::object(), "1,2", "1,2"},
            {{{"active", true}}, "2", "2"},
            {{{"highlighted", false}}, "1", "1"},
            {{{"status", "loading"}}, "1", "1"},
            {{{"status", "unloaded"}}, "", ""},
            {{{"url", "https://*.example.com/*"}}, "1", "1"},
            {{{"url", {"https://other.test/*", "*://www.example.com/a"}}}, "1,2", "1"},
            {{{"title", "B*"}}, "2", ""},
            {{{"index", 1}}, "2", "2"},
            {{{"windowId", -2}, {"currentWindow", true}, {"lastFocusedWindow", true}}, "1,2", "1,2"},
            {{{"windowId", 1}, {"windowType", "normal"}, {"muted", false}, {"pinned", false}}, "1,2", "1,2"},
            {{{"currentWindow", false}}, "", ""},
            {{{"windowType", "popup"}}, "", ""},
            {{{"audible", true}}, "", ""},
        };
        // Each filter is asked by both extensions, and the ids found are compared.
        for (const auto& c : cases) {
            EXPECT_EQ(ids(ask("reader", "tabs.query", {c.info})), c.reader) << c.info.dump();
            EXPECT_EQ(ids(ask("hosts", "tabs.query", {c.info})), c.hosts) << c.info.dump();
        }
        // Address, title and icon only where the extension may read them.
        auto first = value(ask("hosts", "tabs.get", {1}));
        auto second = value(ask("hosts", "tabs.get", {2}));
        EXPECT_EQ(first["url"], "https://www.example.com/a");
        EXPECT_EQ(first["title"], "Alpha");
        EXPECT_FALSE(second.contains("url") || second.contains("title")) << second.dump();
        // Tab 2 is not loading, so it reports complete, and it is active because its window has
        // the focus.
        EXPECT_EQ(second["status"], "complete");
        EXPECT_EQ(second["active"], true);
        // With no permission, `blind` still lists both tabs but none of their addresses or titles.
        auto blind = value(ask("blind", "tabs.query", {nlohmann::json::object()}));
        ASSERT_EQ(blind.size(), 2u);
        for (const auto& tab : blind)
            EXPECT_FALSE(tab.contains("url") || tab.contains("title")) << tab.dump();
        // With `populate`, the window lists its tabs in order, each redacted on its own.
        auto window = value(ask("hosts", "windows.getCurrent", {{{"populate", true}}}));
        EXPECT_EQ(window["focused"], true);
        ASSERT_EQ(window["tabs"].size(), 2u);
        EXPECT_TRUE(window["tabs"][0].contains("url"));
        EXPECT_FALSE(window["tabs"][1].contains("url"));
        EXPECT_EQ(value(ask("hosts", "windows.getAll", {{{"windowTypes", {"popup"}}}})), nlohmann::json::array());
        // With no arguments, all tabs appear in a single window.
        EXPECT_EQ(value(ask("hosts", "windows.getAll", nlohmann::json::array())).size(), 1u);
    });
}

TEST_F(TabsApi, TabEventsCarryOnlyWhatEachExtensionMayRead)
{
    run([&](shell::App& app, extensions::Host& h) {
        // The background pages must have loaded before events reach them.
        for (const char* id : {"reader", "blind"})
            h.page_loaded(page(id).page.value());
        EventListener reader(h, page("reader"));
        EventListener blind(h, page("blind"));
        // Takes the events so far, so the checks below see only those caused by opening the
        // window.
        reader.take();
        blind.take();
        second_tab(app);
        // Finds the first `tabs.onCreated` event's tab, or null if there is none.
        auto created = [](nlohmann::json events) {
            for (auto& event : events) {
                if (event["name"] == "tabs.onCreated")
                    return event["args"][0];
            }
            return nlohmann::json();
        };
        // A new window's tab starts at this address, which `reader` may read.
        EXPECT_EQ(created(reader.take())["url"], "https://example.com/");
        auto unseen = created(blind.take());
        // `blind` hears of the same new tab but without its address or title.
        EXPECT_EQ(unseen["id"], 2);
        EXPECT_FALSE(unseen.contains("url") || unseen.contains("title")) << unseen.dump();
        // The tab that sends a content script's message is told alike; the sender's own address
        // is the extension's to read.
        MessageProbe sent;
        // The message comes from `blind`'s content script in tab 1. Its sender's address is the
        // extension's own to read, but the sender's tab is redacted like any other.
        sent.send(h, content("blind"), api_call("runtime.sendMessage", {"hi"}));
        auto events = blind.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["sender"]["url"], "https://www.example.com/page");
        EXPECT_EQ(events[0]["sender"]["tab"]["id"], 1);
        EXPECT_FALSE(events[0]["sender"]["tab"].contains("url")) << events[0].dump();
    });
}

TEST_F(TabsApi, UpdateLoadsTheTabAndBringsItsWindowForward)
{
    run([&](shell::App& app, extensions::Host&) {
        two_tabs(app);
        auto window = fixture.window("trov-1");
        // No tab named: the active one.
        auto answer = value(ask("reader", "tabs.update", {nullptr, {{"url", "https://www.example.com/next"}, {"muted", true}}}));
        EXPECT_EQ(answer["id"], 2);
        // `reader` may read the tab, so the answer carries the address being loaded as
        // `pendingUrl`.
        EXPECT_EQ(answer["pendingUrl"], "https://www.example.com/next");
        EXPECT_EQ(answer["mutedInfo"]["muted"], true);
        EXPECT_EQ(window->current_url, "https://www.example.com/next");
        // Muting is recorded on the tab, while the navigation shows on its window.
        EXPECT_EQ(second_tab(app)->actions, std::vector<std::string>{"mute"});
        // An extension that may not read the tab does not read its new address in the answer.
        auto blind = value(ask("blind", "tabs.update", {1, {{"active", true}}}));
        EXPECT_FALSE(blind.contains("pendingUrl") || blind.contains("url"));
        EXPECT_EQ(fixture.window("trov")->actions.back(), "focus");
    });
}

TEST_F(TabsApi, RemoveClosesTheWindowOnALaterTurnAsTheUserWould)
{
    run([&](shell::App& app, extensions::Host& h) {
        auto tab = second_tab(app);
        auto window = fixture.window("trov-1");
        MessageProbe removed;
        // The request is sent as a raw message so its answer can be watched before and after the
        // close.
        removed.send(h, page("blind"), {{"type", "call"}, {"ns", "tabs"}, {"method", "remove"}, {"args", {{2}}}});
        // The engine's call that carried the request must not see the web view go.
        EXPECT_EQ(removed.answer(), "");
        EXPECT_TRUE(window->is_alive());
        // Settling runs the later turn, which closes the window and only then answers.
        fixture.settle();
        EXPECT_FALSE(window->is_alive());
        EXPECT_EQ(removed.answer(), "ok:null");
    });
}

TEST_F(TabsApi, HistoryReloadZoomAndLanguageActOnTheNamedTab)
{
    run([&](shell::App& app, extensions::Host&) {
        two_tabs(app);
        auto window = fixture.window("trov-1");
        // The second window stands on the second of two history entries.
        window->history = {"https://other.test/a", "https://other.test/b"};
        window->history_index = 1;
        EXPECT_EQ(ask("blind", "tabs.goBack", {2}), "ok:null");
        // Going back from the first entry fails with the same text used for going forward.
        EXPECT_EQ(ask("blind", "tabs.goBack", {2}), "error:Cannot find a next page in history.");
        // With no tab id, the active tab (2) goes forward.
        EXPECT_EQ(ask("blind", "tabs.goForward", nlohmann::json::array()), "ok:null");
        EXPECT_EQ(ask("blind", "tabs.reload", nlohmann::json::array()), "ok:null");
        // Back, forward and plain reload are recorded on the window, but a reload that skips the
        // cache is recorded on the tab.
        EXPECT_EQ(ask("blind", "tabs.reload", {2, {{"bypassCache", true}}}), "ok:null");
        EXPECT_EQ(window->actions, (std::vector<std::string>{"back", "forward", "reload"}));
        EXPECT_EQ(second_tab(app)->actions, std::vector<std::string>{"reload bypassing cache"});

        // The shell's own zoom: set now, and kept for the site by the page.
        EXPECT_EQ(ask("blind", "tabs.setZoom", {2, 1.5}), "ok:null");
        EXPECT_EQ(window->zoom, 1.5);
        EXPECT_EQ(window->scripts.back(), "typeof setZoom === 'function' && setZoom('150%');");
        // A zoom of 0 resets to the default, 1.
        EXPECT_EQ(ask("blind", "tabs.setZoom", {nullptr, 0}), "ok:null");
        EXPECT_EQ(window->zoom, 1);
        // Reading the zoom asks the tab's own level, not the window's stored value.
        second_tab(app)->zoom_level = 1.25;
        EXPECT_EQ(ask("blind", "tabs.getZoom", nlohmann::json::array()), "ok:1.25");
        EXPECT_EQ(value(ask("blind", "tabs.getZoomSettings", {2}))["defaultZoomFactor"], 1.0);

        // The language the page declares, read where the page cannot change the reading.
        struct Case {
            Result<std::string> lang;
            std::string expected;
        };
        // A declared tag is trimmed. An empty tag, one that is not a language, or a failed read
        // all answer "und".
        const Case languages[] = {{std::string("en-GB"), "ok:\"en-GB\""}, {std::string("  fr "), "ok:\"fr\""}, {std::string(""), "ok:\"und\""},
            {std::string("<script>"), "ok:\"und\""}, {make_error("the tab is closed"), "ok:\"und\""}};
        for (const auto& c : languages) {
            MessageProbe asked;
            // The answer waits while the tab runs a function in its own world, apart from the
            // page's scripts.
            asked.send(*host, page("blind"), {{"type", "call"}, {"ns", "tabs"}, {"method", "detectLanguage"}, {"args", {2}}});
            EXPECT_EQ(asked.answer(), "");
            ASSERT_EQ(second_tab(app)->functions.size(), 1u);
            EXPECT_EQ(second_tab(app)->functions[0].world, "trov-tabs");
            // Once the tab gives its result, the deferred answer arrives.
            second_tab(app)->answer(c.lang);
            EXPECT_EQ(asked.answer(), c.expected);
        }
    });
}

TEST_F(TabsApi, FocusChangesAreToldOnceTheFocusSettled)
{
    run([&](shell::App& app, extensions::Host& h) {
        auto first = main_tab();
        auto second = second_tab(app);
        h.page_loaded(page("blind").page.value());
        EventListener listener(h, page("blind"));
        listener.take();
        auto told = [&] {
            // Settling for the focus delay lets any pending change be told. Each event is named
            // with its first argument, such as "windows.onFocusChanged-1".
            fixture.settle(extensions::focus_settle_delay);
            std::vector<std::string> names;
            for (const auto& event : listener.take())
                names.push_back(event["name"].get<std::string>() + event["args"][0].dump());
            return names;
        };
        // The window of the tab gains or loses the keyboard focus.
        auto focus = [&](auto& tab, bool key) {
            tab->key = key;
            h.tab_focus_changed(tab);
        };
        // A new tab is told active in the focused window: the second one.
        focus(first, true);
        EXPECT_EQ(told(), (std::vector<std::string>{R"(tabs.onActivated{"previousTabId":2,"tabId":1,"windowId":1})",
                              R"(tabs.onHighlighted{"tabIds":[1],"windowId":1})"}));
        // The focus goes from one window to the other: the application keeps it.
        focus(first, false);
        focus(second, true);
        EXPECT_EQ(told(), (std::vector<std::string>{R"(tabs.onActivated{"previousTabId":1,"tabId":2,"windowId":1})",
                              R"(tabs.onHighlighted{"tabIds":[2],"windowId":1})"}));
        // The application loses it: no window has it, and the first tab is the active one again.
        focus(second, false);
        EXPECT_EQ(told(), (std::vector<std::string>{R"(tabs.onActivated{"previousTabId":2,"tabId":1,"windowId":1})",
                              R"(tabs.onHighlighted{"tabIds":[1],"windowId":1})", "windows.onFocusChanged-1"}));
        // Tab 1 is already active, so regaining the focus tells only the window focus change.
        focus(first, true);
        EXPECT_EQ(told(), std::vector<std::string>{"windows.onFocusChanged1"});
        // Lost and found again before it settled: nothing to tell.
        focus(first, false);
        focus(first, true);
        EXPECT_EQ(told(), std::vector<std::string>{});
    });
}

TEST_F(TabsApi, TheActiveTabIsGrantedWhenTheUserInvokesTheExtensionUntilItsNextDocument)
{
    run([&](shell::App& app, extensions::Host& h) {
        auto tab = main_tab();
        // Before the user invokes it, `activeTab` alone does not reveal the address.
        EXPECT_FALSE(value(ask("invoked", "tabs.get", {1})).contains("url"));
        // Choosing another extension grants this one nothing.
        extensions::show_page(app, "blind", std::nullopt);
        EXPECT_FALSE(value(ask("invoked", "tabs.get", {1})).contains("url"));
        // Showing this extension's page grants its permission on the active tab, tab 1.
        extensions::show_page(app, "invoked", std::nullopt);
        EXPECT_EQ(value(ask("invoked", "tabs.get", {1}))["url"], "https://example.com/");
        // Without the permission, the grant reads nothing.
        EXPECT_FALSE(value(ask("blind", "tabs.get", {1})).contains("url"));
        // A new document committed in the tab ends the grant.
        h.tab_committed(tab);
        EXPECT_FALSE(value(ask("invoked", "tabs.get", {1})).contains("url"));
    });
}

} // namespace
