/*
 * Runs the app on AppFixture's fake platform and manual clock to check how windows live: the
 * delayed first reveal of the main window, what closing it does, restoring the last web address,
 * later starts, labels, popups and titles, one-time fullscreen, reopen, limits on crash reloads,
 * saved window state and downloads left at exit. Each test builds its own fixture and may write
 * trov_json settings before run starts the app. The test then checks the fake windows' flags and
 * recorded actions inside run. Timed steps go through settle, so the durations in the tests are
 * the timeouts being checked.
 */
#include "app/downloads/file_names.h"
#include "app/lifecycle.h"
#include "app/recovery.h"
#include "app/windows.h"
#include "shell/plugins/single_instance.h"
#include "shell/plugins/window_state.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

// Counts how often an action was recorded, so a test can check that a step such as show happened
// exactly once.
size_t count(const std::vector<std::string>& actions, const std::string& name)
{
    return size_t(std::count(actions.begin(), actions.end(), name));
}

// The first finished load of the app page shows the window. The three-second fallback still comes
// due later but must not show it again, which the single show after five more seconds proves.
TEST(StartupReveal, FirstFinishedLoadShowsTheWindowAndTheFallbackFindsItDone)
{
    AppFixture fixture;
    int status = fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        ASSERT_TRUE(main);
        EXPECT_FALSE(main->visible);
        fixture.settle(1s);
        main->finish_load("trov://localhost/index.html");
        fixture.settle();
        EXPECT_TRUE(main->visible);
        fixture.settle(5s);
        EXPECT_EQ(count(main->actions, "show"), 1u);
    });
    EXPECT_EQ(status, 0);
}

TEST(StartupReveal, PageThatNeverLoadsIsShownAfterThreeSeconds)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        // 2999ms is one millisecond short of the three-second fallback, so only the next 1ms step
        // reveals the window.
        fixture.settle(2999ms);
        EXPECT_FALSE(main->visible);
        fixture.settle(1ms);
        EXPECT_TRUE(main->visible);
    });
}

TEST(StartupReveal, AboutPagesRevealNothing)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        // The about: scheme is matched regardless of case, so ABOUT:blank counts as no real load
        // and reveals nothing.
        main->finish_load("ABOUT:blank");
        fixture.settle();
        EXPECT_FALSE(main->visible);
    });
}

TEST(StartupReveal, HiddenStartStaysHidden)
{
    AppFixture fixture;
    // The tray is on for this platform, so starting to the tray hides the window.
    fixture.trov_json = trov_json_with({{"start_to_tray", true}});
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        main->finish_load("trov://localhost/index.html");
        fixture.settle(10s);
        EXPECT_FALSE(main->visible);
        // Once the hidden start has settled, no timer is left pending on the manual clock.
        EXPECT_EQ(fixture.platform().manual_clock().pending_timers(), 0u);
        // No window answers the launcher, so the start itself does.
        EXPECT_EQ(fixture.platform().fake_desktop.own_launch_completions, 1);
    });
}

TEST(StartupReveal, StartToTrayWithoutTrayStillReveals)
{
    AppFixture fixture;
    // The second object sets system_tray per platform. With the linux entry false, start_to_tray
    // has no tray to hide into, and the window is revealed after three seconds anyway.
    fixture.trov_json = trov_json_with({{"start_to_tray", true}}, {{"system_tray", {{"macos", true}, {"linux", false}, {"windows", true}}}});
    fixture.run([&](shell::App&) {
        fixture.settle(3s);
        EXPECT_TRUE(fixture.window("trov")->visible);
        // The window shown answers the launcher.
        EXPECT_EQ(fixture.platform().fake_desktop.own_launch_completions, 0);
    });
}

TEST(MainWindowClose, HidingBeforeTheFirstLoadCancelsTheReveal)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        // request_close returning false means the window was hidden instead of closed. Doing this
        // before the first load cancels the reveal, so the later load and five seconds leave it
        // hidden but alive.
        EXPECT_FALSE(main->request_close());
        fixture.settle();
        main->finish_load("trov://localhost/index.html");
        fixture.settle(5s);
        EXPECT_FALSE(main->visible);
        EXPECT_TRUE(main->alive);
    });
}

TEST(MainWindowClose, FullScreenWindowLeavesFullScreenThenHides)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        fixture.settle(3s);
        ASSERT_TRUE(main->set_fullscreen(true).ok());
        // Closing a full-screen window first takes it out of full screen while it stays visible.
        // The hide follows 900ms later, as the 899ms and 1ms steps pin down.
        EXPECT_FALSE(main->request_close());
        fixture.settle();
        EXPECT_FALSE(main->fullscreen);
        EXPECT_TRUE(main->visible);
        fixture.settle(899ms);
        EXPECT_TRUE(main->visible);
        fixture.settle(1ms);
        EXPECT_FALSE(main->visible);
    });
}

TEST(MainWindowClose, WithoutHideOnCloseTheWindowClosesAndTheProgramEnds)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"hide_on_close", false}});
    int status = fixture.run([&](shell::App& app) {
        // With hide_on_close off, the close goes through, the app no longer has a trov window, and
        // run still ends with status 0.
        EXPECT_TRUE(fixture.window("trov")->request_close());
        EXPECT_EQ(app.get_window("trov"), nullptr);
    });
    EXPECT_EQ(status, 0);
}

TEST(MainWindowClose, SavesTheLastWebAddressOnlyWhenAsked)
{
    struct Case {
        nlohmann::json window;
        std::string page;
        bool saved;
    };
    const Case cases[] = {
        {{{"url", "https://example.com/"}, {"url_type", "web"}}, "https://example.com/inbox", true},
        {{{"url", "https://example.com/"}, {"url_type", "web"}, {"incognito", true}}, "https://example.com/inbox", false},
        {{{"url", "https://example.com/"}, {"url_type", "web"}, {"restore_last_url", false}}, "https://example.com/inbox", false},
        {{{"url", "https://example.com/"}, {"url_type", "web"}}, "about:blank", false},
        {{}, "trov://localhost/index.html", false},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        fixture.trov_json = trov_json_with(c.window);
        fixture.run([&](shell::App& app) {
            fixture.window("trov")->current_url = c.page;
            fixture.window("trov")->request_close();
            auto file = *app.app_data_dir() / "last-url.txt";
            EXPECT_EQ(std::filesystem::exists(file), c.saved) << c.window.dump() << " " << c.page;
        });
    }
}

TEST(RestoreLastUrl, WebAddressComesBackAndOtherSchemesAreIgnored)
{
    struct Case {
        std::string stored;
        std::string opened;
    };
    // The stored address loses its trailing newline. A file: address, or text that is not an
    // address, is ignored in favour of the configured url.
    const Case cases[] = {
        {"https://example.com/inbox\n", "https://example.com/inbox"},
        {"file:///etc/passwd", "https://example.com/"},
        {"not a url", "https://example.com/"},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        fixture.trov_json = trov_json_with({{"url", "https://example.com/"}, {"url_type", "web"}});
        // The file is written under the fixture's data folder for the app identifier before the
        // app starts, which is where the saving test finds last-url.txt through app_data_dir.
        auto folder = fixture.root() / "data" / "com.example.trovtest";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "last-url.txt") << c.stored;
        fixture.run([&](shell::App&) { EXPECT_EQ(fixture.window("trov")->spec.url, c.opened) << c.stored; });
    }
}

TEST(SecondInstance, ShowsAndFocusesTheMainWindow)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        main->minimized = true;
        // A later start hands its arguments over the single-instance socket.
        ASSERT_TRUE(shell::forward_to_running_instance(fixture.options.single_instance.socket, {{"trov-vimbotarnel", "--ignored"}, "/"}) == shell::Handover::Delivered);
        // The handover arrives from outside the main loop, so the test waits until the platform
        // queue holds work before settle runs it.
        while (fixture.platform().queue().pending() == 0)
            std::this_thread::sleep_for(1ms);
        fixture.settle();
        EXPECT_FALSE(main->minimized);
        EXPECT_TRUE(main->visible);
        EXPECT_EQ(main->actions.back(), "focus");
        // The start-up reveal no longer shows the window by itself.
        fixture.settle(5s);
        EXPECT_EQ(count(main->actions, "show"), 1u);
    });
}

TEST(SecondInstance, OpensAnotherWindowWithMultiWindow)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        StartupRevealed revealed;
        // With multi_window on, a later start opens a new window, trov-1, which starts hidden, is
        // shown by the same three-second reveal, and uses the app identifier as its tabbing
        // identifier.
        on_second_instance(app, revealed, true);
        auto added = fixture.window("trov-1");
        ASSERT_TRUE(added);
        EXPECT_FALSE(added->visible);
        fixture.settle(3s);
        EXPECT_TRUE(added->visible);
        EXPECT_EQ(added->spec.tabbing_identifier, "com.example.trovtest");
    });
}

TEST(Labels, AdditionalWindowsAndPopupsShareOneCounter)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"new_window", true}});
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        open_additional_window_safe(app);
        ASSERT_TRUE(main->spec.on_new_window);
        auto popup = main->spec.on_new_window(*main, "https://accounts.example.com/login", {});
        ASSERT_TRUE(popup);
        open_additional_window_safe(app);
        std::vector<std::string> labels;
        for (auto& window : fixture.platform().created)
            labels.push_back(window->label());
        // Additional windows and popups draw numbers from one counter, so the sequence runs
        // trov-1, trov-popup-2, trov-3 and no number is used twice across the two kinds.
        EXPECT_EQ(labels, (std::vector<std::string>{"trov", "trov-1", "trov-popup-2", "trov-3"}));
        EXPECT_EQ(popup->label(), "trov-popup-2");
        // A popup's title starts as the host of the address it opened.
        EXPECT_EQ(fixture.window("trov-popup-2")->title, "accounts.example.com");
    });
}

TEST(Popups, WithoutNewWindowOnlySizedOrBlankRequestsOpen)
{
    struct Case {
        std::string url;
        shell::WindowFeatures features;
        bool opens;
    };
    // Without new_window, a popup opens only for about:blank or when the features give both size
    // values. A width alone is refused, as is a plain page address.
    const Case cases[] = {
        {"https://example.com/page", {}, false},
        {"about:blank", {}, true},
        {"https://example.com/page", {std::nullopt, std::nullopt, 500.0, 600.0}, true},
        {"https://example.com/page", {std::nullopt, std::nullopt, 500.0, std::nullopt}, false},
    };
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        for (const auto& c : cases) {
            auto popup = main->spec.on_new_window(*main, c.url, c.features);
            EXPECT_EQ(popup != nullptr, c.opens) << c.url;
            if (popup) {
                auto fake = fixture.window(popup->label());
                // Each popup that opens has the main window as its opener, is created visible, and
                // its first injected script carries page_popup set to true.
                EXPECT_EQ(fake->spec.opener, main);
                EXPECT_TRUE(fake->spec.visible);
                EXPECT_NE(fake->spec.scripts.front().source.find("\"page_popup\":true"), std::string::npos);
            }
        }
    });
}

TEST(Titles, FollowThePageTitleTrimmed)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        // A title of nothing but spaces falls back to the app's name. Any other title is trimmed
        // of its surrounding spaces and newline.
        sync_popup_title(*main, "   ");
        EXPECT_EQ(main->title, "Vimbo Tarnel");
        sync_popup_title(*main, "  Inbox \n");
        EXPECT_EQ(main->title, "Inbox");
    });
}

TEST(FullscreenOnce, AppliesOncePerLabelAndRemembersWindowsAlreadyFullScreen)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"fullscreen", true}});
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        fixture.settle(3s);
        EXPECT_TRUE(main->fullscreen);
        // The main window already had its one fullscreen, so after turning it off by hand,
        // applying again leaves it windowed.
        main->fullscreen = false;
        apply_fullscreen_once(app, *main);
        EXPECT_FALSE(main->fullscreen);

        open_additional_window_safe(app);
        auto added = fixture.window("trov-1");
        // A window already full screen at its first apply is remembered as done. No fullscreen
        // action is recorded for it, and a later apply leaves it windowed.
        added->fullscreen = true;
        apply_fullscreen_once(app, *added);
        EXPECT_EQ(count(added->actions, "fullscreen"), 0u);
        added->fullscreen = false;
        apply_fullscreen_once(app, *added);
        EXPECT_FALSE(added->fullscreen);
    });
}

TEST(Reopen, ShowsTheMainWindowOnlyWhenNothingIsVisible)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // Reopen shows the main window while nothing is visible. Once it is visible, a second
        // reopen adds no show.
        app.handle_reopen();
        EXPECT_TRUE(main->visible);
        size_t shows = count(main->actions, "show");
        app.handle_reopen();
        EXPECT_EQ(count(main->actions, "show"), shows);
    });
}

TEST(Recovery, AtMostTwoReloadsInAnySixtySeconds)
{
    using shell::TimePoint;
    TimePoint start(std::chrono::hours(1));
    struct Step {
        std::chrono::milliseconds at;
        bool allowed;
    };
    // Offsets count from a fixed start. The reloads at 0s and 10s use up the sixty seconds, so 20s
    // and 59999ms are refused. At 60s the 0s reload no longer counts. At 69999ms the 10s and 60s
    // reloads both count, and at 70s the 10s one drops out. Refused attempts are not recorded, or
    // the one at 60s would be refused too.
    const Step steps[] = {{0s, true}, {10s, true}, {20s, false}, {59999ms, false}, {60s, true}, {69999ms, false}, {70s, true},
        {71s, false}};
    ReloadHistory history;
    for (const auto& step : steps)
        EXPECT_EQ(reload_allowed(history, start + step.at), step.allowed) << step.at.count();
}

TEST(Recovery, InstantsFromTheFutureCountAsNew)
{
    shell::TimePoint now(std::chrono::hours(1));
    // Two instants later than now still count against the limit, so a reload is refused.
    ReloadHistory history{{now + 5s, now + 6s}};
    EXPECT_FALSE(reload_allowed(history, now));
}

TEST(Recovery, CrashesOfDifferentWindowsCountTogether)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        auto added = fixture.window("trov-1");
        // Both windows share one history. main and trov-1 each reload once, main's second crash is
        // refused because two reloads already happened, and after sixty seconds trov-1 may reload
        // again.
        app.handle_web_process_terminated(*main);
        app.handle_web_process_terminated(*added);
        app.handle_web_process_terminated(*main);
        EXPECT_EQ(count(main->actions, "reload"), 1u);
        EXPECT_EQ(count(added->actions, "reload"), 1u);
        fixture.settle(60s);
        app.handle_web_process_terminated(*added);
        EXPECT_EQ(count(added->actions, "reload"), 2u);
    });
}

TEST(WindowState, PopupsAreNeverSaved)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"new_window", true}}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        ASSERT_TRUE(main->spec.on_new_window(*main, "https://example.com/", {}));
        main->window_size = {900, 700};
        auto* plugin = app.plugin<shell::WindowStatePlugin>();
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->save_window_state(app, shell::state_flags::all).ok());
        std::vector<std::string> labels;
        for (auto& [label, state] : plugin->saved())
            labels.push_back(label);
        // Only trov and trov-1 are saved, not the popup opened from main, and the main window's
        // saved width comes from its current size.
        EXPECT_EQ(labels, (std::vector<std::string>{"trov", "trov-1"}));
        EXPECT_EQ(plugin->saved().at("trov").width, 900);
    });
}

TEST(WindowState, SizeAndPositionComeBackAtTheNextStart)
{
    AppFixture first;
    first.run([&](shell::App&) {
        auto main = first.window("trov");
        main->window_size = {1000, 650};
        main->window_position = {40, 30};
        main->request_close();
    });
    AppFixture second;
    // The second start shares the first one's folders.
    second.platform().folders = first.platform().folders;
    second.run([&](shell::App&) {
        auto main = second.window("trov");
        EXPECT_EQ(main->window_size, (shell::Size{1000, 650}));
        EXPECT_EQ(main->window_position, (shell::Point{40, 30}));
    });
}

TEST(WindowState, FullScreenWindowsKeepOnlyTheirFullScreenState)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"fullscreen", true}});
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        main->window_size = {300, 200};
        auto* plugin = app.plugin<shell::WindowStatePlugin>();
        // A window event with default fields is enough to make the plugin save the window. Because
        // the window is full screen, its saved state keeps no geometry.
        plugin->window_event(app, *main, *std::make_unique<shell::WindowEvent>());
        EXPECT_FALSE(plugin->saved().at("trov").has_geometry);
    });
}

} // namespace

namespace {

TEST(QuitDuringDownload, TheFileOfADownloadInFlightIsDeletedAndAFinishedOneKept)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        const auto folder = fixture.root() / "Downloads";
        std::filesystem::create_directories(folder);
        // publish_download_file gives done.txt its final name, while partial.bin so far exists
        // only as its temporary file.
        auto done = create_download_file(folder / "done.txt");
        ASSERT_TRUE(done.ok());
        ASSERT_TRUE(publish_download_file(*done).ok());
        auto partial = create_download_file(folder / "partial.bin");
        ASSERT_TRUE(partial.ok());
        ASSERT_TRUE(std::filesystem::exists(partial->temporary));

        // Exiting with partial.bin still in flight removes both its temporary file and its final
        // name and marks the name abandoned. The finished done.txt is left as the folder's only
        // entry.
        app.exit(0);
        EXPECT_FALSE(std::filesystem::exists(folder / "partial.bin"));
        EXPECT_FALSE(std::filesystem::exists(partial->temporary));
        EXPECT_TRUE(std::filesystem::exists(folder / "done.txt"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
        EXPECT_TRUE(partial->name.abandoned());
        discard_download_file(*partial);
    });
}

} // namespace
