// Answering this instance's own launch (the freedesktop startup notification): by the first
// window mapped, as GDK does, or by the start itself when it shows none.

#include "shell/gtk/gtk_desktop.h"
#include "shell/launch.h"

// After the headers that use the shell's Status: X11's headers define a macro of that name.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace trov::shell::gtk {

std::string take_own_startup_id()
{
    const char* id = g_getenv("DESKTOP_STARTUP_ID");
    return id ? launch_of(id).startup_id : std::string();
}

void keep_own_startup_id(const std::string& startup_id)
{
    GdkDisplay* display = gdk_display_get_default();
    if (startup_id.empty() || !display)
        return;
#ifdef GDK_WINDOWING_X11
    // Also names the launch on the windows' group, and takes its time as the user's last action.
    if (GDK_IS_X11_DISPLAY(display) && !gdk_x11_display_get_startup_notification_id(display))
        gdk_x11_display_set_startup_notification_id(display, startup_id.c_str());
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, startup_id.c_str());
#endif
}

void GtkDesktop::complete_own_launch()
{
    // GDK ends the feedback of the display's launch when the first window is mapped. Without a
    // window it is ended here, once: GDK forgets the id as it sends the end, so a window shown
    // later sends nothing more.
    if (gdk_display_get_default())
        gdk_notify_startup_complete();
}

} // namespace trov::shell::gtk
