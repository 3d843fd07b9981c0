// A later start of the program hands its launcher's startup id to the running instance, whose
// window then answers the launch: the launcher's "starting" feedback ends when that window is
// shown, and the window takes the focus with the time of the launch.

#include "app/lifecycle.h"
#include "shell/launch.h"
#include "shell/plugins/single_instance.h"
#include "support/app_fixture.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

struct IdCase {
    std::string id;
    std::string kept;
    std::optional<uint32_t> time;
};

class StartupIds : public ::testing::TestWithParam<IdCase> { };

TEST_P(StartupIds, CarryTheTimeOfTheLaunchAtTheirEnd)
{
    shell::Launch launch = shell::launch_of(GetParam().id);
    EXPECT_EQ(launch.startup_id, GetParam().kept);
    EXPECT_EQ(launch.time, GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(Ids, StartupIds,
    ::testing::Values(IdCase{"xfce4-panel-1234-host-trov_TIME4242", "xfce4-panel-1234-host-trov_TIME4242", 4242},
        // The last marker counts, and only with digits up to the end after it.
        IdCase{"a_TIME1-b_TIME77", "a_TIME1-b_TIME77", 77}, IdCase{"launcher/1-2", "launcher/1-2", std::nullopt},
        IdCase{"x_TIME", "x_TIME", std::nullopt}, IdCase{"x_TIME12a", "x_TIME12a", std::nullopt},
        IdCase{"x_TIME-5", "x_TIME-5", std::nullopt},
        // Past 32 bits, and the display server's "now", are no time.
        IdCase{"x_TIME4294967296", "x_TIME4294967296", std::nullopt}, IdCase{"x_TIME0", "x_TIME0", std::nullopt},
        IdCase{"x_TIME4294967295", "x_TIME4294967295", 4294967295u},
        // Ids that no launcher makes are no launch.
        IdCase{"", "", std::nullopt}, IdCase{"two words_TIME5", "", std::nullopt}, IdCase{"line\nbreak_TIME5", "", std::nullopt},
        IdCase{"bad\xff_TIME5", "", std::nullopt}, IdCase{std::string(255, 'a') + "_TIME5", "", std::nullopt}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.id.substr(0, 20)); });

size_t position(const std::vector<std::string>& actions, const std::string& name)
{
    return size_t(std::find(actions.begin(), actions.end(), name) - actions.begin());
}

TEST(LaunchHandOver, ALaterStartsLaunchIsAnsweredByTheWindowItBringsBack)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        ASSERT_TRUE(main->hide().ok());
        main->actions.clear();

        // A later start, as the program makes it, from a launcher that set its startup id.
        bool forwarded = false;
        shell::SingleInstanceOptions later = fixture.options.single_instance;
        later.getenv = [](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "DESKTOP_STARTUP_ID")
                return "panel-7-host-trov_TIME1234";
            return std::nullopt;
        };
        later.forwarded = [&] { forwarded = true; };
        shell::SingleInstancePlugin later_start([](shell::App&, const shell::SecondStart&) { }, later);
        ASSERT_TRUE(later_start.setup(app).ok());
        ASSERT_TRUE(forwarded);
        EXPECT_FALSE(later_start.listening());

        while (fixture.platform().queue().pending() == 0)
            std::this_thread::sleep_for(1ms);
        fixture.settle();
        ASSERT_TRUE(main->launch);
        EXPECT_EQ(main->launch->startup_id, "panel-7-host-trov_TIME1234");
        EXPECT_EQ(main->launch->time, 1234u);
        // The window answers before it is shown, so that showing it ends the launcher's
        // feedback, and it takes the focus last.
        EXPECT_LT(position(main->actions, "answer_launch"), position(main->actions, "show"));
        EXPECT_EQ(main->actions.back(), "focus");
        EXPECT_TRUE(main->visible);
        EXPECT_TRUE(fixture.platform().fake_desktop.completed_launches.empty());
    });
}

struct AnswerCase {
    std::string name;
    bool multi_window;
    bool main_window_closed;
    std::string startup_id;
    // The window that answers the launch, or none.
    std::string answered_by;
    std::vector<std::string> completed_by_desktop;
};

class LaunchAnswer : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(LaunchAnswer, ComesFromTheWindowShownForItOrElseFromTheDesktop)
{
    const AnswerCase& c = GetParam();
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", c.multi_window}});
    fixture.run([&](shell::App& app) {
        if (c.main_window_closed) {
            ASSERT_TRUE(fixture.window("trov")->close().ok());
        }
        StartupRevealed revealed;
        on_second_instance(app, revealed, c.multi_window, shell::launch_of(c.startup_id));
        fixture.settle(3s);
        for (const auto& window : fixture.platform().created) {
            if (window->label() == c.answered_by) {
                ASSERT_TRUE(window->launch) << window->label();
                EXPECT_EQ(window->launch->startup_id, c.startup_id);
                // Shown by now: the launch is answered.
                EXPECT_TRUE(window->visible);
            } else {
                EXPECT_FALSE(window->launch) << window->label();
            }
        }
        EXPECT_EQ(fixture.platform().fake_desktop.completed_launches, c.completed_by_desktop);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchAnswer,
    ::testing::Values(AnswerCase{"main window", false, false, "l-1_TIME9", "trov", {}},
        AnswerCase{"new window", true, false, "l-2_TIME9", "trov-1", {}},
        AnswerCase{"no window to show", false, true, "l-3_TIME9", "", {"l-3_TIME9"}},
        AnswerCase{"no launcher", false, false, "", "", {}}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.name); });

} // namespace
