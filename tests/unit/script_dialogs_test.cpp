/*
 * Checks how a page's script dialogs become shell dialog specs, and that the page gets exactly one
 * answer for each dialog. First, script_dialog_spec and answer_script_dialog are called directly
 * on a FakeScriptDialog, which records every answer delivered to it. Then the ScriptDialogWindow
 * fixture sends requests through a window's script_dialog handler and drives the faked platform
 * dialogs by pressing buttons, pressing Escape, closing the window or abandoning the request. The
 * PopupClose tests check that a popup asking to close itself is hidden at once and destroyed only
 * once the manual clock has moved a full second.
 */
#include "app/script_dialogs.h"
#include "support/app_fixture.h"
#include "support/fake_requests.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using Kind = shell::ScriptDialog::Kind;

namespace {

// Each case gives a kind and a variant and expects buttons, a cancel index and an entry count;
// every case also expects the host as title, the message unchanged and button 0 as default.
TEST(ScriptDialogs, DialogPerKindAndLanguage)
{
    struct Case {
        Kind kind;
        // Second argument of script_dialog_spec; in the table, 0 yields the OK and Cancel labels,
        // and 1 and 2 both yield 好 and 取消.
        uint8_t variant;
        std::vector<std::string> buttons;
        // Index of the button that counts as cancel: none for an alert, button 1 for confirm and
        // prompt.
        std::optional<size_t> cancel;
        // Only a prompt has a text field, and it starts filled with the dialog's default text.
        size_t entries;
    };
    const Case cases[] = {
        {Kind::Alert, 0, {"OK"}, std::nullopt, 0},
        {Kind::Confirm, 0, {"OK", "Cancel"}, 1, 0},
        {Kind::Prompt, 0, {"OK", "Cancel"}, 1, 1},
        {Kind::Confirm, 1, {"好", "取消"}, 1, 0},
        {Kind::Prompt, 2, {"好", "取消"}, 1, 1},
        {Kind::Alert, 2, {"好"}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // The fourth argument is the host that the spec must use as its title.
        FakeScriptDialog dialog(c.kind, "Question?", "default text", "example.com");
        auto spec = script_dialog_spec(dialog, c.variant);
        // Named by the page's host, so that its text is never taken for the shell's own.
        EXPECT_EQ(spec.title, "example.com");
        EXPECT_EQ(spec.message, "Question?");
        EXPECT_EQ(spec.buttons, c.buttons);
        EXPECT_EQ(spec.default_button, 0u);
        EXPECT_EQ(spec.cancel_button, c.cancel);
        ASSERT_EQ(spec.entries.size(), c.entries);
        if (c.entries) {
            EXPECT_EQ(spec.entries[0].text, "default text");
            // The prompt field is plain text, not masked like a password.
            EXPECT_FALSE(spec.entries[0].password);
        }
    }
}

TEST(ScriptDialogs, ThePageGetsWhatTheUserChose)
{
    // Maps each kind and answer to what the page must receive. An answer built with {} has no
    // button, which stands for a dismissal such as Escape.
    struct Case {
        Kind kind;
        shell::DialogAnswer answer;
        // True only when button 0 was pressed; button 1 and no button both count as refusal.
        bool accepted;
        // Text reaches the page only for an accepted prompt; a refused prompt gives nullopt even
        // when its field still holds "typed".
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {Kind::Alert, {0u, {}, {}}, true, std::nullopt},
        {Kind::Alert, {}, false, std::nullopt},
        {Kind::Confirm, {0u, {}, {}}, true, std::nullopt},
        {Kind::Confirm, {1u, {}, {}}, false, std::nullopt},
        {Kind::Confirm, {}, false, std::nullopt},
        {Kind::Prompt, {0u, {"typed"}, {}}, true, "typed"},
        // OK with an emptied field gives the empty text, Cancel and Escape give null.
        {Kind::Prompt, {0u, {""}, {}}, true, ""},
        {Kind::Prompt, {1u, {"typed"}, {}}, false, std::nullopt},
        {Kind::Prompt, {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeScriptDialog dialog(c.kind, "m", "d");
        // Exactly one delivery per answer_script_dialog call on a fresh dialog.
        answer_script_dialog(dialog, c.answer);
        ASSERT_EQ(dialog.delivered.size(), 1u);
        EXPECT_EQ(dialog.delivered[0].accepted, c.accepted);
        EXPECT_EQ(dialog.delivered[0].text, c.text);
        // A second answer changes nothing.
        answer_script_dialog(dialog, {0u, {"again"}, {}});
        EXPECT_EQ(dialog.delivered.size(), 1u);
    }
}

// Sends script dialog requests into a running app the way the engine does, through the window's
// script_dialog handler.
class ScriptDialogWindow : public ::testing::Test {
protected:
    // Wraps a new FakeScriptDialog in a shared_ptr, passes it to the window's handler and stores
    // in `taken` whether the handler claimed it. The dialog is returned so the test can read its
    // deliveries. If the window has no handler, the expectation fails and `taken` becomes false.
    std::shared_ptr<FakeScriptDialog> ask(FakeWindow& window, Kind kind, const std::string& message, const std::string& text = "")
    {
        auto dialog = std::make_shared<FakeScriptDialog>(kind, message, text);
        auto handler = window.handlers().script_dialog;
        EXPECT_TRUE(handler);
        taken = handler && handler(dialog);
        return dialog;
    }
    FakeDialogs& dialogs() { return fixture.platform().fake_dialogs; }

    AppFixture fixture;
    // Overwritten by each ask, so it only ever holds the latest handler result.
    bool taken = false;
};

TEST_F(ScriptDialogWindow, APromptIsAnsweredOnceFromItsDialog)
{
    fixture.run([&](shell::App&) {
        // settle lets startup finish so that the "trov" window exists.
        fixture.settle();
        auto main = fixture.window("trov");
        auto prompt = ask(*main, Kind::Prompt, "Your name?", "Ann");
        EXPECT_TRUE(taken);
        const auto* shown = dialogs().current();
        ASSERT_NE(shown, nullptr);
        // The dialog is parented to the window that asked.
        EXPECT_EQ(shown->parent, "trov");
        EXPECT_EQ(shown->spec.message, "Your name?");
        EXPECT_EQ(shown->spec.entries[0].text, "Ann");
        // Nothing reaches the page until the user acts.
        EXPECT_TRUE(prompt->delivered.empty());

        // press takes a button label and the entry texts. The user replaced "Ann" with "Bob", so
        // "Bob" is what the page receives, and the press also closes the dialog.
        ASSERT_TRUE(dialogs().press("OK", {"Bob"}));
        ASSERT_EQ(prompt->delivered.size(), 1u);
        EXPECT_TRUE(prompt->delivered[0].accepted);
        EXPECT_EQ(prompt->delivered[0].text, "Bob");
        EXPECT_EQ(dialogs().open_count(), 0u);
    });
}

TEST_F(ScriptDialogWindow, ADialogOpenWhenItsWindowClosesCompletesOnceAsDismissed)
{
    fixture.run([&](shell::App& app) {
        fixture.settle();
        auto main = fixture.window("trov");
        auto first = ask(*main, Kind::Confirm, "Leave?");
        ASSERT_EQ(dialogs().open_count(), 1u);
        // Closing the window while its dialog is open must answer the page as refused instead of
        // leaving it waiting.
        ASSERT_TRUE(main->close().ok());
        fixture.settle();
        ASSERT_EQ(first->delivered.size(), 1u);
        EXPECT_FALSE(first->delivered[0].accepted);
        // A late press reaches nothing, and the page hears nothing more.
        EXPECT_FALSE(dialogs().press("OK"));
        fixture.settle();
        EXPECT_EQ(first->delivered.size(), 1u);
        (void)app;
    });
}

TEST_F(ScriptDialogWindow, ThePageGoingAwayTakesItsDialogDown)
{
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        auto alert = ask(*main, Kind::Alert, "Hello");
        ASSERT_EQ(dialogs().open_count(), 1u);
        // The engine lets go of the request as its document goes.
        alert->abandon();
        // abandon releases the request exactly once, and the shell's dialog closes with it.
        EXPECT_EQ(alert->released, 1);
        EXPECT_EQ(dialogs().open_count(), 0u);
        fixture.settle();
        // Even after settling, no late answer reaches a page that has gone.
        EXPECT_TRUE(alert->delivered.empty());
    });
}

TEST_F(ScriptDialogWindow, APageLeavesWithoutAskingAndFailuresNeverLeaveThePageWaiting)
{
    // Set before run, so the app starts with this locale; the confirm below expects the 好 and 取消
    // labels.
    fixture.environment["LANG"] = "zh_TW.UTF-8";
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        // Taken, so that the engine shows no question of its own, and answered at once: leave.
        auto leave = ask(*main, Kind::BeforeUnload, "Leave site?");
        EXPECT_TRUE(taken);
        ASSERT_EQ(leave->delivered.size(), 1u);
        EXPECT_TRUE(leave->delivered[0].accepted);
        // A before-unload request never puts a dialog on screen.
        EXPECT_TRUE(dialogs().shown().empty());

        auto confirm = ask(*main, Kind::Confirm, "Sure?");
        EXPECT_EQ(dialogs().current()->spec.buttons, (std::vector<std::string>{"好", "取消"}));
        // Escape dismisses the dialog, so the confirm is delivered as refused.
        ASSERT_TRUE(dialogs().escape());
        ASSERT_EQ(confirm->delivered.size(), 1u);
        EXPECT_FALSE(confirm->delivered[0].accepted);

        // The next dialog fails to show. The prompt is still claimed and answered at once as
        // refused with no text, so the page never waits on a dialog that never appeared.
        dialogs().fail_next = "no display";
        auto prompt = ask(*main, Kind::Prompt, "Name?", "x");
        EXPECT_TRUE(taken);
        ASSERT_EQ(prompt->delivered.size(), 1u);
        EXPECT_FALSE(prompt->delivered[0].accepted);
        EXPECT_EQ(prompt->delivered[0].text, std::nullopt);
    });
}

TEST(PopupClose, APopupThatClosesItselfHidesAtOnceAndClosesASecondLater)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        // Only windows made through on_new_window get a close_requested handler.
        EXPECT_FALSE(main->handlers().close_requested) << "only popups close on their page's request";
        // Features in x, y, width, height order: no position and a 400 by 300 size.
        auto popup = main->spec.on_new_window(*main, "about:blank", shell::WindowFeatures{{}, {}, 400.0, 300.0});
        ASSERT_TRUE(popup);
        fixture.settle();
        auto window = fixture.window(popup->label());
        ASSERT_TRUE(window->handlers().close_requested);
        // Marked visible so the hide can be observed.
        window->visible = true;

        // The request hides the popup at once but does not destroy it yet.
        window->handlers().close_requested();
        EXPECT_FALSE(window->visible);
        EXPECT_TRUE(window->alive);
        // At 999 ms the popup is still alive; the next millisecond reaches the one-second delay
        // and closes it, while the main window stays.
        fixture.platform().manual_clock().advance(std::chrono::milliseconds(999));
        EXPECT_TRUE(window->alive);
        fixture.platform().manual_clock().advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(window->alive);
        EXPECT_TRUE(main->alive);
    });
}

TEST(PopupClose, APopupClosedMeanwhileIsLeftAlone)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        auto popup = main->spec.on_new_window(*main, "about:blank", shell::WindowFeatures{{}, {}, 400.0, 300.0});
        ASSERT_TRUE(popup);
        fixture.settle();
        auto window = fixture.window(popup->label());
        // The handler is copied so it can still be called after its window has closed.
        auto close_requested = window->handlers().close_requested;
        close_requested();
        // The window is closed by other means before the delayed close runs.
        ASSERT_TRUE(window->close().ok());
        size_t actions = window->actions.size();
        // The pending delayed close must not record any action on the window that is already
        // closed.
        fixture.platform().manual_clock().advance(std::chrono::seconds(2));
        EXPECT_EQ(window->actions.size(), actions);
        // A second request after its close finds no window.
        close_requested();
        EXPECT_EQ(window->actions.size(), actions);
    });
}

} // namespace
