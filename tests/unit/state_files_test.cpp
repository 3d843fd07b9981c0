// The files the program reads its state from at start, when something other than a file of a
// sane size stands in their place: the program starts as if they were absent, and never waits
// on them or reads them without end.

#include "support/app_fixture.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace trov;
using namespace trov::testing;

namespace {

struct StatePath {
    const char* name;
    // Under the fixture's root.
    const char* path;
};

struct Occupant {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};

constexpr StatePath state_paths[] = {
    {"last address", "data/com.example.trovtest/last-url.txt"},
    {"title bar colour", "data/com.example.trovtest/title-bar-color.txt"},
    {"window state", "config/com.example.trovtest/.window-state.json"},
};

const Occupant occupants[] = {
    {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link to dev zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"oversized file", [](const std::filesystem::path& p) {
         // Sparse: a huge size without the disk space.
         std::ofstream(p) << "https://example.com/elsewhere\n";
         std::filesystem::resize_file(p, uintmax_t(64) << 30);
     }},
};

class StateFileAtStart : public ::testing::TestWithParam<std::tuple<StatePath, Occupant>> { };

TEST_P(StateFileAtStart, TheProgramStartsAsIfItWereAbsent)
{
    const auto& [state, occupant] = GetParam();
    AppFixture fixture;
    fixture.trov_json = trov_json_with(
        {{"url", "https://example.com/"}, {"url_type", "web"}, {"width", 900}, {"height", 700}, {"transparent_title_bar", true}});
    auto path = fixture.root() / state.path;
    std::filesystem::create_directories(path.parent_path());
    occupant.make(path);
    int status = fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        ASSERT_TRUE(main);
        EXPECT_EQ(main->spec.url, "https://example.com/");
        EXPECT_EQ(main->spec.size, (shell::Size {900, 700}));
        EXPECT_FALSE(main->spec.background_color);
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StateFileAtStart, ::testing::Combine(::testing::ValuesIn(state_paths), ::testing::ValuesIn(occupants)),
    [](const auto& info) {
        return trov::cases::name(info.index, std::string(std::get<0>(info.param).name) + " " + std::get<1>(info.param).name);
    });

} // namespace

namespace {

// A window state saved on a larger screen, or written by hand with absurd values, comes back as
// a size that fits this screen and a position the desktop can take.
TEST(WindowStateAtStart, SizesAreCutToTheScreenAndPositionsToTheDesktop)
{
    struct Case {
        const char* entry;
        std::optional<shell::Size> size;
        shell::Point position;
    };
    const Case cases[] = {
        {R"("width": 5000, "height": 4000, "x": 10, "y": 20)", shell::Size {1920, 1040}, shell::Point {10, 20}},
        {R"("width": 1e300, "height": 1e300, "x": -1e300, "y": 1e300)", shell::Size {1920, 1040}, shell::Point {-32767, 32767}},
        {R"("width": -5, "height": 600, "x": 0, "y": 0)", std::nullopt, shell::Point {0, 0}},
        {R"("width": 1000, "height": 700, "x": 3, "y": 4)", shell::Size {1000, 700}, shell::Point {3, 4}},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        fixture.platform().monitor = shell::Monitor {{1920, 1080}, 1};
        auto path = fixture.root() / "config" / "com.example.trovtest" / ".window-state.json";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << R"({"trov": {"has_geometry": true, )" << c.entry << "}}";
        fixture.run([&](shell::App&) {
            auto main = fixture.window("trov");
            ASSERT_TRUE(main);
            if (c.size) {
                EXPECT_EQ(main->window_size, *c.size) << c.entry;
            } else {
                EXPECT_EQ(std::count(main->actions.begin(), main->actions.end(), "size"), 0) << c.entry;
            }
            EXPECT_EQ(main->window_position, c.position) << c.entry;
        });
    }
}

} // namespace
