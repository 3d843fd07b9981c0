/*
 * Checks that the shell reloads a page whose web process ended for the first two crashes, and
 * leaves the page unloaded after the third. Each round kills the web process and waits for the
 * page's load stamp to change.
 */
#include "engine_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

// The page's load stamp, which changes when the page loads again.
std::optional<std::string> load_stamp(const std::shared_ptr<shell::gtk::GtkShellWindow>& window)
{
    return run_script(window->webview(), "String(window.fixtureLoadedAt)");
}

TEST(Recovery, CrashedPagesReloadTwiceInAMinuteAndThenStay)
{
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            for (int crash = 1; crash <= 3; ++crash) {
                auto before = load_stamp(main);
                webkit_web_view_terminate_web_process(main->webview());
                bool reloaded = wait_until(
                    [&] {
                        // Requiring readyState complete stops a stamp read during the load from
                        // counting, and "null" means the page is not ready yet.
                        auto now = run_script(main->webview(), "document.readyState === 'complete' ? String(window.fixtureLoadedAt) : null");
                        return now && *now != "null" && *now != before;
                    },
                    std::chrono::seconds(crash < 3 ? 15 : 3));
                EXPECT_EQ(reloaded, crash < 3) << "crash " << crash;
            }
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
