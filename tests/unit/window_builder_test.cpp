/*
 * Unit tests for how windows are built from trov.json: the size limited to the monitor, parsing of
 * the title-bar colour file, the minimum size, the packaged defaults, the order of page scripts,
 * the page config object, tabbing identifiers, configuration errors and authentication handlers.
 * Pure helpers are called directly. The other tests run a start through AppFixture and read the
 * window spec recorded by the fake platform inside the run callback, which runs only after a
 * successful start.
 */
#include "app/window_builder.h"
#include "app/windows.h"
#include "page_scripts.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trov;
using namespace trov::testing;

namespace {

// The width is limited to the monitor width and the height to the monitor height minus 40, both in
// logical units. For example, 1600x1000 on a 1440x900 monitor gives 1440x860. A 2880x1800 monitor
// at scale 2 is the same logical 1440x900, so it gives the same result. With no monitor the
// configured size is kept.
TEST(WindowBuilder, SizeIsLimitedToThePrimaryMonitor)
{
    struct Case {
        shell::Size configured;
        std::optional<shell::Monitor> monitor;
        shell::Size expected;
    };
    const Case cases[] = {
        {{1600, 1000}, shell::Monitor{{1440, 900}, 1}, {1440, 860}},
        {{1600, 1000}, shell::Monitor{{2880, 1800}, 2}, {1440, 860}},
        {{1200, 780}, shell::Monitor{{1920, 1080}, 1}, {1200, 780}},
        {{1200, 780}, std::nullopt, {1200, 780}},
        // A monitor too small to make sense of is ignored.
        {{1200, 780}, shell::Monitor{{800, 40}, 1}, {1200, 780}},
    };
    for (const auto& c : cases) {
        auto size = limit_to_monitor(c.configured, c.monitor);
        EXPECT_EQ(size, c.expected) << c.configured.width << "x" << c.configured.height;
    }
}

// A valid file holds exactly three comma-separated integers from 0 to 255; surrounding whitespace
// and a leading + are accepted, and alpha is always 255. A wrong count, a value out of range, a
// non-number or empty text gives no colour.
TEST(WindowBuilder, TitleBarColourFile)
{
    struct Case {
        const char* text;
        std::optional<shell::Rgba> colour;
    };
    const Case cases[] = {
        {" 12 , 34 ,56 \n", shell::Rgba{12, 34, 56, 255}},
        {"+0,255,+7", shell::Rgba{0, 255, 7, 255}},
        {"12,34", std::nullopt},
        {"12,34,56,78", std::nullopt},
        {"12,34,256", std::nullopt},
        {"12,-1,3", std::nullopt},
        {"a,b,c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_title_bar_color(c.text), c.colour) << c.text;
}

TEST(WindowBuilder, MinimumSizeFallsBackToTheConfiguredSide)
{
    AppFixture fixture;
    // min_height 0 falls back to the configured height, 780. The width of 1600 is cut to the
    // monitor's 1440, while the height of 780 fits under 860. The minimum width of 800 is kept as
    // configured.
    fixture.trov_json = trov_json_with({{"min_width", 800}, {"min_height", 0}, {"width", 1600}, {"height", 780}});
    fixture.platform().monitor = shell::Monitor{{1440, 900}, 1};
    fixture.run([&](shell::App&) {
        const auto& spec = fixture.window("trov")->spec;
        ASSERT_TRUE(spec.min_size);
        EXPECT_EQ(*spec.min_size, (shell::Size{800, 780}));
        EXPECT_EQ(spec.size, (shell::Size{1440, 780}));
    });

    AppFixture without;
    // Without min_width and min_height the spec has no minimum size at all.
    without.run([&](shell::App&) { EXPECT_FALSE(without.window("trov")->spec.min_size); });
}

TEST(WindowBuilder, PackagedWindowSettings)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        const auto& spec = fixture.window("trov")->spec;
        EXPECT_EQ(spec.url, "trov://localhost/index.html");
        EXPECT_EQ(spec.title, "Vimbo Tarnel");
        // The packaged window is created hidden.
        EXPECT_FALSE(spec.visible);
        EXPECT_EQ(spec.size, (shell::Size{1200, 780}));
        EXPECT_EQ(spec.user_agent, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15");
        EXPECT_FALSE(spec.drag_drop_handler);
        EXPECT_TRUE(spec.tabbing_identifier.empty());
        EXPECT_TRUE(spec.browser_arguments.empty());
        EXPECT_EQ(spec.theme, shell::Theme::System);
        EXPECT_TRUE(spec.on_download);
        EXPECT_TRUE(spec.decorations);
    });

    AppFixture immersive;
    immersive.trov_json = trov_json_with({{"hide_window_decorations", true}});
    immersive.run([&](shell::App&) { EXPECT_FALSE(immersive.window("trov")->spec.decorations); });
}

// Every piece the builder names must exist, or the page silently goes without it.
TEST(WindowBuilder, MainFramePiecesComeInTheirOrderAndTheFindPanelOnlyWhenEnabled)
{
    // The pieces are listed in the order they must appear among the scripts.
    const std::vector<std::string> pieces{"native_handle", "style_injector", "find_panel", "toast", "page_links", "page_keys", "page_styles"};
    // The position of each piece among the scripts, -1 when it is missing.
    auto positions = [&](const std::vector<shell::UserScript>& scripts) {
        std::vector<long> out;
        for (const auto& piece : pieces) {
            // Checks that each piece exists; an empty source could otherwise match an empty
            // script.
            EXPECT_FALSE(page::find(piece).empty()) << piece;
            auto it = std::find_if(scripts.begin(), scripts.end(), [&](const auto& s) { return s.source == page::find(piece); });
            out.push_back(it == scripts.end() ? -1 : long(it - scripts.begin()));
        }
        return out;
    };

    AppFixture with_find;
    with_find.trov_json = trov_json_with({{"enable_find", true}});
    with_find.run([&](shell::App&) {
        auto found = positions(with_find.window("trov")->spec.scripts);
        EXPECT_GE(found.front(), 0);
        // Since the first position is at least 0 and the list is sorted, every later position is
        // at least 0 too. So this checks both that every piece is present and that the pieces come
        // in order.
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end())) << ::testing::PrintToString(found);
    });

    AppFixture without_find;
    without_find.run([&](shell::App&) {
        auto found = positions(without_find.window("trov")->spec.scripts);
        // The find panel sits at index 2 in pieces; once it is removed, the same
        // presence-and-order check covers the remaining pieces.
        EXPECT_EQ(found[2], -1);
        found.erase(found.begin() + 2);
        EXPECT_GE(found.front(), 0);
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end())) << ::testing::PrintToString(found);
    });
}

TEST(WindowBuilder, ScriptsComeInTheirOrderWithTheConditionalAlias)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        const auto& scripts = fixture.window("trov")->spec.scripts;
        ASSERT_GE(scripts.size(), 4u);
        // The config object is the first script and runs in every frame, not only the main frame.
        EXPECT_TRUE(scripts[0].source.starts_with("window.trovConfig = {"));
        EXPECT_FALSE(scripts[0].main_frame_only);
        // The frame scripts come before every main-frame script.
        auto first_main = std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.main_frame_only; });
        EXPECT_TRUE(std::all_of(first_main, scripts.end(), [](const auto& s) { return s.main_frame_only; }));
        // The packaged page gets the alias only on the shell's own scheme.
        EXPECT_NE(scripts.back().source.find("window.location.protocol === 'trov:'"), std::string::npos);
        EXPECT_NE(scripts.back().source.find("__TROV_SHELL__"), std::string::npos);
    });

    AppFixture remote;
    // A remote incognito window gets no script that names __TROV_SHELL__, and it keeps its URL and
    // incognito flag.
    remote.trov_json = trov_json_with({{"url", "https://example.com/"}, {"url_type", "web"}, {"incognito", true}});
    remote.run([&](shell::App&) {
        const auto& scripts = remote.window("trov")->spec.scripts;
        for (const auto& script : scripts)
            EXPECT_EQ(script.source.find("__TROV_SHELL__"), std::string::npos);
        EXPECT_EQ(remote.window("trov")->spec.url, "https://example.com/");
        EXPECT_TRUE(remote.window("trov")->spec.incognito);
    });
}

TEST(WindowBuilder, PageObjectForWindowsAndPopups)
{
    WindowConfig w;
    w.url = "index.html";
    w.url_type = "local";
    w.site_styles = false;
    // Here the printed site_styles is decided by the second argument, not by w.site_styles: false
    // prints true and true prints false. The third argument adds "page_popup":true, which is
    // otherwise absent, and an unset title is printed as null.
    auto window_line = page_config_line(w, false, false);
    EXPECT_NE(window_line.find("\"site_styles\":true"), std::string::npos);
    EXPECT_EQ(window_line.find("page_popup"), std::string::npos);
    EXPECT_NE(page_config_line(w, false, true).find("\"page_popup\":true"), std::string::npos);
    EXPECT_NE(page_config_line(w, true, false).find("\"site_styles\":false"), std::string::npos);
    EXPECT_NE(window_line.find("\"title\":null"), std::string::npos);
}

TEST(WindowBuilder, MultiWindowTabsCarryTheIdentifier)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"new_window", true}}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        // Opens the second configured window, which gets the label "trov-1".
        open_additional_window_safe(app);
        auto main = fixture.window("trov");
        EXPECT_EQ(main->spec.tabbing_identifier, "com.example.trovtest");
        EXPECT_EQ(fixture.window("trov-1")->spec.tabbing_identifier, "com.example.trovtest");
        auto popup = main->spec.on_new_window(*main, "https://example.com/", {});
        ASSERT_TRUE(popup);
        // A popup made through on_new_window has no tabbing identifier, unlike the configured
        // windows.
        EXPECT_TRUE(fixture.window(popup->label())->spec.tabbing_identifier.empty());
    });
}

TEST(WindowBuilder, TransparentTitleBarTakesTheRememberedColour)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({{"transparent_title_bar", true}});
    auto folder = fixture.root() / "data" / "com.example.trovtest";
    std::filesystem::create_directories(folder);
    // The colour file lives under data/<identifier>; its value becomes the background with alpha
    // 255, and a transparent title bar also hides the title.
    std::ofstream(folder / "title-bar-color.txt") << "12,34,56";
    fixture.run([&](shell::App&) {
        const auto& spec = fixture.window("trov")->spec;
        EXPECT_TRUE(spec.transparent_title_bar);
        EXPECT_TRUE(spec.hidden_title);
        EXPECT_EQ(spec.background_color, (shell::Rgba{12, 34, 56, 255}));
    });
}

TEST(WindowBuilder, WindowsNeedAConfigurationAndAKnownUrlType)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        TrovConfig empty;
        // An empty configuration fails with the same message as the start-time check, marked
        // InvalidData.
        auto none = open_configured_window(app, empty, app.context().config, "trov-9");
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().message, "trov.json must define at least one window configuration");
        EXPECT_EQ(none.error().kind, ErrorKind::InvalidData);

        TrovConfig file = app.state<MultiWindowState>()->config;
        file.windows[0].url_type = "file";
        // Any url_type other than web or local is refused, and the message names the value given.
        auto wrong = open_configured_window(app, file, app.context().config, "trov-9");
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error().message, "url_type must be 'web' or 'local', got 'file'");
    });
}

TEST(WindowBuilder, AuthenticationWindowsOpenTheirPageAtOnceWithTheirHandlersInPlace)
{
    struct Case {
        nlohmann::json window;
        nlohmann::json app;
    };
    // One case turns on basic_auth in the app settings and the other ignore_certificate_errors on
    // the window; both expect the same result.
    const Case cases[] = {
        {{{"url", "https://intranet.example/"}, {"url_type", "web"}}, {{"basic_auth", true}}},
        {{{"url", "https://intranet.example/"}, {"url_type", "web"}, {"ignore_certificate_errors", true}}, nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        fixture.trov_json = trov_json_with(c.window, c.app);
        fixture.run([&](shell::App&) {
            // No other page goes before the site's in the web view's history, and its first
            // request already meets the handlers.
            auto main = fixture.window("trov");
            EXPECT_EQ(main->spec.url, "https://intranet.example/") << c.window.dump();
            // The history holds only the site's address, so the spec's URL is loaded first, with
            // no other page loaded before it.
            EXPECT_EQ(main->history, (std::vector<std::string>{"https://intranet.example/"}));
            EXPECT_TRUE(main->handlers().authenticate);
            EXPECT_TRUE(main->handlers().certificate_error);
        });
    }
}

} // namespace
