// The program as the desktop sees it: the windows' icon and class, which desktops use to match
// windows, launcher and notifications to the installed program.

#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <X11/Xutil.h>
// Xlib's macros would hide names of the shell.
#undef Status
#undef None

using namespace trov;
using namespace trov::engine;

namespace {

// The colour of an image's first pixel as "#rrggbb".
std::string first_pixel(GdkPixbuf* image)
{
    const guchar* pixel = gdk_pixbuf_get_pixels(image);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
    return text;
}

TEST(DesktopIntegration, WindowsCarryTheApplicationsIconAndClass)
{
    isolate_user_folders();
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        // The fixture's icons/ folder holds 16 (red), 48 (blue) and 256 (green) pixel images; the
        // program carries the sizes up to 128, largest first.
        std::vector<std::pair<int, std::string>> icons;
        ASSERT_TRUE(wait_until([&] {
            icons.clear();
            GList* list = gtk_window_get_default_icon_list();
            for (GList* item = list; item; item = item->next)
                icons.emplace_back(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)), first_pixel(GDK_PIXBUF(item->data)));
            g_list_free(list);
            return !icons.empty();
        }));
        EXPECT_EQ(icons, (std::vector<std::pair<int, std::string>>{{48, "#3050c0"}, {16, "#c03030"}}));

        // The X window's class is the identifier, both its name and its class part.
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(main->webview()));
        ASSERT_TRUE(wait_until([&] { return gtk_widget_get_realized(toplevel); }));
        GdkWindow* window = gtk_widget_get_window(toplevel);
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &hint));
        EXPECT_STREQ(hint.res_name, "com.example.trovengine");
        EXPECT_STREQ(hint.res_class, "com.example.trovengine");
        XFree(hint.res_name);
        XFree(hint.res_class);

        // The About dialog shows the icon and the product name.
        GtkApplication* application = gtk_window_get_application(GTK_WINDOW(toplevel));
        ASSERT_TRUE(application);
        g_action_group_activate_action(G_ACTION_GROUP(application), "trov-standard", g_variant_new_string("about"));
        GtkAboutDialog* about = nullptr;
        ASSERT_TRUE(wait_until([&] {
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item; item = item->next) {
                if (GTK_IS_ABOUT_DIALOG(item->data))
                    about = GTK_ABOUT_DIALOG(item->data);
            }
            g_list_free(toplevels);
            return about != nullptr;
        }));
        EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Trov Engine Fixture");
        GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
        ASSERT_TRUE(logo);
        EXPECT_EQ(gdk_pixbuf_get_width(logo), 48);
        EXPECT_EQ(first_pixel(logo), "#3050c0");
        gtk_widget_destroy(GTK_WIDGET(about));
    });
    EXPECT_EQ(status, 0);
}

} // namespace
