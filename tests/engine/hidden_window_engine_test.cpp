// A window built hidden is ready to show: realized at its size, its page laid out at that size,
// and still hidden to the engine, so that it draws nothing and its page runs no frames until it
// shows.

#include "desktop_support.h"
#include "dialog_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

TEST(HiddenWindow, IsPreparedForItsShowingButStaysHiddenToThePage)
{
    isolate_user_folders();
    // The main window starts hidden in the tray and waits there until the user shows it.
    ChangedPackage changed(nlohmann::json{{"start_to_tray", true}, {"width", 900}, {"height", 640}},
        nlohmann::json{{"system_tray", {{"macos", true}, {"linux", true}, {"windows", true}}}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            GtkWidget* window = GTK_WIDGET(toplevel_of(main));
            GtkWidget* view = GTK_WIDGET(main->webview());
            ASSERT_TRUE(wait_until([&] { return gtk_widget_get_realized(window); }));
            EXPECT_FALSE(gtk_widget_get_visible(window));
            EXPECT_FALSE(gtk_widget_get_mapped(view));
            EXPECT_EQ(gtk_widget_get_allocated_width(view), 900);
            EXPECT_EQ(gtk_widget_get_allocated_height(view), 640);
            EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "innerWidth + 'x' + innerHeight") == "\"900x640\""; }));
            EXPECT_EQ(run_script(main->webview(), "document.visibilityState"), "\"hidden\"");

            ASSERT_TRUE(main->show().ok());
            EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "document.visibilityState") == "\"visible\""; }));
            EXPECT_EQ(run_script(main->webview(), "innerWidth + 'x' + innerHeight"), "\"900x640\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
