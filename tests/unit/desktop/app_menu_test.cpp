/*
 * Checks the menu bar in two halves. First, app_menu_items is compared line by line against the
 * exact expected layout for a given pair of flags and list of extensions. Second, the running
 * program on the in-memory desktop is driven by calling the installed menu handler with item ids,
 * and the test inspects what the fake windows and the fake desktop recorded. lines flattens one
 * menu level into strings so a whole menu compares in a single EXPECT_EQ, and submenu finds a
 * top-level submenu by its label. choose always settles the fixture after dispatching, so the work
 * an item starts has finished before the assertions run.
 */
#include "app/app_menu.h"
#include "app/windows.h"
#include "unit/desktop/desktop_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;
using shell::MenuItem;

namespace {

// One line per item: "id|label|accelerator|enabled" for actions, "-" for separators,
// "std:which" for standard items, "[Label]" for submenus.
std::vector<std::string> lines(const std::vector<MenuItem>& items)
{
    // Only one level is flattened: a nested submenu shows as "[Label]" and its own items are not
    // expanded.
    std::vector<std::string> out;
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            out.push_back("-");
            break;
        case MenuItem::Kind::Standard:
            // The label is appended only when it is non-empty, which gives "std:about|Trov" next
            // to a bare "std:quit".
            out.push_back("std:" + item.id + (item.label.empty() ? "" : "|" + item.label));
            break;
        case MenuItem::Kind::Submenu:
            out.push_back("[" + item.label + "]");
            break;
        case MenuItem::Kind::Action:
            // An action with no accelerator still ends in '|', as in "always_on_top|Toggle Always
            // on Top|". "|disabled" is added only for disabled items.
            out.push_back(item.id + "|" + item.label + "|" + item.accelerator + (item.enabled ? "" : "|disabled"));
            break;
        }
    }
    return out;
}

const MenuItem& submenu(const std::vector<MenuItem>& bar, const std::string& label)
{
    for (const auto& item : bar) {
        if (item.kind == MenuItem::Kind::Submenu && item.label == label)
            return item;
    }
    // ADD_FAILURE is not fatal, so a reference to a static empty item is still returned. The
    // caller then compares an empty item list and reports a second, visible mismatch instead of
    // crashing.
    static const MenuItem none;
    ADD_FAILURE() << "no submenu " << label;
    return none;
}

TEST(AppMenu, EmbeddedConfigurationHasNoNewWindowNoFindAndNoExtensions)
{
    // With both flags false and no extensions, the bar has no New Window item, no Find items and
    // no Extensions submenu.
    auto bar = app_menu_items({false, false});
    EXPECT_EQ(lines(bar), (std::vector<std::string>{"[Trov]", "[File]", "[Edit]", "[View]", "[Navigation]", "[Window]", "[Help]"}));
    EXPECT_EQ(lines(submenu(bar, "Trov").items), (std::vector<std::string>{"std:about|Trov", "-", "std:services", "-", "std:hide",
                                                      "std:hide_others", "std:show_all", "-", "std:quit"}));
    EXPECT_EQ(lines(submenu(bar, "File").items),
        (std::vector<std::string>{"std:close_window", "-", "clear_cache_restart|Clear Cache & Restart|CmdOrCtrl+Shift+Backspace"}));
    EXPECT_EQ(lines(submenu(bar, "Edit").items),
        (std::vector<std::string>{"std:undo", "std:redo", "-", "std:cut", "std:copy", "std:paste",
            "paste_and_match_style|Paste and Match Style|CmdOrCtrl+Shift+Option+V", "std:select_all", "-", "copy_url|Copy URL|CmdOrCtrl+L"}));
    // Developer Tools is listed with its accelerator but is disabled.
    EXPECT_EQ(lines(submenu(bar, "View").items),
        (std::vector<std::string>{"reload|Reload|CmdOrCtrl+R", "-", "zoom_in|Zoom In|CmdOrCtrl+=", "zoom_out|Zoom Out|CmdOrCtrl+-",
            "zoom_reset|Actual Size|CmdOrCtrl+0", "-", "std:fullscreen", "-",
            "toggle_devtools|Toggle Developer Tools|CmdOrCtrl+Option+I|disabled"}));
    EXPECT_EQ(lines(submenu(bar, "Navigation").items),
        (std::vector<std::string>{"go_back|Back|CmdOrCtrl+[", "go_forward|Forward|CmdOrCtrl+]", "go_home|Go Home|CmdOrCtrl+Shift+H"}));
    const MenuItem& window = submenu(bar, "Window");
    // The Window submenu is the only one here whose id is also checked.
    EXPECT_EQ(window.id, "window");
    EXPECT_EQ(lines(window.items), (std::vector<std::string>{"std:minimize", "std:maximize", "-", "always_on_top|Toggle Always on Top|", "-",
                                       "std:close_window"}));
    EXPECT_EQ(lines(submenu(bar, "Help").items), (std::vector<std::string>{"trov_github_link|Built with Trov V3.21.0|"}));
}

TEST(AppMenu, MultiWindowAndFindAddTheirItems)
{
    auto bar = app_menu_items({true, true});
    EXPECT_EQ(lines(submenu(bar, "File").items),
        (std::vector<std::string>{"new_window|New Window|CmdOrCtrl+N", "-", "std:close_window", "-",
            "clear_cache_restart|Clear Cache & Restart|CmdOrCtrl+Shift+Backspace"}));
    auto edit = lines(submenu(bar, "Edit").items);
    // The first eight Edit lines, undo through select_all (separators and Paste and Match Style
    // included), match the configuration above. The tail therefore starts at the separator that
    // opens the Find group.
    std::vector<std::string> tail(edit.begin() + 8, edit.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-", "find|Find|CmdOrCtrl+F", "find_next|Find Next|CmdOrCtrl+G",
                        "find_previous|Find Previous|CmdOrCtrl+Shift+G", "-", "copy_url|Copy URL|CmdOrCtrl+L"}));
}

TEST(AppMenu, ExtensionsMenuListsOnlyExtensionsWithAPage)
{
    // An extension whose third field is false adds nothing, so the bar keeps its seven top-level
    // entries. With listed extensions, Extensions sits between Navigation and Window, and each
    // item id is "extension_settings:" followed by the extension id.
    EXPECT_EQ(lines(app_menu_items({}, {{"a", "Alpha", false}})).size(), 7u);
    auto bar = app_menu_items({}, {{"a", "Alpha", false}, {"b", "Beta", true}, {"c", "Gamma", true}});
    EXPECT_EQ(lines(bar), (std::vector<std::string>{"[Trov]", "[File]", "[Edit]", "[View]", "[Navigation]", "[Extensions]", "[Window]", "[Help]"}));
    EXPECT_EQ(lines(submenu(bar, "Extensions").items), (std::vector<std::string>{"extension_settings:b|Beta|", "extension_settings:c|Gamma|"}));
}

TEST(AppMenu, EveryAcceleratorParses)
{
    // The recursive lambda must be held in a std::function, because it calls itself through the
    // captured reference. Nested items are checked before their parent.
    std::function<void(const std::vector<MenuItem>&)> check = [&](const std::vector<MenuItem>& items) {
        for (const auto& item : items) {
            check(item.items);
            if (!item.accelerator.empty()) {
                EXPECT_TRUE(shell::parse_accelerator(item.accelerator).ok()) << item.accelerator;
            }
        }
    };
    // Both flags are on so that the New Window and Find accelerators are checked too.
    check(app_menu_items({true, true}));
}

class AppMenuEvents : public ::testing::Test {
protected:
    // multi_window is turned on so that New Window is offered and a second window can be opened.
    AppMenuEvents() { fixture.trov_json = trov_json_with({}, {{"multi_window", true}}); }

    void run(std::function<void(shell::App&)> script)
    {
        // An ASSERT inside this lambda returns only from the lambda, so the script is skipped when
        // setup installed no menu or no handler.
        fixture.run([&](shell::App& app) {
            ASSERT_TRUE(fixture.desktop().menu);
            ASSERT_TRUE(fixture.desktop().menu_handler);
            script(app);
        });
    }
    void choose(const std::string& id)
    {
        // The handler is called directly with the id, as if the item had been chosen, and settle
        // then runs whatever the choice left pending.
        fixture.desktop().menu_handler(id);
        fixture.settle();
    }

    DesktopFixture fixture;
};

TEST_F(AppMenuEvents, SetupSetsTheMenuForTheConfiguration)
{
    run([&](shell::App&) {
        auto& bar = *fixture.desktop().menu;
        // New Window at the head of File shows that setup built the menu from the multi_window
        // configuration.
        EXPECT_EQ(lines(submenu(bar, "File").items).front(), "new_window|New Window|CmdOrCtrl+N");
        EXPECT_EQ(lines(submenu(bar, "Edit").items).back(), "copy_url|Copy URL|CmdOrCtrl+L");
    });
}

TEST_F(AppMenuEvents, ActsOnTheFocusedWindowElseOnTheMainWindow)
{
    run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        auto second = fixture.window("trov-1");
        ASSERT_TRUE(second);
        // Actions recorded during start-up and while opening the second window are cleared, so
        // only the menu's effects remain.
        main->actions.clear();
        second->focused = true;
        choose("reload");
        EXPECT_EQ(second->actions.back(), "reload");
        EXPECT_TRUE(main->actions.empty());

        second->focused = false;
        // A failing focus query counts as not focused.
        second->fail_queries = true;
        // With no window reporting focus, zoom_in falls back to the main window and runs there as
        // the script "zoomIn()".
        choose("zoom_in");
        EXPECT_EQ(main->scripts.back(), "zoomIn()");
        second->fail_queries = false;

        // Once the main window is closed there is no fallback, so reload reaches no window at all,
        // not even the unfocused second one.
        ASSERT_TRUE(main->close().ok());
        ASSERT_FALSE(app.get_window("trov"));
        second->actions.clear();
        choose("reload");
        EXPECT_TRUE(second->actions.empty());
    });
}

TEST_F(AppMenuEvents, ScriptItemsEvaluateThePageFunctions)
{
    // Each id maps to a script evaluated in the main window. The Find calls use optional chaining,
    // so the call is skipped when window.trovFind is undefined.
    const std::pair<const char*, const char*> cases[] = {
        {"zoom_in", "zoomIn()"},
        {"zoom_out", "zoomOut()"},
        {"zoom_reset", "setZoom('100%')"},
        {"find", "window.trovFind?.open()"},
        {"find_next", "window.trovFind?.next()"},
        {"find_previous", "window.trovFind?.previous()"},
    };
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        for (const auto& [id, script] : cases) {
            choose(id);
            EXPECT_EQ(main->scripts.back(), script) << id;
        }
    });
}

TEST_F(AppMenuEvents, PasteAndMatchStylePastesNativelyIntoTheFocusedWindow)
{
    run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        auto second = fixture.window("trov-1");
        ASSERT_TRUE(second);
        second->focused = true;
        main->scripts.clear();
        choose("paste_and_match_style");
        // Paste and Match Style is a native action on the focused window and evaluates no script
        // in any window.
        EXPECT_EQ(second->actions.back(), "paste_plain_text");
        EXPECT_TRUE(second->scripts.empty());
        EXPECT_TRUE(main->scripts.empty());
    });
}

TEST_F(AppMenuEvents, DeveloperToolsAndUnknownIdsDoNothing)
{
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        // The clock is advanced five seconds before the actions are cleared, so anything recorded
        // afterwards comes from the ids chosen below.
        fixture.settle(5s);
        main->actions.clear();
        // These are the disabled Developer Tools id, an unknown id, a wrong-case "Reload" (ids
        // match exactly), an extension id with no opener registered, and the empty id.
        for (const char* id : {"toggle_devtools", "hide_app", "Reload", "extension_settings:missing", ""})
            choose(id);
        EXPECT_TRUE(main->actions.empty());
        EXPECT_TRUE(fixture.desktop().opened.empty());
        EXPECT_EQ(fixture.desktop().restarts, 0);
    });
}

TEST_F(AppMenuEvents, CopyUrlCopiesTheExactAddress)
{
    run([&](shell::App&) {
        fixture.window("trov")->current_url = "https://example.com/inbox?x=1#y";
        choose("copy_url");
        // The address reaches the clipboard unchanged, query and fragment included.
        EXPECT_EQ(fixture.desktop().copied, std::vector<std::string>{"https://example.com/inbox?x=1#y"});
    });
}

TEST_F(AppMenuEvents, ClearCacheRestartsOnlyAfterTheClearingSucceeded)
{
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        // A failing clear is still attempted, and it is recorded as "clear_data", but it leads to
        // no restart. A successful clear leads to exactly one.
        main->clear_error = "the data store is busy";
        choose("clear_cache_restart");
        EXPECT_EQ(main->actions.back(), "clear_data");
        EXPECT_EQ(fixture.desktop().restarts, 0);
        main->clear_error.clear();
        choose("clear_cache_restart");
        EXPECT_EQ(fixture.desktop().restarts, 1);
    });
}

TEST_F(AppMenuEvents, AlwaysOnTopToggles)
{
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        choose("always_on_top");
        EXPECT_TRUE(main->on_top);
        choose("always_on_top");
        EXPECT_FALSE(main->on_top);
        // A failing query counts as not on top.
        main->fail_queries = true;
        // The failing query reads as not on top, so the toggle sets on top and the flag stays
        // true.
        main->on_top = true;
        choose("always_on_top");
        EXPECT_TRUE(main->on_top);
    });
}

TEST_F(AppMenuEvents, NavigationNewWindowAndHelp)
{
    run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // Another page is loaded first, so that go_home visibly changes the address back to
        // index.html.
        main->current_url = "trov://localhost/other.html";
        choose("go_back");
        EXPECT_EQ(main->actions.back(), "back");
        choose("go_forward");
        EXPECT_EQ(main->actions.back(), "forward");
        choose("go_home");
        EXPECT_EQ(main->current_url, "trov://localhost/index.html");
        choose("new_window");
        EXPECT_TRUE(app.get_window("trov-1"));
        choose("trov_github_link");
        EXPECT_EQ(fixture.desktop().opened, std::vector<std::string>{std::string(shell_project_page)});
    });
}

TEST_F(AppMenuEvents, ExtensionItemsReachTheExtensionHost)
{
    run([&](shell::App& app) {
        std::vector<std::string> opened;
        // Registering an ExtensionPageOpener routes extension items to it. The id passed is
        // everything after "extension_settings:", and it may be empty.
        app.manage(std::make_shared<ExtensionPageOpener>(ExtensionPageOpener{[&](shell::App&, const std::string& id) { opened.push_back(id); }}));
        choose("extension_settings:abc");
        choose("extension_settings:");
        EXPECT_EQ(opened, (std::vector<std::string>{"abc", ""}));
    });
}

} // namespace
