/*
 * Tests the extension context menu at two levels. The first is MenuItems directly: which items
 * show for a click, how an extension's items are grouped under its name, how radio groups behave,
 * and what choosing an entry reports. The second is the contextMenus API through ApiFixture.
 * There, calls arrive as messages, errors use the browser's wording, a chosen item reaches a
 * suspended background once it restarts, and items persist across runs until a new version.
 * shown() flattens a menu tree into one comparable string. command_of() finds the command that a
 * test passes back when it clicks an entry.
 */
#include "api_fixture.h"
#include "app/extensions/menus.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using namespace trov::extensions;
using Kind = shell::PageMenuEntry::Kind;

namespace {

// The entries as one line: "Label" for an item, "[x]Label" or "[ ]Label" for a checkbox,
// "(x)Label" or "( )Label" for a radio item, "-" for a separator, "~" before a disabled entry and a
// submenu as "Label{...}".
std::string shown(const std::vector<shell::PageMenuEntry>& entries)
{
    std::string line;
    for (const auto& entry : entries) {
        if (!line.empty())
            line += ",";
        if (!entry.enabled)
            line += "~";
        switch (entry.kind) {
        case Kind::Separator:
            // `continue` skips the label and children, so a separator shows only as `-`, or `~-`
            // when disabled.
            line += "-";
            continue;
        case Kind::Checkbox:
            line += entry.checked ? "[x]" : "[ ]";
            break;
        case Kind::Radio:
            line += entry.checked ? "(x)" : "( )";
            break;
        default:
            break;
        }
        line += entry.label;
        // Recursion renders children in the same notation, so a submenu with nothing below would
        // read `Label{}`.
        if (entry.kind == Kind::Submenu)
            line += "{" + shown(entry.children) + "}";
    }
    return line;
}

// The command of the entry with this label, anywhere in the menu.
uint64_t command_of(const std::vector<shell::PageMenuEntry>& entries, const std::string& label)
{
    // The search is depth-first in menu order and returns the first match. A submenu's own label
    // is skipped so that a same-named child can be found. Zero means not found, which assumes real
    // commands are nonzero.
    for (const auto& entry : entries) {
        if (entry.label == label && entry.kind != Kind::Submenu)
            return entry.command;
        if (uint64_t below = command_of(entry.children, label))
            return below;
    }
    return 0;
}

// page_url and frame_url are equal, so the click lands in the top document with no link,
// selection, media or editable field.
shell::PageMenuClick on_page(const std::string& url = "https://www.example.com/")
{
    shell::PageMenuClick click;
    click.page_url = url;
    click.frame_url = url;
    return click;
}

// Pairs an extension id with the display name used as its submenu label.
const std::vector<std::pair<std::string, std::string>> one_extension{{"ext", "Ext"}};

// The table's expectations are these. An item without contexts is for the page. A link, selection,
// image, video or editable click hides page items, but a frame click keeps them. targetUrlPatterns
// filter only the link or source address, so link-or-selection still shows for any selection.
// Entries keep creation order.
TEST(MenuItems, EachContextShowsTheItemsMeantForIt)
{
    MenuItems items;
    auto add = [&](const std::string& id, nlohmann::json properties) {
        // Using the id as the title makes shown() list ids.
        properties["title"] = id;
        ASSERT_TRUE(items.create("ext", id, properties).ok()) << id;
    };
    add("all", {{"contexts", {"all"}}});
    add("page", nlohmann::json::object());
    add("selection", {{"contexts", {"selection"}}});
    add("link", {{"contexts", {"link"}}});
    add("pdf-link", {{"contexts", {"link"}}, {"targetUrlPatterns", {"*://*/*.pdf"}}});
    add("image", {{"contexts", {"image"}}});
    add("cdn-image", {{"contexts", {"image"}}, {"targetUrlPatterns", {"https://cdn.example.com/*"}}});
    add("video", {{"contexts", {"video"}}});
    add("editable", {{"contexts", {"editable"}}});
    add("frame", {{"contexts", {"frame"}}});
    add("docs-page", {{"documentUrlPatterns", {"https://docs.example.com/*"}}});
    add("hidden", {{"visible", false}});
    add("link-or-selection", {{"contexts", {"link", "selection"}}, {"targetUrlPatterns", {"*://*/*.pdf"}}});

    // Builds a click from on_page() and applies one change, so each row states only what differs
    // from a plain page click.
    auto click = [](std::function<void(shell::PageMenuClick&)> change) {
        auto made = on_page();
        change(made);
        return made;
    };
    struct Case {
        const char* what;
        shell::PageMenuClick click;
        const char* shows;
    };
    const Case cases[] = {
        {"the page", on_page(), "Ext{all,page}"},
        {"a page the patterns name", on_page("https://docs.example.com/a"), "Ext{all,page,docs-page}"},
        {"a selection", click([](auto& c) { c.selection_text = "words"; }), "Ext{all,selection,link-or-selection}"},
        {"a link", click([](auto& c) { c.link_url = "https://www.example.com/next"; }), "Ext{all,link}"},
        {"a link to a pdf", click([](auto& c) { c.link_url = "https://files.example.com/a.pdf"; }), "Ext{all,link,pdf-link,link-or-selection}"},
        {"an image", click([](auto& c) {
             c.media_type = "image";
             c.src_url = "https://www.example.com/a.png";
         }),
            "Ext{all,image}"},
        {"an image of the patterns", click([](auto& c) {
             c.media_type = "image";
             c.src_url = "https://cdn.example.com/a.png";
         }),
            "Ext{all,image,cdn-image}"},
        // The link's patterns are for the link's address, the image's for the image's.
        {"an image in a link", click([](auto& c) {
             c.media_type = "image";
             c.src_url = "https://cdn.example.com/a.png";
             c.link_url = "https://www.example.com/a.pdf";
         }),
            "Ext{all,link,pdf-link,image,cdn-image,link-or-selection}"},
        {"a video", click([](auto& c) {
             c.media_type = "video";
             c.src_url = "https://www.example.com/a.webm";
         }),
            "Ext{all,video}"},
        {"a text field", click([](auto& c) { c.editable = true; }), "Ext{all,editable}"},
        // A frame is also a page; the document patterns are for the frame's own document.
        {"a frame", click([](auto& c) {
             c.in_frame = true;
             c.frame_url = "https://docs.example.com/embedded";
         }),
            "Ext{all,page,frame,docs-page}"},
        {"a link in a frame", click([](auto& c) {
             c.in_frame = true;
             c.frame_url = "https://ads.example.com/";
             c.link_url = "https://www.example.com/";
         }),
            "Ext{all,link,frame}"},
    };
    for (const auto& [what, on, expected] : cases)
        EXPECT_EQ(shown(items.entries(one_extension, on)), expected) << what;
}

// solo's only item is for selections. many holds separators, a submenu, a disabled child and a
// link-only item.
TEST(MenuItems, OneItemShowsDirectlySeveralUnderTheExtensionsName)
{
    MenuItems items;
    ASSERT_TRUE(items.create("solo", "only", {{"title", "Look up \"%s\""}, {"contexts", {"selection"}}}).ok());
    ASSERT_TRUE(items.create("many", "first", {{"title", "First"}}).ok());
    ASSERT_TRUE(items.create("many", "line", {{"type", "separator"}}).ok());
    ASSERT_TRUE(items.create("many", "tools", {{"title", "Tools"}}).ok());
    ASSERT_TRUE(items.create("many", "trim", {{"title", "Trim"}, {"parentId", "tools"}}).ok());
    ASSERT_TRUE(items.create("many", "off", {{"title", "Off"}, {"parentId", "tools"}, {"enabled", false}}).ok());
    ASSERT_TRUE(items.create("many", "spare", {{"title", "Spare"}, {"contexts", {"link"}}}).ok());
    ASSERT_TRUE(items.create("many", "last", {{"type", "separator"}}).ok());
    const std::vector<std::pair<std::string, std::string>> both{{"solo", "Solo"}, {"many", "Many_Things"}};

    auto page = on_page();
    // solo contributes nothing on a plain page, so only many's submenu shows. Spare is link-only
    // and hidden. The trailing separator `last` is dropped because nothing visible follows it.
    EXPECT_EQ(shown(items.entries(both, page)), "Many_Things{First,-,Tools{Trim,~Off}}");
    // A selection shows in a title as "%s" says, cut short when long.
    auto selected = on_page();
    selected.selection_text = "the words";
    // Items for the page are not for a selection.
    EXPECT_EQ(shown(items.entries(both, selected)), "Look up \"the words\"");
    selected.selection_text = std::string(40, 'w');
    // The 40 w's are cut to 32 followed by an ellipsis inside the quotes.
    EXPECT_EQ(shown(items.entries(both, selected)).substr(0, 47), "Look up \"" + std::string(32, 'w') + "\u2026\"");

    // An extension left with one item shows it alone; a parent none of whose children shows is
    // an item of its own.
    ASSERT_TRUE(items.remove("many", "first").ok());
    // After `first` is removed, many's only visible top-level entry is Tools. The separator `line`
    // now leads and is dropped, and Tools shows without the Many_Things wrapper.
    EXPECT_EQ(shown(items.entries(both, page)), "Tools{Trim,~Off}");
    ASSERT_TRUE(items.update("many", "trim", {{"visible", false}}).ok());
    ASSERT_TRUE(items.update("many", "off", {{"contexts", {"image"}}}).ok());
    // Trim is now invisible and Off is image-only, so Tools has no visible child and shows as a
    // plain item.
    EXPECT_EQ(shown(items.entries(both, page)), "Tools");
    // A nonzero command means the childless parent can be clicked.
    EXPECT_NE(command_of(items.entries(both, page), "Tools"), 0u);
    // Removing a parent removes what is below it.
    ASSERT_TRUE(items.remove("many", "tools").ok());
    // Trim was removed with its parent, so updating it finds nothing.
    EXPECT_FALSE(items.update("many", "trim", {{"visible", true}}).ok());
    items.remove_all("solo");
    // With solo's items gone and many's remaining items not for a selection, the menu is empty.
    EXPECT_EQ(shown(items.entries(both, selected)), "");
}

// Radio items form a group only when adjacent. The checkbox `wrap` splits them into small/large
// and light/dark.
TEST(MenuItems, RadioItemsNextToEachOtherAreOneGroup)
{
    MenuItems items;
    for (const char* id : {"small", "large"})
        ASSERT_TRUE(items.create("ext", id, {{"title", id}, {"type", "radio"}}).ok());
    ASSERT_TRUE(items.create("ext", "wrap", {{"title", "wrap"}, {"type", "checkbox"}}).ok());
    for (const char* id : {"light", "dark"})
        ASSERT_TRUE(items.create("ext", id, {{"title", id}, {"type", "radio"}, {"checked", std::string(id) == "dark"}}).ok());
    // The first of a group without a checked item is checked.
    EXPECT_EQ(shown(items.entries(one_extension, on_page())), "Ext{(x)small,( )large,[ ]wrap,( )light,(x)dark}");
    // Checking large unchecks small, and the light/dark group is untouched.
    ASSERT_TRUE(items.update("ext", "large", {{"checked", true}}).ok());
    EXPECT_EQ(shown(items.entries(one_extension, on_page())), "Ext{( )small,(x)large,[ ]wrap,( )light,(x)dark}");
    ASSERT_TRUE(items.remove("ext", "dark").ok());
    // Removing dark leaves light alone in an unchecked group, so it becomes the checked first
    // item.
    EXPECT_EQ(shown(items.entries(one_extension, on_page())), "Ext{( )small,(x)large,[ ]wrap,(x)light}");
}

TEST(MenuItems, ChoosingAnItemTellsWhatWasClickedAndChecksIt)
{
    MenuItems items;
    ASSERT_TRUE(items.create("ext", "open", {{"title", "Open"}, {"contexts", {"all"}}}).ok());
    ASSERT_TRUE(items.create("ext", "save", {{"title", "Save"}, {"parentId", "open"}, {"contexts", {"all"}}}).ok());
    ASSERT_TRUE(items.create("ext", "wrap", {{"title", "Wrap"}, {"type", "checkbox"}, {"contexts", {"all"}}}).ok());
    ASSERT_TRUE(items.create("ext", "a", {{"title", "A"}, {"type", "radio"}, {"contexts", {"all"}}}).ok());
    ASSERT_TRUE(items.create("ext", "b", {{"title", "B"}, {"type", "radio"}, {"contexts", {"all"}}}).ok());
    ASSERT_TRUE(items.create("ext", "off", {{"title", "Off"}, {"enabled", false}, {"contexts", {"all"}}}).ok());

    // Every field is set, so the reported info must carry each of them.
    auto click = on_page("https://www.example.com/top");
    click.in_frame = true;
    click.frame_url = "https://frame.example.com/inner";
    click.link_url = "https://www.example.com/pic";
    click.src_url = "https://cdn.example.com/pic.png";
    click.media_type = "image";
    click.selection_text = "pic";
    auto menu = items.entries(one_extension, click);
    ASSERT_EQ(shown(menu), "Ext{Open{Save},[ ]Wrap,(x)A,( )B,~Off}");
    auto chosen = items.choose(command_of(menu, "Save"), click);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->extension, "ext");
    // A click inside a frame reports frameUrl and no frameId. A child reports its
    // parentMenuItemId. A normal item carries no wasChecked or checked.
    EXPECT_EQ(chosen->info, (nlohmann::json{{"menuItemId", "save"}, {"parentMenuItemId", "open"}, {"pageUrl", "https://www.example.com/top"},
                                 {"frameUrl", "https://frame.example.com/inner"}, {"linkUrl", "https://www.example.com/pic"},
                                 {"srcUrl", "https://cdn.example.com/pic.png"}, {"mediaType", "image"}, {"selectionText", "pic"}, {"editable", false}}));

    auto plain = on_page("https://www.example.com/top");
    plain.editable = true;
    menu = items.entries(one_extension, plain);
    chosen = items.choose(command_of(menu, "Wrap"), plain);
    ASSERT_TRUE(chosen);
    // A top-document click reports frameId 0 instead of a frameUrl. Choosing a checkbox reports
    // its state before and after and flips it.
    EXPECT_EQ(chosen->info, (nlohmann::json{{"menuItemId", "wrap"}, {"pageUrl", "https://www.example.com/top"}, {"frameId", 0}, {"editable", true},
                                 {"wasChecked", false}, {"checked", true}}));
    menu = items.entries(one_extension, plain);
    chosen = items.choose(command_of(menu, "B"), plain);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->info["wasChecked"], false);
    EXPECT_EQ(chosen->info["checked"], true);
    // Choosing B unchecks A. Wrap stays checked from the previous choice.
    EXPECT_EQ(shown(items.entries(one_extension, plain)), "Ext{Open{Save},[x]Wrap,( )A,(x)B,~Off}");

    // Nothing comes of a disabled item, of an entry of an earlier menu or of an item gone since.
    menu = items.entries(one_extension, plain);
    // A disabled entry yields nothing even though command_of finds its command.
    EXPECT_FALSE(items.choose(command_of(menu, "Off"), plain));
    uint64_t open = command_of(menu, "Save");
    auto earlier = command_of(menu, "Wrap");
    // Building a new menu makes commands from the previous one invalid.
    menu = items.entries(one_extension, plain);
    EXPECT_FALSE(items.choose(earlier, plain));
    ASSERT_TRUE(items.remove("ext", "save").ok());
    // `menu` is the latest menu, so only the removal of Save explains the refusal.
    EXPECT_FALSE(items.choose(command_of(menu, "Save"), plain));
    EXPECT_NE(open, 0u);
}

// Installs five extensions. `menu` has contextMenus and activeTab, and `other` has the `menus`
// permission. `plain` has no menu permission. Two are manifest version 2 extensions whose
// background page either persists or not. The empty bg.html means neither background creates items
// by itself.
class MenusApi : public ApiFixture {
protected:
    MenusApi()
    {
        add("menu", {{"name", "Menu Maker"}, {"permissions", {"contextMenus", "activeTab"}}});
        add("other", {{"name", "Other"}, {"permissions", {"menus"}}});
        add("plain", {{"permissions", {"storage"}}});
        // Version 2 extensions: one with a background page that stays, one with an event page.
        for (bool persistent : {true, false}) {
            std::string id = persistent ? "stays" : "comes";
            folders.add(id,
                nlohmann::json{{"manifest_version", 2}, {"name", id}, {"version", "1"}, {"permissions", {"contextMenus"}},
                    {"background", {{"page", "bg.html"}, {"persistent", persistent}}}}
                    .dump());
            folders.file(id + "/bg.html", "");
        }
    }
    // create as the page side sends it: the properties and the id it made up for an item
    // without one.
    std::string create(const std::string& extension, nlohmann::json properties, nlohmann::json made_up = nullptr)
    {
        // The second argument is the id made up on the page side. It stays null when the
        // properties carry their own id.
        return ask(extension, "contextMenus.create", {std::move(properties), std::move(made_up)});
    }
    // The menu source the shell asks for entries and tells about choices.
    shell::PageMenus::Source& source() { return layer.controller->menus.source; }
    shell::PageMenuClick click_in_tab(const std::string& url = "https://www.example.com/page")
    {
        auto click = on_page(url);
        // Attaches the tab of the `trov` window so a choice reaches the extension with a tab.
        click.tab = layer.controller->tab(*fixture.window("trov"));
        return click;
    }
};

TEST_F(MenusApi, BadCallsGetTheBrowsersErrors)
{
    const std::string create_error = "Error in invocation of contextMenus.create(object createProperties, optional function callback): ";
    const std::string update_error
        = "Error in invocation of contextMenus.update(integer|string id, object updateProperties, optional function callback): ";
    const std::string lazy = "Extensions using event pages or Service Workers must pass an id parameter to chrome.contextMenus.create";
    struct Case {
        const char* extension;
        const char* method;
        nlohmann::json args;
        std::string answer;
    };
    // Rows run in order and depend on each other. `a` exists only after the first row, removeAll
    // clears it before the later remove, and `stays` accepts a made-up id only because its
    // background persists. Each answer is `ok:` with the JSON result or `error:` with the message.
    const Case cases[] = {
        {"menu", "create", {{{"id", "a"}, {"title", "A"}}}, "ok:null"},
        {"menu", "create", {{{"id", "a"}, {"title", "Again"}}}, "error:Cannot create item with duplicate id a"},
        {"menu", "create", {{{"title", "No id"}}, 1}, "error:" + lazy},
        {"comes", "create", {{{"title", "No id"}}, 1}, "error:" + lazy},
        {"stays", "create", {{{"title", "No id"}}, 1}, "ok:null"},
        {"stays", "create", {{{"title", "No id again"}}, 1}, "error:Cannot create item with duplicate id 1"},
        {"stays", "create", {{{"title", "Below"}, {"parentId", 1}}, 2}, "ok:null"},
        {"menu", "update", {"nothing", {{"title", "B"}}}, "error:Cannot find menu item with id nothing"},
        {"menu", "update", {7, {{"title", "B"}}}, "error:Cannot find menu item with id 7"},
        {"menu", "remove", {"nothing"}, "error:Cannot find menu item with id nothing"},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"parentId", "nothing"}}}, "error:Cannot find menu item with id nothing"},
        {"menu", "create", {{{"id", "b"}}}, "error:All menu items except for separators must have a title"},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"checked", true}}},
            "error:Only items with type \"radio\" or \"checkbox\" can be checked"},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"documentUrlPatterns", {"no pattern"}}}}, "error:Invalid url pattern 'no pattern'"},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"contexts", {"launcher"}}}},
            "error:Only packaged apps are allowed to use 'launcher' context"},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"contexts", {"somewhere"}}}},
            "error:" + create_error
                + "Error at parameter 'createProperties': Error at property 'contexts': Error at index 0: Value must be one of action, all, audio, "
                  "bookmark, browser_action, editable, frame, image, launcher, link, page, page_action, password, selection, tab, "
                  "tools_menu, video."},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"type", "button"}}},
            "error:" + create_error
                + "Error at parameter 'createProperties': Error at property 'type': Value must be one of checkbox, normal, radio, separator."},
        {"menu", "create", {{{"id", "b"}, {"title", "B"}, {"colour", "red"}}},
            "error:" + create_error + "Error at parameter 'createProperties': Unexpected property: 'colour'."},
        {"menu", "create", {{{"id", 5}, {"title", "B"}}},
            "error:" + create_error + "Error at parameter 'createProperties': Error at property 'id': Invalid type: expected string, found integer."},
        {"menu", "update", {"a", {{"id", "c"}}}, "error:" + update_error + "Error at parameter 'updateProperties': Unexpected property: 'id'."},
        {"menu", "update", {"a", {{"parentId", "a"}}}, "error:Cannot set the parent of a menu item to itself or to one of its descendants"},
        {"menu", "update", {"a", {{"title", "A2"}, {"checked", true}}}, "error:Only items with type \"radio\" or \"checkbox\" can be checked"},
        {"menu", "removeAll", {}, "ok:null"},
        {"menu", "remove", {"a"}, "error:Cannot find menu item with id a"},
        {"other", "create", {{{"id", "a"}, {"title", "Other's A"}}}, "ok:null"},
        {"plain", "create", {{{"id", "a"}, {"title", "A"}}}, "error:contextMenus.create requires the \"contextMenus\" permission"},
    };
    run([&](shell::App&, Host&) {
        for (const auto& [extension, method, args, answer] : cases)
            EXPECT_EQ(ask(extension, std::string("contextMenus.") + method, args), answer) << extension << " " << method << " " << args.dump();
        // The same call from menu's content script is refused before any item check.
        EXPECT_EQ(ask(content("menu"), "contextMenus.create", {{{"id", "c"}, {"title", "C"}}}),
            "error:contextMenus.create is not available to content scripts");
        // A failed update changed nothing.
        EXPECT_EQ(shown(source().entries(click_in_tab())), "Other's A,No id{Below}");
    });
}

TEST_F(MenusApi, AClickedItemReachesItsExtensionWithTheTabAndOutlivesTheWorkersSuspension)
{
    run([&](shell::App&, Host& h) {
        EXPECT_EQ(create("menu", {{"id", "find"}, {"title", "Find \"%s\""}, {"contexts", {"selection", "link"}}}), "ok:null");
        EXPECT_EQ(create("menu", {{"id", "all"}, {"title", "Everywhere"}, {"contexts", {"all"}}}), "ok:null");
        EXPECT_EQ(create("other", {{"id", "find"}, {"title", "Other's"}, {"contexts", {"image"}}}), "ok:null");
        // The platform learns on which elements items may show: there the engine's menu shows.
        EXPECT_EQ(layer.controller->menus.element_contexts, (std::vector<std::string>{"link", "image", "video", "audio"}));

        // The worker goes idle and is suspended; its items stay.
        auto worker = layer.controller->pages_of("menu").front();
        EventListener listener(h, page("menu"));
        h.page_loaded(worker->id());
        listener.take();
        // The test expects 30 idle seconds on the manual clock to be enough for the worker to be
        // suspended.
        fixture.platform().manual_clock().advance(std::chrono::seconds(30));
        // It takes runtime.onSuspend and its page closes.
        listener.take();
        ASSERT_EQ(worker->actions, std::vector<std::string>{"close"}) << "the worker was not suspended";

        auto click = click_in_tab();
        click.selection_text = "needle";
        auto menu = source().entries(click);
        EXPECT_EQ(shown(menu), "Menu Maker{Find \"needle\",Everywhere}");
        // The choice arrives while menu has no running page.
        source().chosen(click, command_of(menu, "Find \"needle\""));

        // The click starts the worker again, which hears it once it listens.
        auto again = layer.controller->pages_of("menu").back();
        ASSERT_NE(again, worker);
        EventListener woken(h, {"menu", again->id(), nullptr});
        h.page_loaded(again->id());
        auto events = woken.take();
        // Exactly one event: the click is delivered once, after the restarted page has loaded.
        ASSERT_EQ(events.size(), 1u) << events.dump();
        EXPECT_EQ(events[0]["name"], "contextMenus.onClicked");
        const auto& info = events[0]["args"][0];
        // The click was in the top document, so frameId is 0 and no link, source or frame address
        // is reported.
        EXPECT_EQ(info, (nlohmann::json{{"menuItemId", "find"}, {"pageUrl", "https://www.example.com/page"}, {"frameId", 0}, {"editable", false},
                            {"selectionText", "needle"}}));
        // The choice gave the extension the active tab, which it may read.
        const auto& tab = events[0]["args"][1];
        EXPECT_EQ(tab["id"], 1);
        // The URL comes from the tab itself, not from the click's page_url.
        EXPECT_EQ(tab["url"], "https://example.com/");

        // The other extension's item of the same id is its own.
        auto image = click_in_tab();
        image.media_type = "image";
        image.src_url = "https://www.example.com/a.png";
        menu = source().entries(image);
        // menu's `find` is for selections and links and is hidden here. Each extension then has
        // one item, so neither shows under its name.
        EXPECT_EQ(shown(menu), "Everywhere,Other's");
        source().chosen(image, command_of(menu, "Other's"));
        // That extension's worker was suspended too.
        auto other = layer.controller->pages_of("other").back();
        EventListener heard(h, {"other", other->id(), nullptr});
        h.page_loaded(other->id());
        events = heard.take();
        ASSERT_EQ(events.size(), 1u) << events.dump();
        EXPECT_EQ(events[0]["args"][0]["menuItemId"], "find");
        EXPECT_EQ(events[0]["args"][0]["srcUrl"], "https://www.example.com/a.png");
        // Without "activeTab" or "tabs" the tab comes without its address.
        EXPECT_EQ(events[0]["args"][1]["id"], 1);
        // `other` holds `menus` without activeTab, so its tab carries an id but no url.
        EXPECT_FALSE(events[0]["args"][1].contains("url"));
        // menu's restarted page receives nothing from the other extension's click.
        EXPECT_TRUE(woken.take().empty());
    });
}

// An extension whose background comes and goes makes its items when it is installed or updated,
// and hears of neither at a later start: its items are there then, as it left them, until a new
// version makes them again. A background that stays makes its own at every start.
TEST_F(MenusApi, ItemsOfAWorkerOutliveTheRunUntilTheNextVersion)
{
    run([&](shell::App&, Host&) {
        EXPECT_EQ(create("menu", {{"id", "tools"}, {"title", "Tools"}}), "ok:null");
        EXPECT_EQ(create("menu", {{"id", "wrap"}, {"title", "Wrap"}, {"type", "checkbox"}}), "ok:null");
        EXPECT_EQ(create("menu", {{"id", "trim"}, {"title", "Trim %s"}, {"contexts", {"selection"}}, {"documentUrlPatterns", {"https://*/*"}}}),
            "ok:null");
        // Put below a parent made after it, and checked by a click.
        EXPECT_EQ(ask("menu", "contextMenus.update", {"tools", {{"parentId", "wrap"}, {"enabled", false}}}),
            "error:Parent items must have type \"normal\"");
        EXPECT_EQ(create("menu", {{"id", "more"}, {"title", "More"}}), "ok:null");
        // More was created after Tools, yet Tools moves under it and is disabled.
        EXPECT_EQ(ask("menu", "contextMenus.update", {"tools", {{"parentId", "more"}, {"enabled", false}}}), "ok:null");
        auto menu = source().entries(click_in_tab());
        // Choosing Wrap checks it, and that state must survive the restart.
        source().chosen(click_in_tab(), command_of(menu, "Wrap"));
        // stays supplies made-up id 1, which is accepted because its background persists.
        EXPECT_EQ(create("stays", {{"title", "Made at every start"}}, 1), "ok:null");
    });
    // What the second run should find. menu's items are as left, with Trim hidden because it is
    // selection-only. The item from `stays` is gone, because its empty background makes nothing at
    // this start.
    const std::string left = "Menu Maker{[x]Wrap,More{~Tools}},Other's";
    run([&](shell::App&, Host&) {
        EXPECT_EQ(create("other", {{"id", "o"}, {"title", "Other's"}}), "ok:null");
        EXPECT_EQ(shown(source().entries(click_in_tab())), left);
        auto selected = click_in_tab();
        selected.selection_text = "x";
        // Trim's `%s` takes the selection without added quotes, and its https document pattern
        // accepts the page.
        EXPECT_EQ(shown(source().entries(selected)), "Trim x");
        // tools survived the restart, so recreating it is a duplicate.
        EXPECT_EQ(create("menu", {{"id", "tools"}, {"title", "Again"}}), "error:Cannot create item with duplicate id tools");
    });
    // Installing version 2 of menu drops its kept items. Its empty background does not make them
    // again.
    add("menu", {{"name", "Menu Maker"}, {"version", "2"}, {"permissions", {"contextMenus", "activeTab"}}});
    // Only `other`'s item remains, because `other` was not updated.
    run([&](shell::App&, Host&) { EXPECT_EQ(shown(source().entries(click_in_tab())), "Other's"); });
}

} // namespace
