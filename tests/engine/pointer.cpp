/*
 * Drives the mouse over the shell's web view in two ways: XTest events sent on a display
 * connection that the constructor opens, and button events built here and handed to put_event with
 * the test's own timestamps. A page point becomes a point of the view's GDK window through
 * in_view_window, then a screen point by adding that window's origin, and both paths use this
 * conversion. The connection lives as long as the object and is closed by the destructor; move_to
 * and button use it and assume ok() is true.
 */
#include "pointer.h"

#include "keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macros would hide names of the shell.
#undef Status
#undef None

namespace trov::engine {

namespace {

// The point of the web view's own GDK window that shows page point (x, y).
GdkPoint in_view_window(GtkWidget* view, int x, int y)
{
    // A view with its own GDK window takes page points unchanged; a view without one draws into
    // its parent's window, so its allocation offset is added: allocation (0, 30) takes page point
    // (10, 10) to (10, 40).
    if (gtk_widget_get_has_window(view))
        return {x, y};
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    return {x + allocation.x, y + allocation.y};
}

} // namespace

PagePointer::PagePointer(shell::gtk::GtkShellWindow& window)
    : m_window(window)
    , m_display(XOpenDisplay(nullptr))
{
}

PagePointer::~PagePointer()
{
    // XOpenDisplay returns null when it fails, so only a live connection is closed.
    if (m_display)
        XCloseDisplay(m_display);
}

GdkPoint PagePointer::window_origin() const
{
    GdkPoint origin{};
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_window.webview()));
    // Gives the root coordinates of the toplevel's GDK window, which are the screen coordinates of
    // the window's top left corner.
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin.x, &origin.y);
    return origin;
}

GdkPoint PagePointer::on_screen(int x, int y) const
{
    GtkWidget* view = GTK_WIDGET(m_window.webview());
    GdkPoint at = in_view_window(view, x, y);
    int root_x = 0;
    int root_y = 0;
    // For a view without its own window, this is the shared parent window, so this origin matches
    // the offset in_view_window added.
    gdk_window_get_origin(gtk_widget_get_window(view), &root_x, &root_y);
    return {root_x + at.x, root_y + at.y};
}

void PagePointer::move_to(GdkPoint screen)
{
    // Screen -1 makes XTest use the current screen. XFlush sends the request at once, because
    // nothing else flushes this connection.
    XTestFakeMotionEvent(m_display, -1, screen.x, screen.y, CurrentTime);
    XFlush(m_display);
}

void PagePointer::button(unsigned number, bool down)
{
    // down true sends a press and false sends a release of that button number.
    XTestFakeButtonEvent(m_display, number, down, CurrentTime);
    XFlush(m_display);
}

bool PagePointer::pointer_grabbed() const
{
    GdkDisplay* display = gdk_display_get_default();
    // Asks GDK whether the default seat's pointer device is grabbed by this process.
    return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
}

void PagePointer::put_button(GdkEventType type, int x, int y, guint32 time)
{
    GtkWidget* view = GTK_WIDGET(m_window.webview());
    GdkWindow* window = gtk_widget_get_window(view);
    GdkPoint at = in_view_window(view, x, y);
    GdkPoint root = on_screen(x, y);
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window, so freeing the event does not drop the
    // widget's reference.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = FALSE;
    event->button.time = time;
    event->button.x = at.x;
    event->button.y = at.y;
    event->button.x_root = root.x;
    event->button.y_root = root.y;
    event->button.button = GDK_BUTTON_PRIMARY;
    // A release carries the primary button in its state because the button was held just before it
    // went up; a press carries no button state.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    put_event(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
}

void PagePointer::double_click(int x, int y)
{
    // Times of a double click a user makes: within the desktop's double-click time.
    static guint32 time = guint32(g_get_monotonic_time() / 1000);
    // The static time moves 1000 ms per call and never goes back, so two double clicks in a row
    // are not read as one longer click run.
    time += 1000;
    put_button(GDK_BUTTON_PRESS, x, y, time);
    put_button(GDK_BUTTON_RELEASE, x, y, time + 20);
    // This follows GDK's own order for a double click: press, release, a second press, then a
    // 2BUTTON_PRESS with the same time, then the release, all within 100 ms.
    put_button(GDK_BUTTON_PRESS, x, y, time + 80);
    put_button(GDK_2BUTTON_PRESS, x, y, time + 80);
    put_button(GDK_BUTTON_RELEASE, x, y, time + 100);
}

} // namespace trov::engine
