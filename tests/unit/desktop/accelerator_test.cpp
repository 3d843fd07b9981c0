/*
 * Checks the shortcut parser in three ways. Valid texts must parse and print back as one canonical
 * text. Invalid texts must fail with an exact message. Two parsed shortcuts must compare equal
 * when they have the same modifiers and key, whatever their order or spelling. Each parameterized
 * suite sends its case table through one test body, and trov::cases::name builds each case's name
 * from its index and text.
 */
#include "shell/accelerator.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using namespace trov;
using trov::shell::Accelerator;

namespace {

// One accepted input and the exact text that accelerator_text must produce for it once it is
// parsed.
struct ValidCase {
    const char* text;
    const char* canonical;
};

class AcceleratorParses : public ::testing::TestWithParam<ValidCase> { };

TEST_P(AcceleratorParses, ToItsCanonicalText)
{
    // The ASSERT stops the case before *parsed would dereference a failed result, and it prints
    // the parser's own message. For example, "CmdOrCtrl+Shift+Option+V" prints as
    // "Ctrl+Alt+Shift+V": aliases are mapped and modifiers come out as Ctrl, Alt, Shift whatever
    // the input order.
    auto parsed = shell::parse_accelerator(GetParam().text);
    ASSERT_TRUE(parsed.ok()) << GetParam().text << ": " << parsed.error().message;
    EXPECT_EQ(shell::accelerator_text(*parsed), GetParam().canonical) << GetParam().text;
}

// The table pins these rules: names match in any case, and spaces around '+' and around the whole
// text are trimmed. "KeyT" and "Digit7" reduce to "T" and "7", and "Plus" prints as "+". A
// repeated "Shift" collapses to one.
INSTANTIATE_TEST_SUITE_P(Texts, AcceleratorParses,
    ::testing::Values(ValidCase{"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"}, ValidCase{"commandorcontrol+k", "Ctrl+K"},
        ValidCase{"CmdOrCtrl+Shift+Option+V", "Ctrl+Alt+Shift+V"}, ValidCase{"Ctrl + Alt + Delete", "Ctrl+Alt+Delete"},
        ValidCase{"\tCtrl+K\n", "Ctrl+K"},
        ValidCase{"Super+Space", "Super+Space"}, ValidCase{"Cmd+Q", "Super+Q"}, ValidCase{"Alt+KeyT", "Alt+T"},
        ValidCase{"Shift+Digit7", "Shift+7"}, ValidCase{"F12", "F12"}, ValidCase{"Control+F24", "Ctrl+F24"},
        ValidCase{"CmdOrCtrl+=", "Ctrl+="}, ValidCase{"CmdOrCtrl+-", "Ctrl+-"}, ValidCase{"CmdOrCtrl+[", "Ctrl+["},
        ValidCase{"CmdOrCtrl+Plus", "Ctrl++"}, ValidCase{"CmdOrCtrl+Shift+Backspace", "Ctrl+Shift+Backspace"},
        ValidCase{"Ctrl+Return", "Ctrl+Enter"}, ValidCase{"Ctrl+ArrowUp", "Ctrl+Up"}, ValidCase{"Meta+Esc", "Super+Escape"},
        ValidCase{"shift+shift+a", "Shift+A"}, ValidCase{"Ctrl+Backquote", "Ctrl+`"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.text); });

// error is compared with the parser's message by full equality, so any change in wording breaks
// these cases.
struct InvalidCase {
    const char* text;
    const char* error;
};

class AcceleratorRefuses : public ::testing::TestWithParam<InvalidCase> { };

TEST_P(AcceleratorRefuses, WithItsReason)
{
    auto parsed = shell::parse_accelerator(GetParam().text);
    ASSERT_FALSE(parsed.ok()) << GetParam().text;
    EXPECT_EQ(parsed.error().message, GetParam().error);
}

// "Ctrl+=" parses, but "Ctrl++K" is refused as an empty segment, so a literal plus key is only
// reachable through "Plus". F12 and F24 parse while F0 and F25 are unknown. Text made only of
// whitespace counts as empty.
INSTANTIATE_TEST_SUITE_P(Texts, AcceleratorRefuses,
    ::testing::Values(InvalidCase{"", "the shortcut is empty"}, InvalidCase{"   ", "the shortcut is empty"},
        InvalidCase{" \t\n", "the shortcut is empty"},
        InvalidCase{"Ctrl+", "empty key name between '+' signs in `Ctrl+`"},
        InvalidCase{"Ctrl++K", "empty key name between '+' signs in `Ctrl++K`"}, InvalidCase{"Ctrl+Foo", "unknown key `Foo`"},
        InvalidCase{"Hyper+K", "unknown key `Hyper`"}, InvalidCase{"F25", "unknown key `F25`"}, InvalidCase{"F0", "unknown key `F0`"},
        InvalidCase{"Ctrl+é", "unknown key `é`"}, InvalidCase{"K+Ctrl", "the key `K` must come last"},
        InvalidCase{"A+B", "the key `A` must come last"}, InvalidCase{"Ctrl+Shift", "no key after the modifiers in `Ctrl+Shift`"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.text); });

TEST(Accelerator, EqualWhenModifiersAndKeyAgree)
{
    // Both sides are dereferenced unchecked, so each text here must be one that parses.
    // "shift+control+k" equals "CmdOrCtrl+Shift+K" despite the different order, case and alias.
    EXPECT_EQ(*shell::parse_accelerator("CmdOrCtrl+Shift+K"), *shell::parse_accelerator("shift+control+k"));
    EXPECT_NE(*shell::parse_accelerator("Ctrl+K"), *shell::parse_accelerator("Ctrl+Shift+K"));
}

} // namespace
