/*
 * Tests the global activation shortcut. A parameterized suite replays timed key events through the
 * registered handler on a manual clock and counts how often the windows are toggled. One plain
 * test checks a clock that runs backwards. A second suite checks how shortcut setup reports a bad
 * or unavailable shortcut while the program carries on. Each case builds its own DesktopFixture
 * and sets the shortcut in trov_json before run, and the debounce cases send keys only after the
 * main page has loaded and settled.
 */
#include "app/shortcut.h"
#include "unit/desktop/desktop_fixture.h"
#include "support/case_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;
using shell::KeyState;

namespace {

// One key event, some time after the previous one.
struct KeyEvent {
    // Gap since the previous event, or since setup for the first one; the loop advances the manual
    // clock by it before delivering the state.
    shell::Duration after;
    KeyState state;
};

struct DebounceCase {
    const char* name;
    std::vector<KeyEvent> events;
    // Expected sum of hide and unminimize actions on the main window.
    size_t toggles;
};

constexpr KeyState down = KeyState::Pressed;
constexpr KeyState up = KeyState::Released;

// Holding the key: its press, then the key's own repeats every 40 ms, then the release.
std::vector<KeyEvent> held(shell::Duration start, shell::Duration length)
{
    std::vector<KeyEvent> events{{start, down}};
    // For a length of 2000 ms the loop runs t = 500, 540, …, 1980, so the case is one press, 38
    // repeats and one release; a length of 500 ms or less gives no repeats at all.
    for (auto t = 500ms; t < length; t += 40ms)
        events.push_back({40ms, down});
    events.push_back({40ms, up});
    return events;
}

std::vector<KeyEvent> concat(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b)
{
    // Takes a by value, so the caller's vector is left as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lets gtest print a case by its name in failure output.
void PrintTo(const DebounceCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShortcutDebounce : public ::testing::TestWithParam<DebounceCase> { };

TEST_P(ShortcutDebounce, CountsFreshPressesOnly)
{
    DesktopFixture fixture;
    fixture.trov_json = trov_json_with({{"activation_shortcut", "CmdOrCtrl+Shift+K"}});
    fixture.run([&](shell::App&) {
        auto& shortcuts = fixture.desktop().shortcuts;
        ASSERT_EQ(shortcuts.size(), 1u);
        // The configured CmdOrCtrl is registered under its Ctrl spelling here, so that is the key
        // the handler is looked up by.
        ASSERT_TRUE(shortcuts.contains("Ctrl+Shift+K"));
        auto on_key = shortcuts.at("Ctrl+Shift+K");
        auto main = fixture.window("trov");
        main->finish_load("trov://localhost/index.html");
        fixture.settle();
        // The window is shown after the load, so the first accepted press hides it and the next
        // restores it.
        ASSERT_TRUE(main->visible);
        auto& clock = fixture.platform().manual_clock();
        for (const auto& event : GetParam().events) {
            clock.advance(event.after);
            on_key(event.state);
        }
        // Every toggle either hides the windows or restores them.
        EXPECT_EQ(count(main->actions, "hide") + count(main->actions, "unminimize"), GetParam().toggles) << GetParam().name;
    });
}

// Traced: a press at 299 ms after setup is dropped and one at 300 ms toggles; a second press
// counts only if at least 300 ms after the accepted one (400 then 600 ms gives 1, 400 then 700 ms
// gives 2). In the last case the press at 100 ms is dropped, yet the press 500 ms later is still
// taken as part of that hold, while in the lost-release case a press 1000 ms after the first
// toggles again.
INSTANTIATE_TEST_SUITE_P(Sequences, ShortcutDebounce,
    ::testing::Values(DebounceCase{"within 300 ms of setup", {{299ms, down}, {10ms, up}}, 0},
        DebounceCase{"at 300 ms after setup", {{300ms, down}, {10ms, up}}, 1},
        DebounceCase{"two presses 200 ms apart", {{400ms, down}, {50ms, up}, {150ms, down}, {50ms, up}}, 1},
        DebounceCase{"two presses 300 ms apart", {{400ms, down}, {50ms, up}, {250ms, down}, {50ms, up}}, 2},
        // The press toggles; neither the repeats nor the release do.
        DebounceCase{"one long press", held(400ms, 2000ms), 1},
        DebounceCase{"a long press held past 300 ms without repeats", {{400ms, down}, {900ms, up}}, 1},
        DebounceCase{"two long presses", concat(held(400ms, 1500ms), held(100ms, 1500ms)), 2},
        DebounceCase{"releases alone", {{400ms, up}, {400ms, up}}, 0},
        // A release that never came does not block the key for ever.
        DebounceCase{"a lost release", {{400ms, down}, {1000ms, down}}, 2},
        DebounceCase{"a press ignored within 300 ms of setup still starts a hold", concat({{100ms, down}}, {{500ms, down}, {40ms, down}, {40ms, up}}), 0}));

TEST(ShortcutDebounce, AClockGoingBackwardsIsNoTimeAtAll)
{
    DesktopFixture fixture;
    fixture.run([&](shell::App& app) {
        ShortcutGate gate;
        StartupRevealed revealed;
        // The last accepted press lies 10 s in the future, so the elapsed time is negative and is
        // taken as zero: the press falls inside the debounce window and nothing is revealed.
        gate.last_accepted = app.clock().now() + 10s;
        on_activation_shortcut(app, gate, revealed, KeyState::Pressed);
        EXPECT_FALSE(revealed.is_set());
    });
}

struct SetupCase {
    const char* shortcut;
    // When not empty, the fake desktop reports the shortcut plugin as unavailable with this
    // reason.
    std::string unavailable;
    // When not empty, binding the shortcut fails with this text.
    std::string bind_error;
    // Line expected exactly once on stderr; nullptr means no stderr text may mention shortcut at
    // all.
    const char* message;
    bool registered;
};

void PrintTo(const SetupCase& c, std::ostream* out)
{
    *out << "'" << c.shortcut << "'";
}

class ShortcutSetup : public ::testing::TestWithParam<SetupCase> { };

TEST_P(ShortcutSetup, ReportsOnceAndTheProgramGoesOn)
{
    const auto& c = GetParam();
    DesktopFixture fixture;
    fixture.trov_json = trov_json_with({{"activation_shortcut", c.shortcut}});
    fixture.desktop().shortcuts_unavailable = c.unavailable;
    fixture.desktop().shortcut_error = c.bind_error;
    ::testing::internal::CaptureStderr();
    int status = fixture.run([&](shell::App&) {
        fixture.settle(3s);
        EXPECT_TRUE(fixture.window("trov")->visible);
    });
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fixture.desktop().shortcuts.size(), c.registered ? 1u : 0u);
    if (c.message) {
        EXPECT_THAT(errors, ::testing::HasSubstr(c.message));
        // First and last occurrence at the same offset means the message was printed only once.
        EXPECT_EQ(errors.find(c.message), errors.rfind(c.message));
    } else {
        EXPECT_EQ(errors.find("shortcut"), std::string::npos) << errors;
    }
}

// An empty shortcut registers nothing and says nothing; Alt+Space registers cleanly. Names combine
// the index with all three texts, since two cases share Ctrl+K.
INSTANTIATE_TEST_SUITE_P(Failures, ShortcutSetup,
    ::testing::Values(SetupCase{"", "", "", nullptr, false}, SetupCase{"Alt+Space", "", "", nullptr, true},
        SetupCase{"Ctrl+Foo", "", "", "[Trov] Invalid activation shortcut 'Ctrl+Foo': unknown key `Foo`\n", false},
        SetupCase{"Ctrl+Shift", "", "", "[Trov] Invalid activation shortcut 'Ctrl+Shift': no key after the modifiers in `Ctrl+Shift`\n", false},
        SetupCase{"Ctrl+K", "global shortcuts need an X11 display", "",
            "[Trov] Failed to register global shortcut plugin 'Ctrl+K': global shortcuts need an X11 display; continuing without it.\n", false},
        SetupCase{"Ctrl+K", "", "Ctrl+K is already taken by another program",
            "[Trov] Failed to bind global shortcut 'Ctrl+K': Ctrl+K is already taken by another program\n", false}),
    [](const auto& info) { return trov::cases::name(info.index, std::string(info.param.shortcut) + " " + info.param.unavailable + " " + info.param.bind_error); });

} // namespace
