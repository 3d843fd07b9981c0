/*
 * Tests the commands a page can send to the app through App::handle_invoke. call() builds the
 * InvokeRequest and reads the answer through a Responder. The tests cover refusals by the
 * permission list, argument error texts, the dock badge counter, zoom, theme, title bar colour,
 * downloads, navigation and quitting. Shell and window plugin commands are covered too. Some
 * commands finish on a later turn of the app loop, so tests call fixture.settle() before checking
 * effects, and call() then returns no answer.
 */
#include "base/files.h"
#include "app/badge.h"
#include "app/state.h"
#include "app/windows.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trov;
using namespace trov::testing;
using nlohmann::json;

namespace {

// Calls a command as a page of this window would, and answers what the page receives. The call
// comes from the document at `document_url`, by default the one the window shows.
std::optional<Result<json>> call(shell::App& app, FakeWindow& window, const std::string& command, json args = json::object(),
    bool main_frame = true, std::optional<std::string> document_url = std::nullopt)
{
    // An answer that comes after the call returned lands here and is dropped.
    auto answer = std::make_shared<std::optional<Result<json>>>();
    // The shared pointer keeps the slot alive for a responder that outlives this frame. The copy
    // returned below holds only an answer given during handle_invoke, so nullopt means the command
    // answers later.
    shell::Responder responder([answer](Result<json> result) { *answer = std::move(result); });
    // When no document URL is given, the caller is taken to be the document the window currently
    // shows.
    app.handle_invoke(window, shell::InvokeRequest{command, std::move(args), main_frame, document_url.value_or(window.current_url)}, responder);
    return *answer;
}

// Turns an answer into one string for comparison: "<no answer>" for a deferred answer, "<ok>" for
// success, otherwise the error message.
std::string error_of(const std::optional<Result<json>>& answer)
{
    if (!answer)
        return "<no answer>";
    return answer->ok() ? "<ok>" : answer->error().message;
}

TEST(PageCommands, UnknownAndMiscasedNamesAreRefusedByThePermissions)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // Command names are matched case-sensitively, so "Set_zoom" is refused the same way as a
        // name that does not exist.
        EXPECT_EQ(error_of(call(app, *main, "Set_zoom", {{"percent", 100}})), "Command Set_zoom not allowed by ACL");
        EXPECT_EQ(error_of(call(app, *main, "eval_anything")), "Command eval_anything not allowed by ACL");
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "<ok>");
    });
}

TEST(PageCommands, OnlyTheTopFrameOfThePackagedPageOrAConfiguredOriginMayCall)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // The fifth argument false marks a subframe, and it is refused even from the packaged
        // page.
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}}, false)), "Command set_zoom not allowed by ACL");
        main->current_url = "https://elsewhere.example/page";
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "Command set_zoom not allowed by ACL");
        main->current_url = "trov://localhost/index.html";
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "<ok>");
    });

    AppFixture remote;
    // With a web URL configured, the allowed origin is that URL's scheme and host, and any path or
    // query on it is accepted.
    remote.trov_json = trov_json_with({{"url", "https://app.example.com/start"}, {"url_type", "web"}});
    remote.run([&](shell::App& app) {
        auto main = remote.window("trov");
        main->current_url = "https://app.example.com/inbox?x=1";
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "<ok>");
        main->current_url = "https://app.example.com.evil.example/";
        // A host that only begins with the configured host is refused, and so is the same host
        // over http.
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "Command set_zoom not allowed by ACL");
        main->current_url = "http://app.example.com/";
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 100}})), "Command set_zoom not allowed by ACL");
    });
}

TEST(PageCommands, PermissionsFollowTheDocumentThatCalledNotTheAddressBeingLoaded)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // The shell has started loading the packaged page; the foreign document still runs.
        main->current_url = "trov://localhost/index.html";
        // The check uses the calling document's URL, not current_url. The foreign caller is
        // refused, zoom stays at 1.0 and nothing is opened.
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 150}}, true, "https://elsewhere.example/page")),
            "Command set_zoom not allowed by ACL");
        EXPECT_EQ(error_of(call(app, *main, "plugin:shell|open", {{"path", "https://example.com/"}}, true, "https://elsewhere.example/")),
            "Command plugin:shell|open not allowed by ACL");
        EXPECT_EQ(main->zoom, 1.0);
        EXPECT_TRUE(fixture.platform().fake_desktop.opened.empty());
        // And the other way round: the packaged page keeps its rights until its successor commits.
        main->current_url = "https://elsewhere.example/page";
        // Percent 150 becomes a zoom factor of 1.5.
        EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", 150}}, true, "trov://localhost/index.html")), "<ok>");
        EXPECT_EQ(main->zoom, 1.5);
    });
}

TEST(PageCommands, ArgumentErrorsNameKeyAndCommand)
{
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // A missing key and a null value give the same "missing required key" text. Type and range
    // errors name the key and the command. For example, 300 and -1 both fall outside u8 for a
    // colour channel. The action name of webview_navigate is case-sensitive. reveal_download fails
    // at run time, not on its arguments, because no download has finished.
    const Case cases[] = {
        {"set_zoom", json::object(), "command set_zoom missing required key percent"},
        {"set_zoom", {{"percent", nullptr}}, "command set_zoom missing required key percent"},
        {"set_zoom", {{"percent", "100"}}, "invalid args `percent` for command `set_zoom`: invalid type: string \"100\", expected f64"},
        {"set_title_bar_color", {{"red", 300}, {"green", 0}, {"blue", 0}},
            "invalid args `red` for command `set_title_bar_color`: invalid value: integer `300`, expected u8"},
        {"set_title_bar_color", {{"red", 1}, {"green", -1}, {"blue", 0}},
            "invalid args `green` for command `set_title_bar_color`: invalid value: integer `-1`, expected u8"},
        {"set_title_bar_color", {{"red", 1}, {"green", 2}}, "command set_title_bar_color missing required key blue"},
        {"set_dock_badge", {{"count", 1.5}}, "invalid args `count` for command `set_dock_badge`: invalid type: floating point `1.5`, expected i64"},
        {"set_dock_badge_label", {{"label", 5}}, "invalid args `label` for command `set_dock_badge_label`: invalid type: integer `5`, expected a string"},
        {"webview_navigate", {{"action", "Back"}}, "Unknown webview_navigate action 'Back' (expected reload|back|forward|home)"},
        {"webview_navigate", {{"action", true}}, "invalid args `action` for command `webview_navigate`: invalid type: boolean `true`, expected a string"},
        {"reveal_download", json::object(), "No finished download to show"},
        {"plugin:window|set_fullscreen", json::object(), "command plugin:window|set_fullscreen missing required key value"},
    };
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        for (const auto& c : cases)
            EXPECT_EQ(error_of(call(app, *main, c.command, c.args)), c.error) << c.command << " " << c.args.dump();
    });
}

TEST(PageCommands, BadgeSequences)
{
    using Label = std::optional<std::string>;
    struct Step {
        std::string command;
        json args;
        std::string error;
        Label badge;
        int64_t count;
    };
    // Its 48 bytes of UTF-8 make 16 characters, exactly the limit, so the limit counts characters,
    // not bytes.
    const std::string cjk16 = "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97"
                              "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97";
    // Traced in order. The count 99999 is the largest shown, and incrementing it leaves it there.
    // A text label resets the count to 0, so the next increment gives "1". Zero, negative, 100000
    // and a missing count all clear the badge. A whitespace-only label clears it as well, and a
    // label is trimmed before it is shown.
    const std::vector<Step> steps = {
        {"set_dock_badge", {{"count", 7}}, "", "7", 7},
        {"increment_dock_badge", json::object(), "", "8", 8},
        {"set_dock_badge", {{"count", 99999}}, "", "99999", 99999},
        {"increment_dock_badge", json::object(), "", "99999", 99999},
        {"set_dock_badge_label", {{"label", "  word \t"}}, "", "word", 0},
        {"increment_dock_badge", json::object(), "", "1", 1},
        {"set_dock_badge", {{"count", 0}}, "", std::nullopt, 0},
        {"set_dock_badge", {{"count", 5}}, "", "5", 5},
        {"set_dock_badge", {{"count", -5}}, "", std::nullopt, 0},
        {"set_dock_badge", {{"count", 100000}}, "", std::nullopt, 0},
        {"set_dock_badge", json::object(), "", std::nullopt, 0},
        {"set_dock_badge_label", {{"label", cjk16}}, "", cjk16, 0},
        {"set_dock_badge", {{"count", 3}}, "", "3", 3},
        // Too long: the badge stays, the count is reset all the same.
        {"set_dock_badge_label", {{"label", cjk16 + "x"}}, "Badge label must be 16 characters or fewer", "3", 0},
        {"set_dock_badge_label", {{"label", "   "}}, "", std::nullopt, 0},
        {"clear_dock_badge", json::object(), "", std::nullopt, 0},
    };
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        auto& badges = fixture.platform().fake_desktop.badges;
        for (const auto& step : steps) {
            auto answer = call(app, *main, step.command, step.args);
            fixture.settle();
            EXPECT_EQ(error_of(answer), step.error.empty() ? "<ok>" : step.error) << step.command << " " << step.args.dump();
            // `badges` collects every badge the desktop fake was given. When a step is refused,
            // the earlier badge stays last, which is how the too-long label still shows "3".
            ASSERT_FALSE(badges.empty());
            EXPECT_EQ(badges.back(), step.badge) << step.command << " " << step.args.dump();
            EXPECT_EQ(dock_badge_count(app), step.count) << step.command << " " << step.args.dump();
        }
    });
}

TEST(PageCommands, ConcurrentIncrementsAreAllCounted)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Eight threads each increment 500 times. A total of 4000 shows that no increment is
            // lost under contention.
            threads.emplace_back([&app] {
                for (int i = 0; i < 500; ++i)
                    (void)increment_dock_badge(app);
            });
        }
        for (auto& thread : threads)
            thread.join();
        fixture.settle();
        EXPECT_EQ(dock_badge_count(app), 4000);
    });
}

TEST(PageCommands, ZoomIsClampedToItsRange)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // Ten percent is raised to the lowest factor 0.3 and 250 percent is capped at 2.0. 125
        // percent lies inside the range and becomes 1.25.
        for (auto [percent, factor] : {std::pair{10.0, 0.3}, {250.0, 2.0}, {125.0, 1.25}}) {
            EXPECT_EQ(error_of(call(app, *main, "set_zoom", {{"percent", percent}})), "<ok>");
            EXPECT_DOUBLE_EQ(main->zoom, factor) << percent;
        }
    });
}

TEST(PageCommands, ThemeGoesToEveryWindowAndOnlyExactDarkIsDark)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        auto added = fixture.window("trov-1");
        auto answer = call(app, *main, "update_theme_mode", {{"mode", "dark"}});
        EXPECT_FALSE(answer) << "the theme changes on a later turn";
        fixture.settle();
        EXPECT_EQ(main->current_theme, shell::Theme::Dark);
        EXPECT_EQ(added->current_theme, shell::Theme::Dark);
        // "Dark" with a capital is not the exact string "dark", so every window goes back to
        // light, including the main window that did not send it.
        call(app, *added, "update_theme_mode", {{"mode", "Dark"}});
        fixture.settle();
        EXPECT_EQ(main->current_theme, shell::Theme::Light);
    });
}

TEST(PageCommands, TitleBarColourIsRememberedForTheMainWindowOnly)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        auto file = *app.app_data_dir() / "title-bar-color.txt";
        open_additional_window_safe(app);
        auto added = fixture.window("trov-1");
        // A secondary window takes the colour with full alpha, but nothing is written to the file.
        EXPECT_EQ(error_of(call(app, *added, "set_title_bar_color", {{"red", 1}, {"green", 2}, {"blue", 3}})), "<ok>");
        EXPECT_EQ(added->background, (shell::Rgba{1, 2, 3, 255}));
        EXPECT_FALSE(std::filesystem::exists(file));

        auto main = fixture.window("trov");
        EXPECT_EQ(error_of(call(app, *main, "set_title_bar_color", {{"red", 12}, {"green", 34}, {"blue", 56}})), "<ok>");
        // The main window's colour is stored as "r,g,b" in the app data directory.
        EXPECT_EQ(read_file(file).value_or(""), "12,34,56");
    });
}

TEST(PageCommands, RevealShowsTheLastFinishedDownload)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        EXPECT_EQ(error_of(call(app, *main, "reveal_download")), "No finished download to show");
        // Once a finished download is recorded in the LastDownload state, reveal passes its path
        // to the desktop.
        app.state<LastDownload>()->path = fixture.root() / "Downloads" / "report.pdf";
        EXPECT_EQ(error_of(call(app, *main, "reveal_download")), "<ok>");
        ASSERT_EQ(fixture.platform().fake_desktop.revealed.size(), 1u);
        EXPECT_EQ(fixture.platform().fake_desktop.revealed[0], fixture.root() / "Downloads" / "report.pdf");
        fixture.platform().fake_desktop.reveal_error = "no file manager";
        // A failure from the desktop comes back to the page as the command's error text.
        EXPECT_EQ(error_of(call(app, *main, "reveal_download")), "no file manager");
    });
}

TEST(PageCommands, NavigationActsOnTheCallingWindow)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        for (const char* action : {"reload", "back", "forward", "home"})
            EXPECT_EQ(error_of(call(app, *main, "webview_navigate", {{"action", action}})), "<ok>");
        fixture.settle();
        EXPECT_EQ(main->actions.end()[-4], "reload");
        EXPECT_EQ(main->actions.end()[-3], "back");
        EXPECT_EQ(main->actions.end()[-2], "forward");
        // "home" appears as a "load" of the packaged index page, not under its own name.
        EXPECT_EQ(main->actions.back(), "load");
        EXPECT_EQ(main->current_url, "trov://localhost/index.html");
    });
}

TEST(PageCommands, QuitSavesTheWindowStateAndEnds)
{
    AppFixture fixture;
    int status = fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        main->window_size = {1111, 777};
        EXPECT_EQ(error_of(call(app, *main, "quit_app")), "<ok>");
    });
    // Quitting ends the run with status 0, and the window size set just before is written to the
    // window state file.
    EXPECT_EQ(status, 0);
    auto text = read_file(fixture.root() / "config" / "com.example.trovtest" / ".window-state.json");
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("1111"), std::string::npos);
}

TEST(ShellCommands, PagesOpenOnlyWebMailAndTelephoneAddresses)
{
    using namespace std::string_literals;
    struct Case {
        std::string path;
        bool opens;
    };
    // Only https, mailto and tel addresses open. A leading space, an address with no host or an
    // embedded NUL is refused, and the `s` suffix keeps the NUL and the text after it in the
    // string.
    const Case cases[] = {{"https://example.com/a", true}, {"mailto:someone@example.com?subject=Hi&attach=/etc/passwd", true},
        {"tel:+123", true}, {"file:///etc/passwd", false}, {"/usr/bin/xterm", false}, {"javascript:alert(1)", false},
        {"https://", false}, {" https://example.com/", false}, {"https://example.com/\0file:///etc/passwd"s, false}};
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        for (const auto& c : cases) {
            auto answer = call(app, *main, "plugin:shell|open", {{"path", c.path}});
            EXPECT_EQ(answer && answer->ok(), c.opens) << c.path;
        }
        // The mailto address is opened without its attach parameter, while its subject is kept.
        EXPECT_EQ(fixture.platform().fake_desktop.opened,
            (std::vector<std::string> {"https://example.com/a", "mailto:someone@example.com?subject=Hi", "tel:+123"}));
    });
}

TEST(ShellCommands, WindowControlsActOnTheCallerOnly)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        // The window plugin commands act on the window that sent them, whatever label is passed.
        EXPECT_EQ(error_of(call(app, *main, "plugin:window|set_fullscreen", {{"label", "trov"}, {"value", true}})), "<ok>");
        EXPECT_TRUE(main->fullscreen);
        auto fullscreen = call(app, *main, "plugin:window|is_fullscreen", {{"label", "trov"}});
        ASSERT_TRUE(fullscreen && fullscreen->ok());
        EXPECT_EQ(fullscreen->value(), true);
        // A label that names another window changes nothing: the caller is the window.
        EXPECT_EQ(error_of(call(app, *main, "plugin:window|minimize", {{"label", "trov-1"}})), "<ok>");
        EXPECT_FALSE(fixture.window("trov-1")->minimized);
        EXPECT_TRUE(main->minimized);
        // The main window hides on close instead of closing.
        EXPECT_EQ(error_of(call(app, *main, "plugin:window|close", {{"label", "trov"}})), "<ok>");
        EXPECT_TRUE(main->alive);
    });
}

} // namespace
