/*
 * Tests that the back and forward navigation buttons appear only when trov_json enables them, take
 * their labels from LANG, and follow and step the window's history. Each test sets the fixture's
 * environment and config before run(), then inspects the "trov" window inside the run callback.
 * The buttons are wired to the history on a later turn of the main loop, so tests call settle()
 * before reading navigation_state or the handlers.
 */
#include "app/navigation.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// zh_TW and zh_HK expect the same labels, which differ from zh_CN's, so the label choice depends
// on the region as well as the language. The zh_HK case has no encoding suffix and must still
// match.
TEST(NavigationButtons, LabelsInTheUsersLanguage)
{
    struct Case {
        const char* lang;
        const char* back;
        const char* forward;
    };
    const Case cases[] = {
        {"en_GB.UTF-8", "Back", "Forward"},
        {"zh_CN.UTF-8", "返回", "前进"},
        {"zh_TW.UTF-8", "上一頁", "下一頁"},
        {"zh_HK", "上一頁", "下一頁"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, because LANG and the config are read when the app starts
        // inside run().
        AppFixture fixture;
        fixture.environment["LANG"] = c.lang;
        fixture.trov_json = trov_json_with({{"navigation_buttons", true}});
        fixture.run([&](shell::App&) {
            const auto& buttons = fixture.window("trov")->spec.navigation_buttons;
            // ASSERT inside the lambda returns only from the lambda, which skips that case's label
            // checks; the streamed locale names the case that failed.
            ASSERT_TRUE(buttons) << c.lang;
            EXPECT_EQ(buttons->back_label, c.back);
            EXPECT_EQ(buttons->forward_label, c.forward);
        });
    }
}

TEST(NavigationButtons, OnlyWindowsConfiguredForThemGetThem)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        // Settling first means a handler wired on a later loop turn would already be present if
        // this window were wrongly given the buttons.
        fixture.settle();
        auto main = fixture.window("trov");
        EXPECT_FALSE(main->spec.navigation_buttons);
        EXPECT_FALSE(main->handlers().history_changed);
        EXPECT_FALSE(main->navigation_state);
    });
}

TEST(NavigationButtons, FollowTheHistoryAndStepIt)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"navigation_buttons", true}});
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        EXPECT_FALSE(main->navigation_state) << "wired on a later turn of the main loop";
        fixture.settle();
        using State = shell::HistoryState;
        // HistoryState is {can go back, can go forward}, as the steps below trace: after one
        // navigation it is {true, false}, and after stepping back to the first page it is {false,
        // true}.
        EXPECT_EQ(main->navigation_state, (State{false, false}));

        main->navigate("trov://localhost/second.html");
        EXPECT_EQ(main->navigation_state, (State{true, false}));
        main->navigate("trov://localhost/third.html");

        // navigation_button(true) steps back and false steps forward: back from third lands on
        // second, and forward from the first page also lands on second.
        main->handlers().navigation_button(true);
        // The step completes asynchronously, so the URL and state are read only after settling.
        fixture.settle();
        EXPECT_EQ(main->current_url, "trov://localhost/second.html");
        EXPECT_EQ(main->navigation_state, (State{true, true}));
        main->handlers().navigation_button(true);
        fixture.settle();
        EXPECT_EQ(main->navigation_state, (State{false, true}));
        main->handlers().navigation_button(false);
        fixture.settle();
        EXPECT_EQ(main->current_url, "trov://localhost/second.html");

        // A new navigation drops what lay ahead.
        main->navigate("trov://localhost/other.html");
        // Navigating from second drops third, the entry that lay ahead, so forward turns false
        // while back stays true.
        EXPECT_EQ(main->navigation_state, (State{true, false}));
    });
}

TEST(NavigationButtons, HistoryMadeBeforeTheButtonsWereWiredShowsAtOnce)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"navigation_buttons", true}});
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        // This navigation happens before the buttons are wired. The state seen after settling
        // shows that wiring reads the existing history rather than waiting for the next change.
        main->navigate("trov://localhost/second.html");
        fixture.settle();
        EXPECT_EQ(main->navigation_state, (shell::HistoryState{true, false}));
    });
}

} // namespace
