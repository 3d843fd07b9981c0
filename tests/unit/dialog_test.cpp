/*
 * Tests the dialog layer: readable_text, which trims text for display, the checks a DialogSpec
 * must pass before any backend sees it, and how dialogs follow their parent window, close requests
 * and quitting. DialogLayer drives a bare FakePlatform directly, while the DialogWindow tests run
 * a full AppFixture and inspect fake_dialogs. Answers arrive on a later turn of the loop, so each
 * test settles before checking callbacks.
 */
#include "shell/dialog.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

TEST(DialogText, IsMadeReadable)
{
    // UTF-8 bytes of the ellipsis that readable_text appends to cut text.
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        size_t max_chars;
        size_t max_lines;
        std::string expected;
    };
    // "eleven long" has 11 characters, so a limit of 10 keeps "eleven lon" and adds the ellipsis;
    // the six-character Chinese text keeps four. With a limit of two lines the third line is
    // dropped and the ellipsis ends the last kept line. The control case is built with an explicit
    // length of 9 so its embedded NUL survives.
    const Case cases[] = {
        {"Hello", 10, 1, "Hello"},
        {"exactly10!", 10, 1, "exactly10!"},
        {"eleven long", 10, 1, "eleven lon" + ellipsis},
        // Characters, not bytes, are counted.
        {"確定要離開嗎", 4, 1, "確定要離" + ellipsis},
        // Invalid bytes become U+FFFD instead of breaking the toolkit.
        {"a\xFF" "b", 10, 1, "a\xEF\xBF\xBD" "b"},
        // Controls other than line feeds and tabs are dropped.
        {std::string("a\0b\rc\x1B" "d\te", 9), 10, 1, "abcd\te"},
        {"one\ntwo\nthree", 100, 2, "one\ntwo" + ellipsis},
        {"one\ntwo", 100, 2, "one\ntwo"},
        // Markup is text like any other.
        {"<b>bold</b> &amp; %s", 100, 1, "<b>bold</b> &amp; %s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::readable_text(c.text, c.max_chars, c.max_lines), c.expected) << c.text;
}

class DialogLayer : public ::testing::Test {
protected:
    // A valid spec of a title and one button, which each case then breaks in one way.
    shell::DialogSpec alert() const
    {
        shell::DialogSpec spec;
        spec.title = "Title";
        spec.buttons = {"OK"};
        return spec;
    }

    TempDir dir;
    FakePlatform platform{dir.path()};
};

TEST_F(DialogLayer, RefusesSpecsItCannotShow)
{
    struct Case {
        const char* what;
        std::function<void(shell::DialogSpec&)> change;
    };
    // With one button only index 0 is valid, so 1 and 3 are out of range; with two choices, index
    // 2 is past the end.
    const Case cases[] = {
        {"no buttons", [](shell::DialogSpec& s) { s.buttons.clear(); }},
        {"default button out of range", [](shell::DialogSpec& s) { s.default_button = 1; }},
        {"cancel button out of range", [](shell::DialogSpec& s) { s.cancel_button = 3; }},
        {"selected choice out of range",
            [](shell::DialogSpec& s) {
                s.choices = {"a", "b"};
                s.selected_choice = 2;
            }},
    };
    for (const auto& c : cases) {
        shell::DialogSpec spec = alert();
        c.change(spec);
        bool answered = false;
        // A null parent shows the dialog without a window.
        auto shown = platform.dialogs().show(nullptr, spec, [&](shell::DialogAnswer) { answered = true; });
        ASSERT_FALSE(shown.ok()) << c.what;
        EXPECT_EQ(shown.error().kind, ErrorKind::InvalidInput) << c.what;
        // Settles so any deferred answer would have come; none may.
        platform.settle();
        EXPECT_FALSE(answered) << c.what;
    }
    EXPECT_TRUE(platform.fake_dialogs.shown().empty());
}

TEST_F(DialogLayer, TextsReachTheBackendReadableAndEntriesWhole)
{
    shell::DialogSpec spec = alert();
    // Every text is ASCII and longer than its limit, so its cut size in bytes is the limit plus
    // the three ellipsis bytes.
    spec.title = std::string(1000, 't');
    spec.message = std::string(5000, 'm');
    std::string long_default(5000, 'd');
    spec.entries = {{"Name:", long_default, false}};
    spec.choices = {std::string(1000, 'c')};
    ASSERT_TRUE(platform.dialogs().show(nullptr, spec, [](shell::DialogAnswer) { }).ok());
    const auto* shown = platform.fake_dialogs.current();
    ASSERT_NE(shown, nullptr);
    // Cut to the limit, plus the three bytes of the ellipsis.
    EXPECT_EQ(shown->spec.title.size(), shell::dialog_title_limit + 3);
    EXPECT_EQ(shown->spec.message.size(), shell::dialog_message_limit + 3);
    EXPECT_EQ(shown->spec.choices[0].size(), shell::dialog_choice_limit + 3);
    // The entry's text comes back as the answer: it is never cut.
    EXPECT_EQ(shown->spec.entries[0].text, long_default);
}

TEST(DialogWindow, AClosedParentIsRefusedAndClosingTheParentDismissesOnce)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        fixture.settle();
        auto window = fixture.window("trov");
        ASSERT_TRUE(window);
        int answers = 0;
        std::optional<shell::DialogAnswer> last;
        shell::DialogSpec spec;
        spec.title = "Title";
        spec.buttons = {"OK", "Cancel"};
        spec.cancel_button = 1;
        auto handle = app.dialogs().show(window.get(), spec, [&](shell::DialogAnswer answer) {
            ++answers;
            last = answer;
        });
        ASSERT_TRUE(handle.ok());
        // The backend records the parent by its window label.
        EXPECT_EQ(fixture.platform().fake_dialogs.current()->parent, "trov");

        // Closing the parent dismisses its open dialog.
        ASSERT_TRUE(window->close().ok());
        // Never inside the call that ended it: on the next turn.
        EXPECT_EQ(answers, 0);
        fixture.settle();
        EXPECT_EQ(answers, 1);
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->dismissed());
        EXPECT_FALSE((*handle)->is_open());
        (*handle)->close();
        EXPECT_FALSE(fixture.platform().fake_dialogs.press(0));
        fixture.settle();
        EXPECT_EQ(answers, 1);

        // The pointer to the closed window is still held, and show refuses it with NotFound
        // instead of opening a dialog.
        auto refused = app.dialogs().show(window.get(), spec, [&](shell::DialogAnswer) { ++answers; });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ErrorKind::NotFound);
    });
}

// Nothing a page asks keeps the user from closing its window or quitting: a close request ends
// the window's dialogs, whether the window then closes or only hides, and a quit ends them all.
TEST(DialogWindow, ACloseRequestEndsItsWindowsDialogsAndAQuitEndsThemAll)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        fixture.settle();
        auto main = fixture.window("trov");
        ASSERT_TRUE(main);
        // A second parent shows that a close request on the main window leaves other windows'
        // dialogs open.
        auto other = app.create_window(shell::WindowSpec{.label = "trov-other", .url = "about:blank"});
        ASSERT_TRUE(other.ok());
        std::vector<std::string> dismissed;
        shell::DialogSpec spec;
        spec.title = "Sure?";
        spec.buttons = {"OK", "Cancel"};
        spec.cancel_button = 1;
        auto show = [&](shell::Window* parent, const std::string& name) {
            ASSERT_TRUE(app.dialogs().show(parent, spec, [&, name](shell::DialogAnswer answer) {
                if (answer.dismissed())
                    dismissed.push_back(name);
            }).ok());
        };
        show(main.get(), "main 1");
        show(other->get(), "other");
        show(main.get(), "main 2");
        show(nullptr, "alone");

        // The main window only hides on close; its dialogs go all the same.
        main->visible = true;
        // Returns false because the main window only hides; its two dialogs are dismissed in the
        // order they were shown.
        EXPECT_FALSE(app.handle_close_requested(*main));
        fixture.settle();
        EXPECT_EQ(dismissed, (std::vector<std::string>{"main 1", "main 2"}));
        EXPECT_TRUE(main->alive);
        EXPECT_FALSE(main->visible);

        // Exiting dismisses the rest: the other window's dialog, then the one without a parent.
        app.exit(0);
        fixture.settle();
        EXPECT_EQ(dismissed, (std::vector<std::string>{"main 1", "main 2", "other", "alone"}));
        EXPECT_EQ(fixture.platform().fake_dialogs.open_count(), 0u);
    });
}

} // namespace
