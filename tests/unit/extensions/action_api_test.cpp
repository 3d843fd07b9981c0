/*
 * Checks the extension action APIs through ApiFixture, where ask returns "ok:" plus the JSON
 * result or "error:" plus the message. Three extensions are set up: badger with a default title
 * and popup, clicker with an empty action, and classic, a manifest version 2 extension with a
 * page_action. The tests cover argument validation errors, settings given per tab against those
 * given for the whole extension, and what choosing an extension in the app does: open the popup in
 * effect for the front tab, or send action.onClicked.
 */
#include "api_fixture.h"
#include "app/extensions/action_api.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;

namespace {

class ActionApi : public ApiFixture {
protected:
    ActionApi()
    {
        add("badger", {{"action", {{"default_title", "Badger"}, {"default_popup", "popup.html"}}}});
        // The popup file exists so that badger's default popup can open.
        folders.file("badger/popup.html", "");
        add("clicker", {{"action", nlohmann::json::object()}});
        folders.add("classic", R"({"manifest_version": 2, "name": "Classic", "version": "1", "background": {"scripts": ["bg.js"]},
            "page_action": {"default_title": "Here"}})");
        folders.file("classic/bg.js", "");
    }
};

// Each row gives the exact error text for one malformed call; a schema failure names the
// signature, while a well-formed call that names an unknown tab or window gets a shorter message.
TEST_F(ActionApi, BadCallsGetTheBrowsersErrors)
{
    struct Case {
        std::string extension;
        std::string method;
        nlohmann::json args;
        std::string answer;
    };
    const std::string set_title = "error:Error in invocation of action.setTitle(object details, optional function callback): ";
    const std::string set_color = "error:Error in invocation of action.setBadgeBackgroundColor(object details, optional function callback): ";
    const Case cases[] = {
        {"badger", "action.setTitle", nlohmann::json::array(), set_title + "No matching signature."},
        {"badger", "action.setTitle", {nlohmann::json::object()}, set_title + "Error at parameter 'details': Missing required property 'title'."},
        {"badger", "action.setTitle", {{{"title", 5}}}, set_title + "Error at parameter 'details': Error at property 'title': Invalid type: expected string, found integer."},
        {"badger", "action.setTitle", {{{"title", "t"}, {"tabId", -1}}}, set_title + "Error at parameter 'details': Error at property 'tabId': Value must be at least 0."},
        {"badger", "action.setTitle", {{{"title", "t"}, {"tab", 1}}}, set_title + "Error at parameter 'details': Unexpected property: 'tab'."},
        {"badger", "action.setTitle", {{{"title", "t"}, {"tabId", 99}}}, "error:No tab with id: 99."},
        {"badger", "action.setBadgeBackgroundColor", {{{"color", "nonsense"}}}, set_color + "The color specification could not be parsed."},
        {"badger", "action.setBadgeBackgroundColor", {{{"color", {1, 2, 3}}}}, set_color + "The color specification could not be parsed."},
        {"badger", "action.setBadgeBackgroundColor", {{{"color", true}}}, set_color + "Error at parameter 'details': Error at property 'color': Value did not match any choice."},
        {"badger", "action.setIcon", {nlohmann::json::object()}, "error:Either path or imageData property must be specified."},
        {"badger", "action.setPopup", {{{"popup", "https://example.com/p.html"}}},
            "error:Error in invocation of action.setPopup(object details, optional function callback): The popup must be a page of the extension."},
        {"badger", "action.enable", {"1"}, "error:Error in invocation of action.enable(optional integer tabId, optional function callback): "
                                           "Error at parameter 'tabId': Invalid type: expected integer, found string."},
        {"badger", "action.getUserSettings", {1}, "error:Error in invocation of action.getUserSettings(optional function callback): No matching signature."},
        {"badger", "action.openPopup", {{{"windowId", 7}}}, "error:No window with id: 7."},
        {"clicker", "action.openPopup", nlohmann::json::array(), "error:Extension does not have a popup on the active tab."},
        {"classic", "pageAction.show", nlohmann::json::array(), "error:Error in invocation of pageAction.show(integer tabId, optional function callback): "
                                                                "No matching signature."},
    };
    run([&](shell::App&, Host&) {
        for (const auto& [extension, method, args, answer] : cases)
            EXPECT_EQ(ask(extension, method, args), answer) << method << " " << args.dump();
        EXPECT_EQ(ask(content("badger"), "action.getTitle", {nlohmann::json::object()}), "error:action.getTitle is not available to content scripts");
        // Nothing of it was kept.
        EXPECT_EQ(ask("badger", "action.getTitle", {nlohmann::json::object()}), "ok:\"Badger\"");
    });
}

TEST_F(ActionApi, ATabsOwnSettingComesBeforeTheExtensionsAndOtherTabsKeepTheExtensions)
{
    // A setting given with tabId takes precedence for that tab only; a call without tabId changes
    // the extension-wide value, which other tabs and queries without tabId still see.
    run([&](shell::App&, Host& h) {
        const int tab = h.tabs().active()->id;
        const nlohmann::json mine{{"tabId", tab}};
        const nlohmann::json none = nlohmann::json::object();
        // The manifest's defaults; the extension's name without a title of its own.
        EXPECT_EQ(ask("badger", "action.getTitle", {none}), "ok:\"Badger\"");
        EXPECT_EQ(ask("clicker", "action.getTitle", {none}), "ok:\"clicker\"");
        EXPECT_EQ(ask("badger", "action.getPopup", {none}), "ok:\"webkit-extension://badger/popup.html\"");
        EXPECT_EQ(ask("badger", "action.getBadgeText", {mine}), "ok:\"\"");
        EXPECT_EQ(ask("badger", "action.isEnabled", {tab}), "ok:true");
        EXPECT_EQ(ask("classic", "pageAction.isShown", {tab}), "ok:false");

        // The first call sets the extension-wide text "7", and the second sets "42" for the front
        // tab only.
        EXPECT_EQ(ask("badger", "action.setBadgeText", {{{"text", "7"}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.setBadgeText", {{{"text", "42"}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.getBadgeText", {mine}), "ok:\"42\"");
        EXPECT_EQ(ask("badger", "action.getBadgeText", {none}), "ok:\"7\"");
        // Another extension's action is its own.
        EXPECT_EQ(ask("clicker", "action.getBadgeText", {mine}), "ok:\"\"");

        // Each digit of "#0f08" is doubled: 00, ff, 00 and 88 give 0, 255, 0 and 136, the last
        // being alpha.
        EXPECT_EQ(ask("badger", "action.setBadgeBackgroundColor", {{{"color", "#0f08"}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.getBadgeBackgroundColor", {mine}), "ok:[0,255,0,136]");
        EXPECT_EQ(ask("badger", "action.setBadgeTextColor", {{{"color", {1, 2, 3, 4}}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.getBadgeTextColor", {mine}), "ok:[1,2,3,4]");
        EXPECT_EQ(ask("badger", "action.setTitle", {{{"title", "On this tab"}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.getTitle", {mine}), "ok:\"On this tab\"");
        EXPECT_EQ(ask("badger", "action.getTitle", {none}), "ok:\"Badger\"");
        EXPECT_EQ(ask("badger", "action.setPopup", {{{"popup", "/other.html"}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.getPopup", {mine}), "ok:\"webkit-extension://badger/other.html\"");
        EXPECT_EQ(ask("badger", "action.setIcon", {{{"path", "icon.png"}}}), "ok:null");

        // disable without a tab turns the action off for the whole extension, while enable with
        // tab turns it back on only there, so isEnabled without a tab stays false.
        EXPECT_EQ(ask("badger", "action.disable", nlohmann::json::array()), "ok:null");
        EXPECT_EQ(ask("badger", "action.enable", {tab}), "ok:null");
        EXPECT_EQ(ask("badger", "action.isEnabled", {tab}), "ok:true");
        EXPECT_EQ(ask("badger", "action.isEnabled", nlohmann::json::array()), "ok:false");
        EXPECT_EQ(ask("classic", "pageAction.show", {tab}), "ok:null");
        EXPECT_EQ(ask("classic", "pageAction.isShown", {tab}), "ok:true");
        EXPECT_EQ(ask("badger", "action.getUserSettings"), R"(ok:{"isOnToolbar":false})");
    });
}

TEST_F(ActionApi, ChoosingTheExtensionOpensItsPopupOrTellsItOnClicked)
{
    run([&](shell::App& app, Host& h) {
        // The first take drains events from before the click, so the next take holds only what the
        // click caused.
        EventListener worker(h, page("clicker"));
        worker.take();
        choose_extension(app, "clicker");
        auto events = worker.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["name"], "action.onClicked");
        EXPECT_EQ(events[0]["args"][0]["id"], h.tabs().active()->id);

        // A popup set for the tab in front is the one that opens.
        const int tab = h.tabs().active()->id;
        EXPECT_EQ(ask("badger", "action.setPopup", {{{"popup", "second.html"}, {"tabId", tab}}}), "ok:null");
        choose_extension(app, "badger");
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://badger/second.html"));
        // A disabled action does nothing; openPopup opens the popup as the menu does.
        EXPECT_EQ(ask("clicker", "action.disable", {tab}), "ok:null");
        choose_extension(app, "clicker");
        EXPECT_TRUE(worker.take().empty());
        EXPECT_EQ(ask("badger", "action.setPopup", {{{"popup", "third.html"}}}), "ok:null");
        // An empty popup set for the tab overrides the extension-wide "third.html", so the tab has
        // no popup and openPopup fails until the tab's popup is set again.
        EXPECT_EQ(ask("badger", "action.setPopup", {{{"popup", ""}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.openPopup"), "error:Extension does not have a popup on the active tab.");
        EXPECT_EQ(ask("badger", "action.setPopup", {{{"popup", "third.html"}, {"tabId", tab}}}), "ok:null");
        EXPECT_EQ(ask("badger", "action.openPopup"), "ok:null");
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://badger/third.html"));
    });
}

} // namespace
