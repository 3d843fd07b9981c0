/*
 * Tests the system tray: menu labels chosen from locale variables and the multi_window setting,
 * the fixed properties of the menu items, icon setup and title, and how menu choices and icon
 * clicks hide, show, open windows or quit. Each test configures a DesktopFixture before run and
 * checks the fake desktop's tray record and the windows' action logs inside the callback.
 * TrayEvents opens a second window and settles before each script, so every action spans two
 * windows. A hide marks the StartupRevealed state, which is what keeps a later page load from
 * showing the window.
 */
#include "app/tray.h"
#include "app/windows.h"
#include "shell/plugins/window_state.h"
#include "base/files.h"
#include "support/packed_content.h"
#include "unit/desktop/desktop_fixture.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

// Joins each item as id=label, so one vector comparison checks order, ids and texts together.
std::vector<std::string> labels(const std::vector<shell::MenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id + "=" + item.label);
    return out;
}

struct LanguageCase {
    std::map<std::string, std::string> environment;
    bool multi_window;
    std::vector<std::string> items;
};

class TrayLanguage : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(TrayLanguage, LabelsFollowTheUsersLanguage)
{
    DesktopFixture fixture;
    // LANG is erased first, so only the case's own variables decide the language; with none at all
    // the labels fall back to English.
    fixture.environment.erase("LANG");
    for (const auto& [name, value] : GetParam().environment)
        fixture.environment[name] = value;
    fixture.trov_json = trov_json_with({}, {{"multi_window", GetParam().multi_window}});
    fixture.run([&](shell::App&) {
        ASSERT_TRUE(fixture.desktop().tray);
        EXPECT_EQ(labels(fixture.desktop().tray->menu), GetParam().items);
    });
}

// In the first case LANGUAGE zh-Hant-TW wins over LANG en_US; fr_FR has no labels of its own and
// reads English; multi_window adds tray_new_window as the first item. The name uses
// environment.rbegin(), the last key in map order, so the first case is named zh-Hant-TW multi
// window.
INSTANTIATE_TEST_SUITE_P(Languages, TrayLanguage,
    ::testing::Values(
        LanguageCase{{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh-Hant-TW"}}, true,
            {"tray_new_window=新增視窗", "hide_app=隱藏", "show_app=顯示", "quit=結束"}},
        LanguageCase{{{"LANG", "zh_CN.UTF-8"}}, true, {"tray_new_window=新建窗口", "hide_app=隐藏", "show_app=显示", "quit=退出"}},
        LanguageCase{{{"LANG", "fr_FR.UTF-8"}}, true, {"tray_new_window=New Window", "hide_app=Hide", "show_app=Show", "quit=Quit"}},
        LanguageCase{{{"LANG", "en_US.UTF-8"}}, false, {"hide_app=Hide", "show_app=Show", "quit=Quit"}},
        LanguageCase{{{"LC_ALL", "zh_HK.UTF-8"}}, false, {"hide_app=隱藏", "show_app=顯示", "quit=結束"}},
        LanguageCase{{}, false, {"hide_app=Hide", "show_app=Show", "quit=Quit"}}),
    [](const auto& info) { return trov::cases::name(info.index, (info.param.environment.empty() ? std::string("none") : info.param.environment.rbegin()->second) + (info.param.multi_window ? " multi window" : "")); });

TEST(TrayMenu, EveryItemIsEnabledAndHasNoAccelerator)
{
    // With multi-window on, every listed variant yields four plain action items.
    for (uint8_t variant : {0, 1, 2, 7}) {
        auto items = tray_menu_items(true, variant);
        ASSERT_EQ(items.size(), 4u);
        for (const auto& item : items) {
            EXPECT_TRUE(item.enabled);
            EXPECT_TRUE(item.accelerator.empty());
            EXPECT_EQ(item.kind, shell::MenuItem::Kind::Action);
        }
    }
    // A variant out of range reads as English.
    EXPECT_EQ(labels(tray_menu_items(false, 7)), (std::vector<std::string>{"hide_app=Hide", "show_app=Show", "quit=Quit"}));
}

TEST(TraySetup, RemovesTheShellsOwnIconAndPassesTheIconPath)
{
    DesktopFixture fixture;
    fixture.run([&](shell::App&) {
        // The shell's own tray, trov-tray, is removed, and the app's tray gets the default icon
        // path.
        EXPECT_EQ(fixture.desktop().removed_trays, std::vector<std::string>{"trov-tray"});
        ASSERT_TRUE(fixture.desktop().tray);
        EXPECT_EQ(fixture.desktop().tray->icon, std::filesystem::path("png/icon_512.png"));
    });

    DesktopFixture without_path;
    // An empty system_tray_path still makes a tray, only one with no icon; the tray pointer is
    // dereferenced without a check.
    without_path.trov_json = trov_json_with({}, {{"system_tray_path", ""}});
    without_path.run([&](shell::App&) { EXPECT_FALSE(without_path.desktop().tray->icon); });
}

// The tray's host shows the title as the icon's name: the product's, the identifier only for an
// application that names no product.
TEST(TraySetup, TheIconIsTitledWithTheProductsName)
{
    struct Case {
        std::string shell_json;
        std::string title;
    };
    // The second shell config has an identifier but no product name, so the title falls back to
    // the identifier.
    for (const Case& c : {Case{default_shell_json, "Vimbo Tarnel"},
             Case{R"({"identifier": "com.example.trovtest", "version": "1.0.0"})", "com.example.trovtest"}}) {
        DesktopFixture fixture;
        fixture.shell_json = c.shell_json;
        fixture.run([&](shell::App&) {
            ASSERT_TRUE(fixture.desktop().tray);
            EXPECT_EQ(fixture.desktop().tray->title, c.title);
        });
    }
}

TEST(TraySetup, TrayOffOnlyRemovesTheShellsOwnIcon)
{
    DesktopFixture fixture;
    // Only linux is false and no tray is made, so the fake platform reads the linux entry; the
    // shell's own icon is removed all the same.
    fixture.trov_json = trov_json_with({}, {{"system_tray", {{"macos", true}, {"linux", false}, {"windows", true}}}});
    fixture.run([&](shell::App&) {
        EXPECT_FALSE(fixture.desktop().tray);
        EXPECT_EQ(fixture.desktop().removed_trays, std::vector<std::string>{"trov-tray"});
    });
}

class TrayEvents : public ::testing::Test {
protected:
    // multi_window is on so additional windows can open and the menu has tray_new_window.
    TrayEvents() { fixture.trov_json = trov_json_with({}, {{"multi_window", true}}); }

    void run(std::function<void(shell::App&)> script)
    {
        // Every script starts with the main window trov and one more window trov-1, settled for 3
        // s so loads and the startup reveal are done.
        fixture.run([&](shell::App& app) {
            ASSERT_TRUE(fixture.desktop().tray_handler);
            open_additional_window_safe(app);
            fixture.settle(3s);
            script(app);
        });
    }
    // Sends a menu id as if the user had picked it from the tray menu.
    void choose(const std::string& id) { fixture.desktop().tray_handler(id); }
    void click(shell::TrayEvent::Kind kind, shell::TrayEvent::Button button, shell::TrayEvent::State state)
    {
        fixture.desktop().tray_event_handler(shell::TrayEvent{kind, button, state});
    }
    void left_click() { click(shell::TrayEvent::Kind::Click, shell::TrayEvent::Button::Left, shell::TrayEvent::State::Up); }
    // Reads the StartupRevealed app state, which a tray hide sets.
    bool revealed(shell::App& app) { return app.state<StartupRevealed>()->is_set(); }

    DesktopFixture fixture;
};

TEST_F(TrayEvents, HideAndShowActOnEveryWindowAndFocusTheMainOne)
{
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        auto second = fixture.window("trov-1");
        ASSERT_TRUE(second);
        choose("hide_app");
        EXPECT_FALSE(main->visible);
        EXPECT_FALSE(second->visible);
        main->minimized = true;
        main->actions.clear();
        second->actions.clear();
        choose("show_app");
        // Only the main window was minimized, yet both get unminimize: show restores every window,
        // and only the main one is focused, last.
        EXPECT_EQ(main->actions, (std::vector<std::string>{"unminimize", "show", "focus"}));
        EXPECT_EQ(second->actions, (std::vector<std::string>{"unminimize", "show"}));
    });
}

TEST_F(TrayEvents, AHideBeforeTheRevealKeepsTheWindowHidden)
{
    // Calls fixture.run directly, not run(), so the main page has not loaded and no second window
    // exists when the hide arrives.
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        choose("hide_app");
        EXPECT_TRUE(revealed(app));
        main->finish_load("trov://localhost/index.html");
        fixture.settle(5s);
        EXPECT_FALSE(main->visible);
    });
}

TEST_F(TrayEvents, OnlyALeftButtonReleaseToggles)
{
    using Kind = shell::TrayEvent::Kind;
    using Button = shell::TrayEvent::Button;
    using State = shell::TrayEvent::State;
    run([&](shell::App& app) {
        auto main = fixture.window("trov");
        ASSERT_TRUE(main->visible);
        // Each of these differs from a left-button release click in kind, button or state, and
        // none may toggle.
        click(Kind::Click, Button::Left, State::Down);
        click(Kind::Click, Button::Right, State::Up);
        click(Kind::Click, Button::Middle, State::Up);
        click(Kind::DoubleClick, Button::Left, State::Up);
        click(Kind::Enter, Button::Left, State::Up);
        click(Kind::Move, Button::Left, State::Up);
        click(Kind::Leave, Button::Left, State::Up);
        EXPECT_TRUE(main->visible);
        EXPECT_EQ(count(main->actions, "hide"), 0u);

        left_click();
        EXPECT_FALSE(main->visible);
        EXPECT_FALSE(fixture.window("trov-1")->visible);
        EXPECT_TRUE(revealed(app));
        main->actions.clear();
        left_click();
        EXPECT_TRUE(main->visible);
        EXPECT_TRUE(fixture.window("trov-1")->visible);
        // Restoring focuses the main window after the others have been shown.
        EXPECT_EQ(main->actions.back(), "focus");
    });
}

TEST_F(TrayEvents, MinimizedWindowsAreRestoredNotHidden)
{
    run([&](shell::App&) {
        auto main = fixture.window("trov");
        auto second = fixture.window("trov-1");
        main->minimized = true;
        second->minimized = true;
        // With every window minimized none counts as shown, so the click restores instead of
        // hiding.
        left_click();
        EXPECT_FALSE(main->minimized);
        EXPECT_FALSE(second->minimized);
        EXPECT_TRUE(main->visible);
        // One shown window is enough to hide them all.
        second->minimized = true;
        left_click();
        EXPECT_FALSE(main->visible);
        EXPECT_FALSE(second->visible);
        // A failing visibility query counts as hidden.
        main->visible = true;
        // The window claims to be visible, but its query fails, so it counts as hidden and the
        // click shows it once.
        main->fail_queries = true;
        main->actions.clear();
        left_click();
        EXPECT_EQ(count(main->actions, "show"), 1u);
    });
}

TEST_F(TrayEvents, WithoutTheMainWindowRestoringFocusesTheFirstWindow)
{
    run([&](shell::App& app) {
        // Adds trov-2; once the main window is closed, focus goes to trov-1, the first remaining
        // window, and not to trov-2.
        open_additional_window_safe(app);
        ASSERT_TRUE(fixture.window("trov")->close().ok());
        hide_all_windows(app);
        auto first = fixture.window("trov-1");
        auto other = fixture.window("trov-2");
        first->actions.clear();
        other->actions.clear();
        left_click();
        EXPECT_EQ(first->actions.back(), "focus");
        EXPECT_EQ(count(other->actions, "focus"), 0u);
    });
}

TEST_F(TrayEvents, NewWindowOpensTheNextWindow)
{
    run([&](shell::App& app) {
        // trov-1 already exists from run(), so the next label is trov-2.
        choose("tray_new_window");
        EXPECT_TRUE(app.get_window("trov-2"));
        // Ids of the application menu mean nothing here.
        choose("reload");
        choose("new_window");
        // Menu ids that belong to the application menu are ignored, so no third additional window
        // appears.
        EXPECT_FALSE(app.get_window("trov-3"));
    });
}

struct QuitCase {
    bool fullscreen_config;
    bool saved_fullscreen;
};

class TrayQuit : public ::testing::TestWithParam<QuitCase> { };

TEST_P(TrayQuit, SavesTheWindowStateThenExits)
{
    DesktopFixture fixture;
    fixture.trov_json = trov_json_with({{"fullscreen", GetParam().fullscreen_config}});
    int status = fixture.run([&](shell::App& app) {
        fixture.settle(3s);
        auto main = fixture.window("trov");
        // The window is made fullscreen and hidden just before quitting. The saved fullscreen
        // follows the config in both cases, not the window's live state, while visible false is
        // saved as it is.
        ASSERT_TRUE(main->set_fullscreen(true).ok());
        main->visible = false;
        fixture.desktop().tray_handler("quit");
        auto* plugin = app.plugin<shell::WindowStatePlugin>();
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->saved().contains("trov"));
        EXPECT_EQ(plugin->saved().at("trov").fullscreen, GetParam().saved_fullscreen);
        EXPECT_FALSE(plugin->saved().at("trov").visible);
        // Quit requests exit code 0 while still inside the run callback.
        EXPECT_EQ(fixture.platform().exit_code, 0);
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(FullScreen, TrayQuit, ::testing::Values(QuitCase{true, true}, QuitCase{false, false}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.fullscreen_config ? "full screen" : "windowed"); });

TEST(TrayIcon, AFileIsUsedAsItIsAndAPackagedImageIsWrittenOut)
{
    PackedContent content;
    // The bytes are no real image; tray_icon_file only writes them out.
    content.add("png/icon_512.png", "image/png", "not really a png");
    DesktopFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"system_tray_path", "png/icon_512.png"}});
    fixture.assets = content.assets();
    fixture.run([&](shell::App& app) {
        auto extracted = tray_icon_file(app, "png/icon_512.png");
        ASSERT_TRUE(extracted);
        // A packaged path is written out under the app data dir's icons folder, keeping its file
        // name.
        EXPECT_EQ(*extracted, *app.app_data_dir() / "icons" / "icon_512.png");
        EXPECT_EQ(*read_file(*extracted), "not really a png");

        auto own = fixture.root() / "own.png";
        std::ofstream(own) << "x";
        // An existing file comes back unchanged, and so does a path that is neither packaged nor
        // on disk; only an empty path gives no result.
        EXPECT_EQ(tray_icon_file(app, own.string()), own);
        EXPECT_EQ(tray_icon_file(app, "missing.png"), std::filesystem::path("missing.png"));
        EXPECT_FALSE(tray_icon_file(app, ""));
        // The tray set up at start got the written-out image.
        auto& tray = fixture.desktop().tray;
        ASSERT_TRUE(tray);
        EXPECT_EQ(tray->icon, extracted);
    });
}

} // namespace
