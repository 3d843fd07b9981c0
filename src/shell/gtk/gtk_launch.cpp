// Answering a launch of the program (the freedesktop startup notification) that a later start
// handed over to this instance: by the window shown for it, or by the desktop when none is.

#include "shell/gtk/gtk_desktop.h"
#include "shell/gtk/gtk_window.h"

namespace trov::shell::gtk {

Status GtkShellWindow::answer_launch(const Launch& launch)
{
    if (!m_window)
        return gone();
    // GTK ends the launcher's feedback when the window is mapped, at once when it is mapped
    // already, and takes the launch's time as the user's last action in the window.
    if (!launch.startup_id.empty())
        gtk_window_set_startup_id(m_window, launch.startup_id.c_str());
    m_launch_time = launch.time;
    return {};
}

void GtkDesktop::complete_launch(const std::string& startup_id)
{
    if (!startup_id.empty() && gdk_display_get_default())
        gdk_notify_startup_complete_with_id(startup_id.c_str());
}

} // namespace trov::shell::gtk
