/*
 * Gives engine tests a window manager of their own and ways to act on the X display as a user
 * would. WindowManager opens its own Xlib connection and starts openbox only when no manager has
 * announced itself on the root window; when one already has, it starts nothing and ok() stays
 * false. It then waits until openbox announces itself or exits. The free functions either use
 * GTK's own connection (the close request and the stacking query) or open a short-lived connection
 * of their own (XTest keys and pointer moves), and each flushes or syncs before returning so the
 * server has the requests when the call ends.
 */
#include "window_manager.h"

#include "engine_support.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros would hide names of the shell and of the tests.
#undef Status
#undef None
#undef Bool
#undef True
#undef False

#include <memory>

namespace trov::engine {

namespace {

// A connection of the test's own to the display, apart from GTK's.
struct XConnection {
    // Opens the display named by $DISPLAY; display is null on failure, and every user checks that
    // before going on.
    XConnection()
        : display(XOpenDisplay(nullptr))
    {
    }
    ~XConnection()
    {
        if (display)
            XCloseDisplay(display);
    }
    ::Display* display;
};

// Whether a window manager has announced itself on the screen (EWMH).
bool managed(::Display* display)
{
    // The last argument 0 makes the atom be created if it does not exist yet, so the lookup itself
    // never fails.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", 0);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads one window-typed item from the root; exactly one item means a manager has set the
    // property.
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, 0, XA_WINDOW, &type, &format, &items, &after, &data) == Success
        && items == 1;
    if (data)
        XFree(data);
    return found;
}

} // namespace

WindowManager::WindowManager()
{
    XConnection x;
    // No display, or a manager is already there: nothing is started and ok() stays false.
    if (!x.display || managed(x.display))
        return;
    m_process.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, ChildProcess::Output::Discard);
    if (!m_process->started())
        return;
    // The wait also stops early when openbox exits, and a process that exited is never counted as
    // ready. x stays open for the whole wait, and each check asks the server again.
    m_ready = wait_until([&] { return managed(x.display) || m_process->exit_status().has_value(); }, std::chrono::seconds(10))
        && !m_process->exit_status();
}

void close_through_window_manager(GtkWindow* window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    ::Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    // Zeroed first, so the data fields that are not set below go out as 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdk_window);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // Source indication 2: a pager or task bar, on the user's behalf.
    event.xclient.data.l[1] = 2;
    // Sent to the root with the substructure masks, so it reaches the client that selected
    // substructure redirect there, which is the window manager.
    XSendEvent(display, DefaultRootWindow(display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// Holds Control, Shift and Alt in that order as asked, presses and releases the key, then releases
// the held keys in reverse order; any other modifier bits are ignored.
void press_on_display(guint keyval, GdkModifierType modifiers)
{
    XConnection x;
    if (!x.display)
        return;
    std::vector<KeyCode> held;
    if (modifiers & GDK_CONTROL_MASK)
        held.push_back(XKeysymToKeycode(x.display, XK_Control_L));
    if (modifiers & GDK_SHIFT_MASK)
        held.push_back(XKeysymToKeycode(x.display, XK_Shift_L));
    if (modifiers & GDK_MOD1_MASK)
        held.push_back(XKeysymToKeycode(x.display, XK_Alt_L));
    KeyCode key = XKeysymToKeycode(x.display, keyval);
    for (KeyCode code : held)
        XTestFakeKeyEvent(x.display, code, 1, CurrentTime);
    XTestFakeKeyEvent(x.display, key, 1, CurrentTime);
    XTestFakeKeyEvent(x.display, key, 0, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(x.display, *it, 0, CurrentTime);
    // Waits until the server has handled every fake event before the connection closes at the end
    // of the function.
    XSync(x.display, 0);
}

void move_pointer_to(GdkPoint screen)
{
    XConnection x;
    if (!x.display)
        return;
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(x.display, -1, screen.x, screen.y, CurrentTime);
    XSync(x.display, 0);
}

// Takes the window's topmost ancestor below the root and returns its index in the root's child
// list, or -1 when the window, or that ancestor, is not showing.
int stacking_place(GtkWidget* widget)
{
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !gtk_widget_get_mapped(widget))
        return -1;
    ::Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    ::Window root = DefaultRootWindow(display);
    // The window's frame is the child of the root that holds it.
    ::Window top = GDK_WINDOW_XID(gdk_window);
    // Climbs parent by parent: under a manager window, frame, root ends at the frame; without a
    // manager the window itself is a child of the root.
    while (true) {
        ::Window found_root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, top, &found_root, &parent, &children, &count))
            return -1;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    ::Window found_root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    int place = -1;
    // Xlib lists the root's children from bottom to top of the stacking order, so the index is the
    // place.
    if (XQueryTree(display, root, &found_root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == top) {
                XWindowAttributes attributes;
                // An unmapped frame counts as off screen, giving -1.
                if (XGetWindowAttributes(display, top, &attributes) && attributes.map_state == IsViewable)
                    place = int(i);
            }
        }
        if (children)
            XFree(children);
    }
    return place;
}

} // namespace trov::engine
