/*
 * Tests the settings pages of extensions in two parts: the rules as plain functions, then whole
 * runs of the app with fake pages whose answers the test sets. An extension with
 * trov-settings.html gets a hidden page, opened with "#apply" when its settings id must be applied
 * and plain when it is only watched; in incognito one without a settings id gets none. The host
 * asks the page with settings_poll_script at a pace that slows while nothing changes. When the
 * page reports settings not yet kept, the host fetches a snapshot with settings_snapshot_script,
 * and it writes notes in the app's data folder. After a written answer it sends
 * settings_restart_script; 2 seconds later it reloads the page plain and has the shell's own
 * windows reload.
 */
#include "app/app_menu.h"
#include "app/extensions/host.h"
#include "app/setup.h"
#include "base/files.h"
#include "extension_folders.h"
#include "shell/message_entry.h"
#include "support/app_fixture.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;

namespace {

TEST(SettingsRules, HowAPageStarts)
{
    const std::vector<std::string> none;
    struct Case {
        const char* label;
        std::optional<std::string> id;
        bool incognito;
        std::vector<std::string> applied;
        std::vector<std::string> ids;
        std::optional<SettingsMode> mode;
        bool note_applied;
    };
    // Settings are applied when the id is in neither note, and in incognito whenever there is an
    // id. An id found only in the ids note came from a kept snapshot, so the page watches and the
    // id is noted as applied. Without an id the page watches, except in incognito, where no page
    // starts.
    const Case cases[] = {
        {"no settings id", std::nullopt, false, {}, {}, SettingsMode::watch, false},
        {"no settings id, incognito: no page", std::nullopt, true, {}, {}, std::nullopt, false},
        {"applied before", "S", false, {"R", "S"}, {}, SettingsMode::watch, false},
        {"held from a kept snapshot", "S", false, {}, {"S"}, SettingsMode::watch, true},
        {"new settings", "S", false, {"R"}, {"R"}, SettingsMode::apply, false},
        {"incognito applies every time", "S", true, {"S"}, {"S"}, SettingsMode::apply, false},
    };
    for (const auto& c : cases) {
        auto start = settings_start(c.id, c.incognito, c.applied, c.ids);
        ASSERT_EQ(start.has_value(), c.mode.has_value()) << c.label;
        if (!start)
            continue;
        EXPECT_EQ(start->mode, *c.mode) << c.label;
        EXPECT_EQ(start->note_applied, c.note_applied) << c.label;
    }
}

TEST(SettingsRules, TheSettingsIdOfTheFolder)
{
    const std::string longest(max_settings_id_size, 'L');
    // settings_id_of takes the text "id" of a JSON object. Empty, numeric, spaced or padded ids,
    // broken JSON and a list give none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"id": "S1", "colour": "teal"})", "S1"},
        {R"({"id": ""})", std::nullopt},
        {R"({"id": 5})", std::nullopt},
        {R"({"id": "two words"})", std::nullopt},
        {"{\"id\": \"no\xc2\xa0" "break\"}", std::nullopt},
        {R"({"id": " padded"})", std::nullopt},
        {R"({"id": "S1",})", std::nullopt},
        {R"(["S1"])", std::nullopt},
        // One that could not be noted would apply at every start.
        {R"({"id": ")" + longest + R"("})", longest},
        {R"({"id": ")" + longest + R"(X"})", std::nullopt},
    };
    for (const auto& [document, id] : cases)
        EXPECT_EQ(settings_id_of(document), id) << document;
}

// A snapshot of exactly `size` bytes: a JSON object with the id, padded with a long text.
std::string snapshot_of_size(const std::string& id, size_t size)
{
    // With id "T" the head {"id": "T", "pad": " is 20 bytes, so a size of 30 gives 8 x's and the
    // closing quote and brace; size must be at least the head's length plus 2.
    std::string head = R"({"id": ")" + id + R"(", "pad": ")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST(SettingsRules, TheIdOfASnapshot)
{
    struct Case {
        const char* label;
        std::string snapshot;
        std::optional<std::string> id;
        bool too_large;
    };
    // Unlike settings_id_of, an empty id is taken here. too_large is set for a snapshot above
    // max_settings_file_size and for an id above max_settings_id_size, and the message is empty
    // exactly when an id is found. The object holding 127 nested lists is 128 levels deep and is
    // read; 128 lists make 129 and give no id.
    const Case cases[] = {
        {"an id and settings", R"({"id": "T", "colour": "red"})", "T", false},
        {"an empty id", R"({"id": ""})", "", false},
        {"as large as a settings file may be", snapshot_of_size("T", max_settings_file_size), "T", false},
        {"one byte larger", snapshot_of_size("T", max_settings_file_size + 1), std::nullopt, true},
        {"not JSON", "not json", std::nullopt, false},
        {"no id", R"({"colour": "red"})", std::nullopt, false},
        {"an id that is no text", R"({"id": 7})", std::nullopt, false},
        {"a list", R"(["T"])", std::nullopt, false},
        {"nested as deep as JSON is read", R"({"id": "T", "a": )" + std::string(127, '[') + std::string(127, ']') + "}", "T", false},
        {"nested deeper", R"({"id": "T", "a": )" + std::string(128, '[') + std::string(128, ']') + "}", std::nullopt, false},
        {"an id as long as an id may be", R"({"id": ")" + std::string(max_settings_id_size, 'L') + R"("})", std::string(max_settings_id_size, 'L'), false},
        // It could not be noted, and would be fetched again at every answer.
        {"an id one byte longer", R"({"id": ")" + std::string(max_settings_id_size + 1, 'L') + R"("})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SnapshotError error;
        EXPECT_EQ(snapshot_id_of(c.snapshot, &error), c.id) << c.label;
        EXPECT_EQ(error.too_large, c.too_large) << c.label;
        EXPECT_EQ(error.message.empty(), c.id.has_value()) << c.label;
    }
}

TEST(SettingsRules, EveryAnswer)
{
    using M = SettingsMode;
    using A = SettingsAction;
    struct Case {
        const char* label;
        M mode;
        bool incognito;
        const char* answer;
        M next;
        A action;
        bool note;
    };
    const std::optional<std::string> id = "S";
    // decide_settings gets the mode, incognito, the settings id "S", the kept snapshot's id "K"
    // and that of a snapshot refused as too large, "R". The answer is split at runs of white
    // space, words after the third ignored. In apply mode "written 1 S" restarts, noted only
    // outside incognito. A failed answer, or a written one lacking a version or with another id,
    // fails: the page reloads plain, or is discarded in incognito. In watch mode, ready fetches a
    // snapshot only for an id neither K nor R, outside incognito.
    const Case cases[] = {
        {"written, persistent", M::apply, false, "written 1 S", M::settled, A::restart, true},
        {"written, incognito", M::apply, true, "written 1 S", M::settled, A::restart, false},
        {"failed, persistent", M::apply, false, "failed 1 S", M::watch, A::reload_plain, false},
        {"failed, incognito", M::apply, true, "failed 1", M::settled, A::discard, false},
        {"still applying", M::apply, false, "ready 1 S", M::apply, A::idle, false},
        {"settled ignores all", M::settled, false, "written 1 S", M::settled, A::idle, false},
        {"new settings of the user", M::watch, false, "ready 1 T", M::watch, A::fetch_snapshot, false},
        {"the snapshot kept already", M::watch, false, "ready 1 K", M::watch, A::idle, false},
        {"a snapshot refused as too large", M::watch, false, "ready 1 R", M::watch, A::idle, false},
        {"incognito keeps nothing", M::watch, true, "ready 1 T", M::watch, A::idle, false},
        {"watch ignores written", M::watch, false, "written 1 T", M::watch, A::idle, false},
        {"one piece does nothing", M::apply, false, "written", M::apply, A::idle, false},
        {"empty answer", M::watch, false, "", M::watch, A::idle, false},
        {"ready without an id", M::watch, false, "ready 1", M::watch, A::idle, false},
        {"runs of white space", M::watch, false, "  ready \t 1\n\nT ", M::watch, A::fetch_snapshot, false},
        {"words after the third", M::watch, false, "ready 1 T more words", M::watch, A::fetch_snapshot, false},
        // Written counts only for the settings this page applies.
        {"written without an id", M::apply, false, "written 1", M::watch, A::reload_plain, false},
        {"written without a version", M::apply, false, "written  S", M::watch, A::reload_plain, false},
        {"written with another id", M::apply, false, "written 1 T", M::watch, A::reload_plain, false},
        {"written with another id, incognito", M::apply, true, "written 1 T", M::settled, A::discard, false},
    };
    for (const auto& c : cases) {
        auto step = decide_settings(c.mode, c.incognito, id, "K", "R", parse_settings_answer(c.answer));
        EXPECT_EQ(step.mode, c.next) << c.label;
        EXPECT_EQ(step.action, c.action) << c.label;
        EXPECT_EQ(step.note, c.note) << c.label;
    }
}

// Answers are checked for their size before they are split, and their ids for the size a note can
// hold: a page cannot make the shell take memory many times its answer, nor note what it cannot read.
TEST(SettingsRules, AnswersLongerThanTheyMayBeAreRefused)
{
    const std::string longest_id(max_settings_id_size, 'L');
    // The filling makes "ready <filling> <id>" exactly max_settings_answer_size: with the 4096
    // shown in the refusals and an id of 1024, it is 4096 - 7 - 1024 = 3065 digits, and 6 + 3065 +
    // 1 + 1024 = 4096.
    const std::string version_filling(max_settings_answer_size - std::string("ready  ").size() - longest_id.size(), '1');
    struct Case {
        const char* label;
        std::string answer;
        std::optional<std::string> id;
        std::string refusal;
    };
    // 8 MiB of spaces after "ready 1 T" would split into three short words, yet the size check
    // comes first and refuses it.
    const Case cases[] = {
        {"an id as long as an id may be", "ready 1 " + longest_id, longest_id, ""},
        {"an id one byte longer", "ready 1 " + longest_id + "X", std::nullopt, "the settings id holds 1025 bytes, more than the 1024 an id may hold"},
        {"as long as an answer may be", "ready " + version_filling + " " + longest_id, longest_id, ""},
        {"one byte longer", "ready " + version_filling + "1 " + longest_id, std::nullopt, "the answer holds 4097 bytes, more than the 4096 an answer may hold"},
        {"many short pieces", std::string(8 * 1024 * 1024, ' ').replace(0, 9, "ready 1 T"), std::nullopt,
            "the answer holds 8388608 bytes, more than the 4096 an answer may hold"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        auto parsed = parse_settings_answer(c.answer, &refusal);
        EXPECT_EQ(parsed ? std::optional<std::string>(parsed->id) : std::nullopt, c.id) << c.label;
        EXPECT_EQ(refusal, c.refusal) << c.label;
    }
}

TEST(SettingsRules, HowOftenAPageIsAsked)
{
    using std::chrono::seconds;
    const shell::TimePoint t0 = shell::TimePoint(std::chrono::hours(1));
    // A new pace is due 2 seconds after it starts.
    SettingsPollPace pace(t0);
    EXPECT_EQ(pace.due(), t0 + seconds(2));
    // Every answer that stays the same and calls for nothing doubles the wait, up to 256 s.
    auto now = t0 + seconds(2);
    std::vector<int> waits;
    for (int question = 0; question < 10; ++question) {
        // asked clears the due time while the question is out; answered sets the wait from its
        // answer and makes the next question due at the answer's time plus the wait.
        pace.asked();
        EXPECT_EQ(pace.due(), std::nullopt);
        pace.answered(now, "ready 1 S", false);
        waits.push_back(int(std::chrono::duration_cast<seconds>(pace.wait()).count()));
        now = *pace.due();
    }
    // The first answer, new to the pace, waits 2 s; from the eighth on the wait stays at 256.
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256, 256, 256}));
    // A page that is stirred is asked 2 seconds later.
    pace.stirred(now - seconds(60));
    // stirred makes the pace due 2 s after the time given: now - 60 + 2 = now - 58.
    EXPECT_EQ(pace.due(), now - seconds(58));
    struct Case {
        const char* label;
        const char* answer;
        bool acted;
        bool stirred_meanwhile;
        int wait;
    };
    // Each fresh pace has answered "ready 1 S" once, waiting 2 s. A second same answer doubles
    // that to 4, while a new answer, one acted on, or a stir while asked brings it back to 2. The
    // due time is the answer's 4 s plus the wait.
    const Case cases[] = {
        {"the same answer", "ready 1 S", false, false, 4},
        {"a new answer", "ready 1 T", false, false, 2},
        {"an answer acted on", "ready 1 S", true, false, 2},
        {"stirred while the question was out", "ready 1 S", false, true, 2},
    };
    for (const auto& c : cases) {
        SettingsPollPace fresh(t0);
        fresh.asked();
        fresh.answered(t0 + seconds(2), "ready 1 S", false);
        fresh.asked();
        if (c.stirred_meanwhile)
            fresh.stirred(t0 + seconds(3));
        fresh.answered(t0 + seconds(4), c.answer, c.acted);
        EXPECT_EQ(fresh.wait(), seconds(c.wait)) << c.label;
        EXPECT_EQ(fresh.due(), t0 + seconds(4 + c.wait)) << c.label;
    }
}

TEST(SettingsRules, OwnWindows)
{
    for (const char* label : {"trov", "trov-1", "trov-12"})
        EXPECT_TRUE(is_own_window_label(label)) << label;
    // Of these labels only "trov-tray" counts as the shell's own; the popup, other names and
    // "trovx" do not.
    for (const char* label : {"trov-popup-1", "other", "trovx", "trov-tray"})
        EXPECT_EQ(is_own_window_label(label), std::string_view(label) == "trov-tray") << label;
}

// The settings pages of a run, answered by a page script the test plays.
class SettingsPagesTest : public ::testing::Test {
protected:
    SettingsPagesTest()
    {
        // Extensions come from the test's folders and reach the app through the fake layer; the
        // app is a web app with several windows, and "ext" carries settings id S1, which no note
        // holds, so a first run applies it.
        fixture.extensions_dir = folders.path().string();
        fixture.platform().extension_layer = &layer;
        fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}}, {{"multi_window", true}});
        add("ext", R"({"id": "S1", "colour": "teal"})");
    }

    void add(const std::string& name, const std::optional<std::string>& settings)
    {
        folders.add(name, R"({"manifest_version": 3, "name": "Settings"})");
        folders.file(name + "/trov-settings.html", "<!doctype html>");
        // Without settings the page file is there but trov-settings.json is not.
        if (settings)
            folders.file(name + "/trov-settings.json", *settings);
    }

    void run(std::function<void(shell::App&, Host&)> script)
    {
        fixture.run([&](shell::App& app) {
            // Settling first lets the host open its pages before the script looks for them.
            fixture.settle();
            Host* host = app.state<ExtensionSystem>()->host.get();
            ASSERT_TRUE(host);
            script(app, *host);
        });
    }

    std::filesystem::path notes_folder() const { return fixture.root() / "data" / "com.example.trovtest" / "extension-settings"; }
    std::string note(const std::string& file) const { return read_file(notes_folder() / file).value_or("<missing>"); }

    // Finds the extension's live page whose address holds trov-settings.html, or nullptr when
    // there is none, as after the page is closed.
    std::shared_ptr<FakeExtensionPage> page(const std::string& id = "ext")
    {
        for (const auto& candidate : layer.controller->pages_of(id)) {
            if (candidate->spec.url.find("trov-settings.html") != std::string::npos && candidate->alive)
                return candidate;
        }
        return nullptr;
    }

    // What the page's script reports to the poll, and its snapshot.
    void plays(const std::shared_ptr<FakeExtensionPage>& view, std::string poll, std::string snapshot = {})
    {
        // The evaluator answers the poll script with poll, the snapshot script with snapshot, both
        // captured by value, and any other script with an empty text; a later call replaces it.
        view->evaluator = [poll, snapshot](const std::string& script) {
            if (script == settings_poll_script)
                return poll;
            if (script == settings_snapshot_script)
                return snapshot;
            return std::string();
        };
    }

    ExtensionsFolder folders;
    FakeExtensionPlatform layer;
    // Declared last, so it is destroyed before the layer and folders it refers to.
    AppFixture fixture;
};

TEST_F(SettingsPagesTest, FirstStartAppliesRestartsAndReloadsTheShellsOwnWindows)
{
    run([&](shell::App& app, Host& host) {
        auto view = page();
        ASSERT_TRUE(view);
        // A new settings id opens the page with "#apply", and with no window of its own.
        EXPECT_EQ(view->spec.url, "webkit-extension://ext/trov-settings.html#apply");
        EXPECT_FALSE(view->spec.window);
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::apply);

        // Another shell window and a popup, each with its page.
        on_app_menu_event(app, "new_window");
        // A second shell window, "trov-1", and a popup window, to show which windows reload.
        auto popup = app.create_window([] {
            shell::WindowSpec spec;
            spec.label = "trov-popup-2";
            spec.url = "https://example.com/popup";
            return spec;
        }());
        ASSERT_TRUE(popup.ok());

        // The page has not answered yet.
        fixture.settle(std::chrono::seconds(2));
        // The first poll went out at 2 s and got no answer yet.
        EXPECT_EQ(view->scripts, std::vector<std::string>{std::string(settings_poll_script)});
        plays(view, "written 1 S1");
        fixture.settle(std::chrono::seconds(2));
        // After the written answer both notes hold S1 and the restart script goes to the page.
        EXPECT_EQ(note("ext.ids"), "S1\n");
        EXPECT_EQ(note("ext.applied"), "S1\n");
        EXPECT_EQ(view->scripts.back(), settings_restart_script);
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::settled);

        // Two seconds later the page loads plain and the shell's own windows reload, popups not.
        plays(view, "");
        // The reload waits 2 seconds from the restart: at 1999 ms nothing has happened; at 2000 ms
        // the page loads plain and watches.
        fixture.settle(std::chrono::milliseconds(1999));
        EXPECT_TRUE(fixture.window("trov")->scripts.empty());
        fixture.settle(std::chrono::milliseconds(1));
        EXPECT_EQ(view->current_url, "webkit-extension://ext/trov-settings.html");
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::watch);
        // trov and trov-1 get reload_when_idle_script; the popup's label is not one of the shell's
        // own.
        EXPECT_EQ(fixture.window("trov")->scripts, std::vector<std::string>{std::string(reload_when_idle_script)});
        EXPECT_EQ(fixture.window("trov-1")->scripts, std::vector<std::string>{std::string(reload_when_idle_script)});
        EXPECT_TRUE(fixture.window("trov-popup-2")->scripts.empty());
    });
}

TEST_F(SettingsPagesTest, AWindowStillLoadingReloadsOnceItsLoadCompletes)
{
    run([&](shell::App&, Host& host) {
        // A tab still loading gets reload_when_loading_script instead, and the page is still
        // polled afterwards.
        layer.controller->tab(*fixture.window("trov"))->loading = true;
        plays(page(), "written 1 S1");
        fixture.settle(std::chrono::seconds(2));
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(fixture.window("trov")->scripts, std::vector<std::string>{std::string(reload_when_loading_script)});
        EXPECT_TRUE(host.settings_polling());
    });
}

TEST_F(SettingsPagesTest, AppliedSettingsAreOnlyWatchedAndTheUsersChangesKept)
{
    write_tree_file(notes_folder() / "ext.applied", "S0\nS1\n");
    run([&](shell::App&, Host& host) {
        auto view = page();
        EXPECT_EQ(view->spec.url, "webkit-extension://ext/trov-settings.html");
        // The user changed a setting: the page reports new settings.
        plays(view, "ready 1 T", R"({"id": "T", "colour": "red"})");
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(note("ext.json"), R"({"id": "T", "colour": "red"})");
        EXPECT_EQ(note("ext.ids"), "T\n");
        EXPECT_EQ(host.settings_page("ext")->kept_id, "T");
        // The same answer again fetches nothing.
        size_t scripts = view->scripts.size();
        fixture.settle(std::chrono::seconds(2));
        // Only the poll ran, as T is now kept, and the applied note is left as it was.
        EXPECT_EQ(view->scripts.size(), scripts + 1);
        EXPECT_EQ(note("ext.applied"), "S0\nS1\n");
    });
}

TEST_F(SettingsPagesTest, AnIdlePageIsAskedLessAndLessOftenUntilSomethingReachesIt)
{
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    run([&](shell::App& app, Host& host) {
        auto view = page();
        plays(view, "ready 1 S1", R"({"id": "S1"})");
        // A listener on the page itself, so that events sent to it can be seen.
        EventListener listener(host, {"ext", view->id(), nullptr});
        std::vector<int> asked_at;
        for (int second = 1; second <= 200; ++second) {
            size_t before = view->scripts.size();
            fixture.settle(std::chrono::seconds(1));
            if (view->scripts.size() > before)
                asked_at.push_back(second);
        }
        // The first answer fetched a snapshot and so waits 2 s; then the gaps double to 4, 8, 16,
        // 32 and 64, and the poll after 128 would fall at 256, past 200.
        EXPECT_EQ(asked_at, (std::vector<int>{2, 4, 8, 16, 32, 64, 128}));
        EXPECT_EQ(note("ext.json"), R"({"id": "S1"})");
        // A new window's tab events reach the page: it is asked 2 seconds later.
        on_app_menu_event(app, "new_window");
        // The new window's events reach the page and stir the pace, so the next poll comes after 2
        // s instead of the long wait.
        EXPECT_FALSE(listener.take().empty());
        size_t before = view->scripts.size();
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(view->scripts.size(), before + 1);
    });
}

TEST_F(SettingsPagesTest, SettingsHeldFromAKeptSnapshotAreNotedAndNotApplied)
{
    write_tree_file(notes_folder() / "ext.ids", "S1\n");
    run([&](shell::App&, Host&) {
        // S1 sits in the ids note but not in the applied one: the page only watches, and S1 is
        // noted as applied at start.
        EXPECT_EQ(page()->spec.url, "webkit-extension://ext/trov-settings.html");
        EXPECT_EQ(note("ext.applied"), "S1\n");
    });
}

TEST_F(SettingsPagesTest, NotesThatCannotBeReadAreLeftAloneAndTheSettingsNotAppliedAgain)
{
    // Not UTF-8: whether it holds the settings id cannot be told, so they count as applied.
    write_tree_file(notes_folder() / "ext.applied", "caf\xe9\n");
    ::testing::internal::CaptureStderr();
    run([&](shell::App&, Host&) {
        // The unreadable note counts as holding the id, so the page watches and the note is not
        // rewritten.
        EXPECT_EQ(page()->spec.url, "webkit-extension://ext/trov-settings.html");
        EXPECT_EQ(note("ext.applied"), "caf\xe9\n");
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[Trov] Could not read the settings notes of the extension ext: "), std::string::npos) << printed;
}

TEST_F(SettingsPagesTest, SnapshotsThatAreNotJsonWithAnIdOrCannotBeWrittenAreNotKept)
{
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    run([&](shell::App&, Host& host) {
        auto view = page();
        // None of these has a text id, so nothing is kept and kept_id stays empty.
        for (const char* snapshot : {"not json", R"({"colour": "red"})", R"({"id": 7})"}) {
            plays(view, "ready 1 T", snapshot);
            fixture.settle(std::chrono::seconds(2));
            EXPECT_EQ(note("ext.json"), "<missing>") << snapshot;
            EXPECT_EQ(host.settings_page("ext")->kept_id, "") << snapshot;
        }
        // A folder in the snapshot's place: the failure is told and tried again on the next poll.
        std::filesystem::create_directories(notes_folder() / "ext.json");
        plays(view, "ready 1 T", R"({"id": "T"})");
        ::testing::internal::CaptureStderr();
        // The write into ext.json's place fails; kept_id stays empty, so the next poll fetches the
        // snapshot again and writes it once the folder is gone.
        fixture.settle(std::chrono::seconds(2));
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("[Trov] Could not keep the settings of the extension ext: "), std::string::npos) << printed;
        EXPECT_EQ(host.settings_page("ext")->kept_id, "");
        std::filesystem::remove_all(notes_folder() / "ext.json");
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(note("ext.json"), R"({"id": "T"})");
    });
}

// What the page hands over cannot be read: said once, the snapshot kept before stays, and the
// snapshot is fetched again, so that one the page mends is kept.
TEST_F(SettingsPagesTest, ASnapshotThatCannotBeReadIsSaidOnceAndFetchedAgain)
{
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    write_tree_file(notes_folder() / "ext.json", R"({"id": "K"})");
    run([&](shell::App&, Host& host) {
        auto view = page();
        const std::pair<const char*, const char*> cases[] = {
            {"{", "the snapshot is not JSON: "},
            {R"({"colour": "red"})", "the snapshot has no text \"id\""},
        };
        for (const auto& [snapshot, said] : cases) {
            plays(view, "ready 1 T", snapshot);
            size_t fetched = std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_snapshot_script));
            ::testing::internal::CaptureStderr();
            // Three polls fetch the snapshot three times but print one line, and the ext.json
            // written before stays.
            for (int poll = 0; poll < 3; ++poll)
                fixture.settle(std::chrono::seconds(2));
            std::string printed = ::testing::internal::GetCapturedStderr();
            const std::string line = std::string("[Trov] Could not keep the settings of the extension ext: ") + said;
            // rfind at position 0 checks that the printed text begins with the line.
            EXPECT_EQ(printed.rfind(line, 0), 0u) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
            EXPECT_EQ(std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_snapshot_script)), long(fetched) + 3) << snapshot;
            EXPECT_EQ(note("ext.json"), R"({"id": "K"})");
            EXPECT_EQ(host.settings_page("ext")->kept_id, "");
        }
        // A readable snapshot is kept at the next poll.
        plays(view, "ready 1 T", R"({"id": "T"})");
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(note("ext.json"), R"({"id": "T"})");
        EXPECT_EQ(host.settings_page("ext")->kept_id, "T");
    });
}

TEST_F(SettingsPagesTest, ASnapshotLargerThanASettingsFileIsRefusedOnceAndNotFetchedAgain)
{
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    run([&](shell::App&, Host& host) {
        auto view = page();
        plays(view, "ready 1 T", snapshot_of_size("T", max_settings_file_size + 1));
        ::testing::internal::CaptureStderr();
        // The snapshot is 1048577 bytes, one over max_settings_file_size; it is fetched once and T
        // is held as refused, so later polls fetch and print nothing more, and no id is noted.
        fixture.settle(std::chrono::seconds(2));
        fixture.settle(std::chrono::seconds(2));
        fixture.settle(std::chrono::seconds(4));
        std::string printed = ::testing::internal::GetCapturedStderr();
        const std::string said = "[Trov] Could not keep the settings of the extension ext: the snapshot holds 1048577 bytes, more than the 1048576";
        EXPECT_NE(printed.find(said), std::string::npos) << printed;
        EXPECT_EQ(printed.find(said), printed.rfind(said)) << printed;
        EXPECT_EQ(std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_snapshot_script)), 1);
        EXPECT_EQ(note("ext.json"), "<missing>");
        EXPECT_EQ(note("ext.ids"), "<missing>");
        EXPECT_EQ(host.settings_page("ext")->kept_id, "");

        // New settings, as large as a settings file may be, are kept.
        std::string largest = snapshot_of_size("U", max_settings_file_size);
        plays(view, "ready 1 U", largest);
        // U is new, so its snapshot is fetched at the next poll, and at exactly the limit it is
        // kept.
        fixture.settle(std::chrono::seconds(8));
        EXPECT_EQ(note("ext.json"), largest);
        EXPECT_EQ(note("ext.ids"), "U\n");
        EXPECT_EQ(host.settings_page("ext")->kept_id, "U");

        // One too long for the shell to read at all is refused once too.
        plays(view, "ready 1 V", snapshot_of_size("V", shell::channel_limits::longest_page_answer + 1));
        ::testing::internal::CaptureStderr();
        // Above longest_page_answer the shell cannot take the snapshot at all; this is told once
        // too, and three fetches in all, one each for T, U and V, show V was fetched once.
        fixture.settle(std::chrono::seconds(8));
        fixture.settle(std::chrono::seconds(16));
        printed = ::testing::internal::GetCapturedStderr();
        const std::string unread = "[Trov] Could not keep the settings of the extension ext: the snapshot is far longer than the 1048576";
        EXPECT_NE(printed.find(unread), std::string::npos) << printed;
        EXPECT_EQ(printed.find(unread), printed.rfind(unread)) << printed;
        EXPECT_EQ(std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_snapshot_script)), 3);
        EXPECT_EQ(host.settings_page("ext")->kept_id, "U");
    });
}

TEST_F(SettingsPagesTest, AnAnswerLongerThanItMayBeIsSaidOnceAndChangesNothing)
{
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    write_tree_file(notes_folder() / "ext.ids", "K\n");
    write_tree_file(notes_folder() / "ext.json", R"({"id": "K"})");
    run([&](shell::App&, Host& host) {
        auto view = page();
        // "ready 1 " and 4096 T's make 4104 bytes, above max_settings_answer_size; each poll
        // refuses the answer before it is split.
        plays(view, "ready 1 " + std::string(max_settings_answer_size, 'T'), R"({"id": "T"})");
        ::testing::internal::CaptureStderr();
        fixture.settle(std::chrono::seconds(2));
        fixture.settle(std::chrono::seconds(4));
        fixture.settle(std::chrono::seconds(8));
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "[Trov] Could not read the answer of the settings page of the extension ext: the answer holds 4104 bytes, more than the "
                           "4096 an answer may hold\n");
        // Three polls and one line; the refused answers fetched no snapshot and changed no note.
        EXPECT_EQ(std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_poll_script)), 3);
        EXPECT_EQ(std::count(view->scripts.begin(), view->scripts.end(), std::string(settings_snapshot_script)), 0);
        EXPECT_EQ(note("ext.json"), R"({"id": "K"})");
        EXPECT_EQ(note("ext.ids"), "K\n");
        EXPECT_EQ(note("ext.applied"), "S1\n");
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::watch);

        // The page answers as it may again: its settings are kept at the next question.
        plays(view, "ready 1 T", R"({"id": "T"})");
        // The next poll gets a proper answer: T's snapshot is kept, and T is added to the ids note
        // after K.
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(note("ext.json"), R"({"id": "T"})");
        EXPECT_EQ(note("ext.ids"), "K\nT\n");
        EXPECT_EQ(host.settings_page("ext")->kept_id, "T");
    });
}

TEST_F(SettingsPagesTest, AFailedApplyIsWatchedAndTriedAgainNextTime)
{
    run([&](shell::App&, Host& host) {
        auto view = page();
        // Failed: the page reloads plain without "#apply" and watches; S1 stays out of the applied
        // note, so the next start applies it again.
        plays(view, "failed 1 S1");
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(view->current_url, "webkit-extension://ext/trov-settings.html");
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::watch);
        EXPECT_EQ(note("ext.applied"), "<missing>");
    });
}

TEST_F(SettingsPagesTest, WrittenWithAnotherIdCountsAsFailed)
{
    run([&](shell::App&, Host& host) {
        // A written answer with an id other than S1 is handled like a failed one: no notes and no
        // restart script.
        plays(page(), "written 1 OTHER");
        fixture.settle(std::chrono::seconds(2));
        EXPECT_EQ(host.settings_page("ext")->mode, SettingsMode::watch);
        EXPECT_EQ(note("ext.applied"), "<missing>");
        EXPECT_EQ(note("ext.ids"), "<missing>");
        EXPECT_NE(page()->scripts.back(), settings_restart_script);
    });
}

TEST_F(SettingsPagesTest, IncognitoAppliesEveryTimeKeepsNothingAndRemovesItsPages)
{
    // Incognito, so S1 in the applied note does not stop ext from applying.
    fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}, {"incognito", true}});
    write_tree_file(notes_folder() / "ext.applied", "S1\n");
    add("failing", R"({"id": "F1"})");
    add("plain", std::nullopt);
    run([&](shell::App&, Host& host) {
        // plain has no settings id, and in incognito that means no page.
        EXPECT_FALSE(page("plain"));
        auto view = page();
        EXPECT_EQ(view->spec.url, "webkit-extension://ext/trov-settings.html#apply");
        plays(view, "written 1 S1");
        plays(page("failing"), "failed 1");
        // Kept before the page closes, since page() finds only live pages.
        auto failing = page("failing");
        fixture.settle(std::chrono::seconds(2));
        // Failed: the page goes at once.
        EXPECT_FALSE(host.settings_page("failing"));
        // The failed page is closed and gone from the host at once, while ext keeps polling.
        EXPECT_EQ(failing->actions.back(), "close");
        EXPECT_TRUE(host.settings_polling());
        fixture.settle(std::chrono::seconds(2));
        // After the restart the last page goes, and with it the polling.
        EXPECT_FALSE(host.settings_page("ext"));
        EXPECT_FALSE(host.settings_polling());
        EXPECT_EQ(note("ext.applied"), "S1\n");
        EXPECT_EQ(note("ext.ids"), "<missing>");
    });
}

} // namespace
