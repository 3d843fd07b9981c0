/*
 * Checks the notification commands in layers. read_notification_params turns a JSON object or
 * array into NotificationParams, with exact error texts. validate_id checks an id's length and
 * then its characters. Dedupe, driven by explicit time points, suppresses the same key from a
 * different window within a second and keeps a bounded set of records. Then send_notification,
 * close_notification and route_notification_click run against the fake desktop through
 * DesktopFixture. The send and close helpers capture the Responder's result into JSON, so each
 * command's answer can be compared as a single value.
 */
#include "app/notifications.h"
#include "app/windows.h"
#include "unit/desktop/desktop_fixture.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

// ---- Reading the parameters ----

struct ParamsCase {
    const char* json;
    const char* error;
};

class NotificationParamsRefused : public ::testing::TestWithParam<ParamsCase> { };

TEST_P(NotificationParamsRefused, WithTheReadersReason)
{
    // The JSON is parsed first, so each case must itself be valid JSON, and only the reader's
    // refusal is tested.
    auto read = read_notification_params(nlohmann::json::parse(GetParam().json));
    ASSERT_FALSE(read.ok()) << GetParam().json;
    EXPECT_EQ(read.error().message, GetParam().error);
}

// The array form is id, title, body, icon, and an optional silent flag. Three or zero elements are
// too short and six too many. A wrong element type reports the same message as in the object form.
INSTANTIATE_TEST_SUITE_P(Shapes, NotificationParamsRefused,
    ::testing::Values(ParamsCase{R"({"id": "a", "body": "b", "icon": ""})", "missing field `title`"},
        ParamsCase{R"({"title": "t", "body": "b", "icon": ""})", "missing field `id`"},
        ParamsCase{R"({"id": "a", "title": "t", "body": "b"})", "missing field `icon`"},
        ParamsCase{R"({"id": 5, "title": "t", "body": "b", "icon": ""})", "invalid type: integer `5`, expected a string"},
        ParamsCase{R"({"id": "a", "title": -2, "body": "b", "icon": ""})", "invalid type: integer `-2`, expected a string"},
        ParamsCase{R"({"id": "a", "title": 2.0, "body": "b", "icon": ""})", "invalid type: floating point `2.0`, expected a string"},
        ParamsCase{R"({"id": "a", "title": null, "body": "b", "icon": ""})", "invalid type: null, expected a string"},
        ParamsCase{R"({"id": "a", "title": "t", "body": ["b"], "icon": ""})", "invalid type: sequence, expected a string"},
        ParamsCase{R"({"id": "a", "title": "t", "body": "b", "icon": "", "silent": "yes"})",
            "invalid type: string \"yes\", expected a boolean"},
        ParamsCase{R"({"id": "a", "title": "t", "body": "b", "icon": "", "silent": null})", "invalid type: null, expected a boolean"},
        ParamsCase{R"(["a", "t", "b"])", "invalid length 3, expected struct NotificationParams with 5 elements"},
        ParamsCase{R"([])", "invalid length 0, expected struct NotificationParams with 5 elements"},
        ParamsCase{R"(["a", "t", "b", "", true, 1])", "invalid length 6, expected fewer elements in array"},
        ParamsCase{R"(["a", "t", true, ""])", "invalid type: boolean `true`, expected a string"},
        ParamsCase{R"("a")", "invalid type: string \"a\", expected struct NotificationParams"},
        ParamsCase{R"(null)", "invalid type: null, expected struct NotificationParams"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.error); });

TEST(NotificationParams, ObjectAndArrayFormsReadTheSameRecord)
{
    // Object keys may come in any order, and the unknown key is ignored.
    auto object = read_notification_params(
        nlohmann::json::parse(R"({"icon": "/i.png", "body": "Body", "unknown": 1, "title": "Title", "id": "n-1", "silent": true})"));
    ASSERT_TRUE(object.ok()) << object.error().message;
    EXPECT_EQ(object->id, "n-1");
    EXPECT_EQ(object->title, "Title");
    EXPECT_EQ(object->body, "Body");
    EXPECT_EQ(object->icon, "/i.png");
    EXPECT_TRUE(object->silent);

    // A four-element array leaves silent at false, while a fifth element sets it.
    auto four = read_notification_params(nlohmann::json::parse(R"(["n-1", "Title", "Body", "/i.png"])"));
    ASSERT_TRUE(four.ok());
    EXPECT_EQ(four->icon, "/i.png");
    EXPECT_FALSE(four->silent);
    auto five = read_notification_params(nlohmann::json::parse(R"(["n-1", "Title", "Body", "", true])"));
    ASSERT_TRUE(five.ok());
    EXPECT_TRUE(five->silent);
}

// ---- Ids ----

struct IdCase {
    std::string id;
    const char* error;
};

class NotificationId : public ::testing::TestWithParam<IdCase> { };

TEST_P(NotificationId, IsCheckedByLengthThenCharacters)
{
    Status status = validate_id(GetParam().id);
    // A null error means the id must be accepted.
    if (!GetParam().error) {
        EXPECT_TRUE(status.ok()) << GetParam().id;
        return;
    }
    ASSERT_FALSE(status.ok()) << GetParam().id;
    EXPECT_EQ(status.error().message, GetParam().error);
}

constexpr const char* length_error = "Notification id must be 1-64 characters";
constexpr const char* character_error = "Notification id must be alphanumeric, '-' or '_'";

// Length is checked before characters: 65 dots give the length error, not the character error. 64
// characters pass. The three-byte string with an embedded NUL has a valid length but fails the
// character check.
INSTANTIATE_TEST_SUITE_P(Ids, NotificationId,
    ::testing::Values(IdCase{"trov-1-abc123", nullptr}, IdCase{"A_b-9", nullptr}, IdCase{std::string(64, 'x'), nullptr},
        IdCase{"", length_error}, IdCase{std::string(65, 'x'), length_error}, IdCase{std::string(65, '.'), length_error},
        IdCase{"a.b", character_error}, IdCase{"a b", character_error}, IdCase{"a|b", character_error}, IdCase{"a'b", character_error},
        IdCase{"\xc3\xa9", character_error}, IdCase{std::string("a\0b", 3), character_error}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.id); });

// ---- The repeat filter on the manual clock ----

TEST(Dedupe, AnotherWindowWithinASecondIsARepeat)
{
    // Starting five hours after the clock's epoch keeps t0 - 10s, used below, after the epoch.
    const shell::TimePoint t0(std::chrono::hours(5));
    struct Step {
        shell::Duration at;
        const char* key;
        const char* label;
        bool repeat;
    };
    // The window is strictly under a second. The record for "hello" is renewed at 600 ms, because
    // a shown message is recorded and a suppressed one is not. 1599 ms is 999 ms later and is a
    // repeat; 1600 ms is exactly 1000 ms later and is shown.
    const Step steps[] = {
        {0ms, "hello", "trov", false},
        // Another window, same message: suppressed, and not recorded.
        {500ms, "hello", "trov-1", true},
        // The same window again: shown.
        {600ms, "hello", "trov", false},
        // Another message from another window: shown.
        {700ms, "other", "trov-1", false},
        // Still within a second of the record made at 600 ms.
        {1599ms, "hello", "trov-1", true},
        // A second after the last record of "hello": shown again.
        {1600ms, "hello", "trov-1", false},
    };
    Dedupe dedupe;
    for (const auto& step : steps)
        EXPECT_EQ(dedupe.is_repeat(step.key, step.label, t0 + step.at), step.repeat) << step.at.count() << " " << step.label;
}

TEST(Dedupe, KeepsAtMost64RecordsDroppingTheOldest)
{
    const shell::TimePoint t0(std::chrono::hours(5));
    Dedupe dedupe;
    // 64 distinct keys are recorded at 0 to 63 ms, all well within a second, so only the cap can
    // remove any.
    for (int i = 0; i < 64; ++i)
        EXPECT_FALSE(dedupe.is_repeat("m" + std::to_string(i), "trov", t0 + std::chrono::milliseconds(i)));
    EXPECT_EQ(dedupe.size(), 64u);
    EXPECT_FALSE(dedupe.is_repeat("new", "trov", t0 + 100ms));
    EXPECT_EQ(dedupe.size(), 64u);
    // The oldest record went; the second oldest is still there.
    EXPECT_FALSE(dedupe.is_repeat("m0", "trov-1", t0 + 101ms));
    EXPECT_TRUE(dedupe.is_repeat("m2", "trov-1", t0 + 102ms));
}

TEST(Dedupe, AClockGoingBackwardsAgesNothing)
{
    const shell::TimePoint t0(std::chrono::hours(5));
    Dedupe dedupe;
    EXPECT_FALSE(dedupe.is_repeat("hello", "trov", t0));
    // A time before the record still counts as within the window, and a repeat adds no record, so
    // the size stays 1.
    EXPECT_TRUE(dedupe.is_repeat("hello", "trov-1", t0 - 10s));
    EXPECT_EQ(dedupe.size(), 1u);
}

// ---- The commands on the in-memory desktop ----

// The command's answer, or {"error": text}.
nlohmann::json send(shell::App& app, const std::string& label, const NotificationParams& params)
{
    // "unanswered" remains if the Responder is not called before send_notification returns, which
    // makes such a case fail visibly. The window label must exist, because get_window's result is
    // dereferenced.
    nlohmann::json answer = "unanswered";
    send_notification(app, *app.get_window(label), params, shell::Responder([&](Result<nlohmann::json> result) {
        answer = result.ok() ? *result : nlohmann::json{{"error", result.error().message}};
    }));
    return answer;
}

nlohmann::json close(shell::App& app, const std::string& label, const std::string& id)
{
    nlohmann::json answer = "unanswered";
    close_notification(app, *app.get_window(label), id, shell::Responder([&](Result<nlohmann::json> result) {
        answer = result.ok() ? *result : nlohmann::json{{"error", result.error().message}};
    }));
    return answer;
}

// The three answer shapes. nativeClick is true only on the path whose service reports clicks.
const nlohmann::json shown_natively = {{"nativeClick", true}, {"suppressed", false}};
const nlohmann::json suppressed = {{"nativeClick", false}, {"suppressed", true}};
const nlohmann::json shown_plainly = {{"nativeClick", false}, {"suppressed", false}};

class NotificationCommands : public ::testing::Test {
protected:
    NotificationCommands() { fixture.trov_json = trov_json_with({}, {{"multi_window", true}}); }

    // Runs the program with a second window "trov-1".
    void run(std::function<void(shell::App&)> script)
    {
        fixture.run([&](shell::App& app) {
            // The second window, "trov-1", is opened before every script, so the repeat filter
            // always has another window label to compare with.
            open_additional_window_safe(app);
            ASSERT_TRUE(app.get_window("trov-1"));
            script(app);
        });
    }

    DesktopFixture fixture;
};

TEST_F(NotificationCommands, TheSameMessageFromTwoWindowsIsShownOnce)
{
    run([&](shell::App& app) {
        // The ids n1 and n7 differ, yet the second message is suppressed, so the repeat key comes
        // from title and body and not from the id. n2 renews the record at 999 ms. After
        // settle(1s), trov-1 is exactly a second later and is shown, which leaves three shown
        // notifications identified as "label|id".
        EXPECT_EQ(send(app, "trov", {"n1", "Mail", "You have mail", ""}), shown_natively);
        fixture.settle(999ms);
        EXPECT_EQ(send(app, "trov-1", {"n7", "Mail", "You have mail", ""}), suppressed);
        // The same window may show it twice.
        EXPECT_EQ(send(app, "trov", {"n2", "Mail", "You have mail", ""}), shown_natively);
        fixture.settle(1s);
        EXPECT_EQ(send(app, "trov-1", {"n8", "Mail", "You have mail", ""}), shown_natively);

        auto& shown = fixture.desktop().notifications;
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].identifier, "trov|n1");
        EXPECT_EQ(shown[0].title, "Mail");
        EXPECT_EQ(shown[0].body, "You have mail");
        EXPECT_EQ(shown[2].identifier, "trov-1|n8");
        EXPECT_EQ(fixture.desktop().notification_clickable, (std::vector<bool>{true, true, true}));
    });
}

TEST_F(NotificationCommands, TheServiceIsAskedOnceAtTheFirstNotificationNotAtStartUp)
{
    run([&](shell::App& app) {
        // No probe happens at start-up, and two sends probe only once.
        EXPECT_EQ(fixture.desktop().notification_probes, 0);
        EXPECT_EQ(send(app, "trov", {"n1", "Mail", "One", ""}), shown_natively);
        EXPECT_EQ(send(app, "trov-1", {"n2", "Mail", "Two", ""}), shown_natively);
        EXPECT_EQ(fixture.desktop().notification_probes, 1);
    });
}

TEST_F(NotificationCommands, TitleAndBodyStayApartInTheRepeatKey)
{
    run([&](shell::App& app) {
        // "ab"+"c" and "a"+"bc" give different keys, so the second window is not suppressed even
        // though the concatenated text is the same.
        EXPECT_EQ(send(app, "trov", {"n1", "ab", "c", ""}), shown_natively);
        EXPECT_EQ(send(app, "trov-1", {"n1", "a", "bc", ""}), shown_natively);
    });
}

TEST_F(NotificationCommands, WithoutAServiceThatReportsClicksNotificationsAreShownPlainly)
{
    // Without the service, notifications take the plain path. There the icon is passed through,
    // the repeat filter is skipped, and no notification is clickable.
    fixture.desktop().notification_service = false;
    run([&](shell::App& app) {
        EXPECT_EQ(send(app, "trov", {"n1", "Mail", "You have mail", "https://example.com/i.png"}), shown_plainly);
        // No repeat filter on this path.
        EXPECT_EQ(send(app, "trov-1", {"n1", "Mail", "You have mail", ""}), shown_plainly);
        ASSERT_EQ(fixture.desktop().notifications.size(), 2u);
        EXPECT_EQ(fixture.desktop().notifications[0].icon, "https://example.com/i.png");
        EXPECT_EQ(fixture.desktop().notification_clickable, (std::vector<bool>{false, false}));
    });
}

TEST(NotificationFailures, AFailedShowIsAnErrorOnBothPaths)
{
    for (bool service : {true, false}) {
        // A fresh fixture for each path keeps the two runs from sharing a desktop. Only the main
        // window is used, so multi_window is not needed.
        DesktopFixture fixture;
        fixture.desktop().notification_service = service;
        fixture.desktop().notification_error = "the service went away";
        fixture.run([&](shell::App& app) {
            EXPECT_EQ(send(app, "trov", {"n1", "Mail", "Body", ""}), (nlohmann::json{{"error", "Failed to show notification: the service went away"}}))
                << service;
        });
    }
}

TEST_F(NotificationCommands, BadIdsAreRefusedBeforeAnythingIsShown)
{
    run([&](shell::App& app) {
        // close also validates its id, and a refused id neither shows nor withdraws anything.
        EXPECT_EQ(send(app, "trov", {"a.b", "Mail", "Body", ""}), (nlohmann::json{{"error", character_error}}));
        EXPECT_EQ(send(app, "trov", {"", "Mail", "Body", ""}), (nlohmann::json{{"error", length_error}}));
        EXPECT_EQ(close(app, "trov", std::string(65, 'a')), (nlohmann::json{{"error", length_error}}));
        EXPECT_TRUE(fixture.desktop().notifications.empty());
        EXPECT_TRUE(fixture.desktop().withdrawn.empty());
    });
}

TEST_F(NotificationCommands, CloseWithdrawsTheCallersNotification)
{
    run([&](shell::App& app) {
        EXPECT_EQ(send(app, "trov-1", {"n1", "Mail", "Body", ""}), shown_natively);
        // A successful close answers JSON null. It withdraws "label|id" for the calling window
        // even when that id was never shown.
        EXPECT_EQ(close(app, "trov-1", "n1"), nullptr);
        // An id that was never shown closes without error.
        EXPECT_EQ(close(app, "trov", "never"), nullptr);
        EXPECT_EQ(fixture.desktop().withdrawn, (std::vector<std::string>{"trov-1|n1", "trov|never"}));
    });
}

TEST_F(NotificationCommands, AClickRaisesTheWindowAndCallsThePage)
{
    run([&](shell::App& app) {
        ASSERT_EQ(send(app, "trov-1", {"trov-3-abc", "Mail", "Body", ""}), shown_natively);
        auto window = fixture.window("trov-1");
        // The window is minimized and hidden, so the click must unminimize, show and focus it
        // before the page function is evaluated.
        window->minimized = true;
        window->visible = false;
        window->actions.clear();

        // at() throws if no click handler was stored under the "label|id" identifier.
        auto click = fixture.desktop().notification_clicks.at("trov-1|trov-3-abc");
        click();
        EXPECT_EQ(window->actions, (std::vector<std::string>{"unminimize", "show", "focus", "eval"}));
        // The guard with && calls the page function only if the page defined it, and the id is
        // passed as a quoted string.
        EXPECT_EQ(window->scripts.back(), "window.__trovNotificationClick && window.__trovNotificationClick('trov-3-abc')");
        EXPECT_EQ(fixture.desktop().withdrawn, std::vector<std::string>{"trov-1|trov-3-abc"});
        EXPECT_TRUE(fixture.window("trov")->scripts.empty());
    });
}

TEST_F(NotificationCommands, AClickForAClosedWindowOrAMalformedIdentifierOnlyWithdraws)
{
    run([&](shell::App& app) {
        // Closing trov-1 first makes "trov-1|n1" refer to a window that no longer exists.
        fixture.window("trov-1")->request_close();
        ASSERT_FALSE(app.get_window("trov-1"));
        auto main = fixture.window("trov");
        main->actions.clear();
        // The identifiers are: one for the closed window, one with no '|', one with an invalid id,
        // one with an empty id and one with an empty label. Each is only withdrawn, and the main
        // window records no action.
        for (const char* identifier : {"trov-1|n1", "trov", "trov|a.b", "trov|", "|n1"}) {
            route_notification_click(app, identifier);
            EXPECT_EQ(fixture.desktop().withdrawn.back(), identifier);
        }
        EXPECT_TRUE(main->actions.empty());
    });
}

} // namespace
