// The window shell's own commands that the capability grants pages besides the page commands:
// the path commands and the notification commands.

#include "app/windows.h"
#include "shell/path_commands.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using nlohmann::json;

namespace {

// What the page this window shows receives: the value, or "error:" and the text.
json call(shell::App& app, FakeWindow& window, const std::string& command, json args = json::object())
{
    // The placeholder survives only if the responder has not been called by the time handle_invoke
    // returns, so a test seeing "<no answer>" learns the command gave no answer during the call.
    json answer = "<no answer>";
    // Failures are flattened into a string starting "error:", so a single EXPECT_EQ against a json
    // value checks both answers and error messages.
    shell::Responder responder([&](Result<json> result) { answer = result.ok() ? *result : json("error:" + result.error().message); });
    // The request is sent as coming from the page at the window's current URL, so each call acts
    // as that window's own page.
    app.handle_invoke(window, shell::InvokeRequest{command, std::move(args), true, window.current_url}, responder);
    return answer;
}

// One table row: name becomes the test's name, command is appended to "plugin:path|", args go in
// unchanged, and expected is compared with the answer or the "error:" text.
struct PathCase {
    const char* name;
    const char* command;
    json args;
    json expected;
};

class PathCommands : public ::testing::TestWithParam<PathCase> { };

TEST_P(PathCommands, AnswerAsTheyShould)
{
    // Each row builds its own AppFixture, so nothing one row does can reach the next.
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        EXPECT_EQ(call(app, *fixture.window("trov"), std::string("plugin:path|") + GetParam().command, GetParam().args), GetParam().expected);
    });
}

// The last lambda names each instance after PathCase::name, so names must be unique and plain
// identifiers. Worked cases: in "a/../../b" the first ".." cancels "a" and the second has nothing
// to cancel, giving "../b"; in "/../a" a ".." at the root is dropped, giving "/a"; join skips "",
// turns "b/../c" into "c" and drops the trailing slash, giving "/a/c/d"; resolve restarts at "/b",
// giving "/b/d".
INSTANTIATE_TEST_SUITE_P(Table, PathCommands,
    ::testing::Values(PathCase{"NormalizeDropsDotsAndSlashes", "normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d"},
        PathCase{"NormalizeKeepsLeadingParents", "normalize", {{"path", "a/../../b"}}, "../b"},
        PathCase{"NormalizeStopsAtTheRoot", "normalize", {{"path", "/../a"}}, "/a"},
        PathCase{"NormalizeOfNothingIsHere", "normalize", {{"path", ""}}, "."},
        PathCase{"JoinSkipsEmptyParts", "join", {{"paths", {"/a", "", "b/../c", "d/"}}}, "/a/c/d"},
        PathCase{"JoinWantsTexts", "join", {{"paths", {"/a", 5}}},
            "error:invalid args `paths` for command `plugin:path|join`: invalid type: integer `5`, expected a string"},
        PathCase{"ResolveStartsOverAtAnAbsolutePart", "resolve", {{"paths", {"a", "/b", "c/../d"}}}, "/b/d"},
        PathCase{"DirnameOfAFolder", "dirname", {{"path", "/a/b/"}}, "/a"},
        PathCase{"DirnameOfAName", "dirname", {{"path", "b.txt"}}, "."},
        PathCase{"DirnameOfTheRoot", "dirname", {{"path", "/"}}, "/"},
        PathCase{"BasenameWithoutItsExtension", "basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
        PathCase{"BasenameOfAFolder", "basename", {{"path", "/a/b/"}}, "b"},
        PathCase{"ExtnameIsTheLastOne", "extname", {{"path", "/a/b.tar.gz"}}, ".gz"},
        PathCase{"AHiddenFileHasNoExtension", "extname", {{"path", "/a/.profile"}}, ""},
        PathCase{"IsAbsolute", "is_absolute", {{"path", "/a"}}, true},
        PathCase{"IsRelative", "is_absolute", {{"path", "a/b"}}, false},
        PathCase{"MissingPath", "dirname", json::object(), "error:command plugin:path|dirname missing required key path"},
        PathCase{"UnknownCommand", "canonicalize", {{"path", "/a"}}, "error:Command plugin:path|canonicalize not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no absolute part, resolve starts from the process's working folder: "notes" then
// "../list.txt" cancels "notes", giving current_path()/list.txt.
TEST(PathCommandsResolve, RelativePartsStartFromTheWorkingFolder)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        EXPECT_EQ(call(app, *fixture.window("trov"), "plugin:path|resolve", {{"paths", {"notes", "../list.txt"}}}),
            (std::filesystem::current_path() / "list.txt").string());
    });
}

TEST(PathCommandsFolders, NameTheUsersAndTheApplicationsFolders)
{
    AppFixture fixture;
    // Clearing the desktop folder makes the platform report it as unknown, which the "desktop"
    // request below relies on.
    fixture.platform().folders.desktop.reset();
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        const auto data = fixture.root() / "data";
        // appData is the data folder with the application's identifier appended.
        EXPECT_EQ(call(app, *main, "plugin:path|resolve_directory", {{"directory", "appData"}}), (data / "com.example.trovtest").string());
        // The optional path is joined under the folder and normalized, so "notes/.." cancels and
        // only list.txt remains.
        EXPECT_EQ(call(app, *main, "plugin:path|resolve_directory", {{"directory", "data"}, {"path", "notes/../list.txt"}}),
            (data / "list.txt").string());
        EXPECT_EQ(call(app, *main, "plugin:path|resolve_directory", {{"directory", "download"}}), (fixture.root() / "Downloads").string());
        EXPECT_EQ(call(app, *main, "plugin:path|resolve_directory", {{"directory", "desktop"}}),
            "error:The desktop folder is not known on this desktop");
        // Folder names are case-sensitive: "AppData" is refused while "appData" above works.
        std::string unknown = call(app, *main, "plugin:path|resolve_directory", {{"directory", "AppData"}});
        // Only the message's start is checked with rfind at 0, so the list of accepted names after
        // "home|" may grow without breaking this test.
        EXPECT_EQ(unknown.rfind("error:Unknown directory 'AppData' (expected home|", 0), 0u) << unknown;
    });
}

TEST(NotificationPlugin, APageMayNotifyAndSeesItsNotificationsOnScreen)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        auto& desktop = fixture.platform().fake_desktop;
        // Permission is reported as already granted, and a request answers "granted".
        EXPECT_EQ(call(app, *main, "plugin:notification|is_permission_granted"), true);
        EXPECT_EQ(call(app, *main, "plugin:notification|request_permission"), "granted");

        EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"title", "Tea"}, {"body", "is ready"}}}}), nullptr);
        // The first notify gave no id and is later listed with id 1; this one keeps the id 40 it
        // asked for.
        EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"title", "Cake"}, {"id", 40}}}}), nullptr);
        ASSERT_EQ(desktop.notifications.size(), 2u);
        // Desktop identifiers are "trov|notify-" followed by the notification's id.
        EXPECT_EQ(desktop.notifications[0].identifier, "trov|notify-1");
        EXPECT_EQ(desktop.notifications[0].title, "Tea");
        EXPECT_EQ(desktop.notifications[0].body, "is ready");
        // Nothing routes their clicks back.
        EXPECT_EQ(desktop.notification_clickable, (std::vector<bool>{false, false}));

        // A notification posted without a body is listed with body "".
        EXPECT_EQ(call(app, *main, "plugin:notification|get_active"),
            (json{{{"body", "is ready"}, {"id", 1}, {"title", "Tea"}}, {{"body", ""}, {"id", 40}, {"title", "Cake"}}}));
        // The user closes one of them.
        desktop.dismissed.push_back("trov|notify-40");
        // get_active follows what the desktop reports as dismissed, not only what the page
        // withdrew itself.
        EXPECT_EQ(call(app, *main, "plugin:notification|get_active"), (json{{{"body", "is ready"}, {"id", 1}, {"title", "Tea"}}}));
    });
}

TEST(NotificationPlugin, APageWithdrawsItsOwnNotificationsOnly)
{
    AppFixture fixture;
    // multi_window is turned on so a second window, "trov-1", can be opened.
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        auto other = fixture.window("trov-1");
        ASSERT_TRUE(other);
        auto& desktop = fixture.platform().fake_desktop;
        // Main posts ids 1 to 3 and the other window reuses id 2, so withdrawal must tell windows
        // apart, not just ids.
        for (int id : {1, 2, 3})
            EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"title", "Main"}, {"id", id}}}}), nullptr);
        EXPECT_EQ(call(app, *other, "plugin:notification|notify", {{"options", {{"title", "Other"}, {"id", 2}}}}), nullptr);

        // An id the window never posted, like 9, is skipped without an error, and the other
        // window's id 2 is left alone.
        EXPECT_EQ(call(app, *main, "plugin:notification|remove_active", {{"notifications", {{{"id", 2}}, {{"id", 9}}}}}), nullptr);
        EXPECT_EQ(desktop.withdrawn, (std::vector<std::string>{"trov|notify-2"}));
        // Ids must be integers; the string "2" fails the whole call.
        EXPECT_EQ(call(app, *main, "plugin:notification|remove_active", {{"notifications", {{{"id", "2"}}}}}),
            "error:invalid args `notifications` for command `plugin:notification|remove_active`: expected a sequence of maps with an "
            "integer `id`");
        // Without a list, all of the window's notifications go; the other window's stays.
        EXPECT_EQ(call(app, *main, "plugin:notification|remove_active"), nullptr);
        // The two still active in main, 1 and 3, are withdrawn after the earlier 2.
        EXPECT_EQ(desktop.withdrawn, (std::vector<std::string>{"trov|notify-2", "trov|notify-1", "trov|notify-3"}));
        // The other window's notification with the same id 2 is still active.
        EXPECT_EQ(call(app, *other, "plugin:notification|get_active"), (json{{{"body", ""}, {"id", 2}, {"title", "Other"}}}));
        EXPECT_EQ(call(app, *main, "plugin:notification|get_active"), json::array());
    });
}

TEST(NotificationPlugin, WhatCannotWorkHereIsAClearError)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // title is the only field these cases show as required; body and id may be left out.
        EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"body", "no title"}}}}),
            "error:invalid args `options` for command `plugin:notification|notify`: missing field `title`");
        EXPECT_EQ(call(app, *main, "plugin:notification|register_listener", {{"event", "actionPerformed"}}),
            "error:Notification listeners are not supported on this desktop");
        EXPECT_EQ(call(app, *main, "plugin:notification|register_action_types", {{"types", json::array()}}),
            "error:Notification actions are not supported on this desktop");
        // An unknown command fails with "not found", unlike the phone-only commands below, which
        // are recognized but refused.
        EXPECT_EQ(call(app, *main, "plugin:notification|cancel_everything"), "error:Command plugin:notification|cancel_everything not found");
        // Nothing is kept for later: a notification asked for later is refused, none is pending.
        EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"title", "Later"}, {"schedule", {{"at", {{"date", "2030-01-01"}}}}}}}}),
            "error:Scheduled notifications are not supported on this desktop");
        // Since scheduling is refused, nothing is ever pending, and cancelling an id that is not
        // pending still answers null.
        EXPECT_EQ(call(app, *main, "plugin:notification|get_pending"), json::array());
        EXPECT_EQ(call(app, *main, "plugin:notification|cancel", {{"notifications", {1}}}), nullptr);
        for (const char* phone_only : {"check_permissions", "show", "batch", "create_channel", "list_channels"}) {
            EXPECT_EQ(call(app, *main, std::string("plugin:notification|") + phone_only),
                std::string("error:Command plugin:notification|") + phone_only + " is not supported on this desktop");
        }
        // Making the fake desktop fail shows the failure wrapped in "Failed to show notification:"
        // and no notification recorded.
        fixture.platform().fake_desktop.notification_error = "no service";
        EXPECT_EQ(call(app, *main, "plugin:notification|notify", {{"options", {{"title", "T"}}}}), "error:Failed to show notification: no service");
        EXPECT_TRUE(fixture.platform().fake_desktop.notifications.empty());
    });
}

TEST(WebViewCommands, PrintAndDevtoolsActOnTheCallingWindow)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        // Earlier actions are cleared so the comparison below sees only those of the two calls.
        main->actions.clear();
        EXPECT_EQ(call(app, *main, "plugin:webview|print"), nullptr);
        EXPECT_EQ(call(app, *main, "plugin:webview|internal_toggle_devtools"), nullptr);
        EXPECT_EQ(main->actions, (std::vector<std::string>{"print", "inspector"}));
        // Zoom is a known command but not granted to this page, so the refusal comes from the ACL,
        // not "not found".
        EXPECT_EQ(call(app, *main, "plugin:webview|set_webview_zoom", {{"value", 2}}), "error:Command plugin:webview|set_webview_zoom not allowed by ACL");
    });
}

} // namespace
