#include "desktop_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// The main window's page starts to load before anything it does not need is set up; the menu,
// the tray and the shortcut are all in place before the event loop runs.
TEST(Startup, TheMainPageLoadsBeforeMenuTrayAndShortcutAreMade)
{
    DesktopFixture fixture;
    fixture.trov_json = trov_json_with({{"activation_shortcut", "CmdOrCtrl+Shift+K"}});
    auto& desktop = fixture.platform().fake_desktop;
    std::vector<std::string> made_before_main;
    fixture.platform().on_create_window = [&](const shell::WindowSpec& spec) {
        if (spec.label != "trov")
            return;
        if (desktop.menu)
            made_before_main.push_back("menu");
        if (desktop.tray)
            made_before_main.push_back("tray");
        if (!desktop.shortcuts.empty())
            made_before_main.push_back("shortcut");
    };
    bool all_made = false;
    fixture.run([&](shell::App&) { all_made = desktop.menu && desktop.tray && desktop.shortcuts.contains("Ctrl+Shift+K"); });
    EXPECT_EQ(made_before_main, std::vector<std::string>{});
    EXPECT_TRUE(all_made);
    ASSERT_TRUE(fixture.window("trov"));
}

} // namespace
