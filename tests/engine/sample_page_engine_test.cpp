// The packaged sample page, Vimbo Tarnel's notes, in the fixture program: its theme button
// switches the page, and the window follows both ways.

#include "engine_support.h"

#include <gtest/gtest.h>

// The web content of the application folder app/, packed for this test.
trov::shell::EmbeddedAssets trov_sample_dist_assets();

using namespace trov;
using namespace trov::engine;

namespace {

bool window_prefers_dark()
{
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

TEST(SamplePage, TheThemeButtonTakesTheWindowToDarkAndBackToLight)
{
    isolate_user_folders();
    Package sample = embedded_package();
    sample.assets = trov_sample_dist_assets();
    int status = run_package(
        sample,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            ASSERT_EQ(run_script(main->webview(), "document.querySelector('h1').textContent"), "\"Vimbo Tarnel\"");
            // The system prefers light here.
            ASSERT_EQ(run_script(main->webview(), "matchMedia('(prefers-color-scheme: dark)').matches"), "false");
            run_script(main->webview(), "document.getElementById('theme').click(); 0");
            EXPECT_TRUE(wait_until([] { return window_prefers_dark(); }));
            run_script(main->webview(), "document.getElementById('theme').click(); 0");
            EXPECT_TRUE(wait_until([] { return !window_prefers_dark(); }));
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
