#include "shell/gtk/gtk_window_drag.h"

#include <cmath>

namespace trov::shell::gtk {

namespace {

constexpr const char* drag_key = "trov-window-drag";

// The press under way on the page, if any, and whether the page asked to move the window with it.
struct DragPress {
    ~DragPress() { g_clear_object(&device); }

    bool down = false;
    bool requested = false;
    // The press: a button, or a touch that counts as the primary button.
    GdkDevice* device = nullptr;
    guint button = 0;
    GdkEventSequence* touch = nullptr;
    double x = 0;
    double y = 0;
    guint32 time = 0;
    // Where the pointer went since.
    double now_x = 0;
    double now_y = 0;

    void press(GdkDevice* pressed, guint pressed_button, GdkEventSequence* sequence, double root_x, double root_y, guint32 at)
    {
        g_set_object(&device, pressed);
        down = true;
        requested = false;
        button = pressed_button;
        touch = sequence;
        x = now_x = root_x;
        y = now_y = root_y;
        time = at;
    }

    void release()
    {
        down = false;
        requested = false;
    }
};

DragPress& press_of(WebKitWebView* webview)
{
    auto* press = static_cast<DragPress*>(g_object_get_data(G_OBJECT(webview), drag_key));
    if (!press) {
        press = new DragPress;
        g_object_set_data_full(G_OBJECT(webview), drag_key, press, [](gpointer data) { delete static_cast<DragPress*>(data); });
    }
    return *press;
}

bool beyond_threshold(GtkWidget* widget, const DragPress& press)
{
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
    return std::abs(press.now_x - press.x) > threshold || std::abs(press.now_y - press.y) > threshold;
}

// Hands the press over to the window manager, which moves the window from here on until the
// button goes up.
void begin_move(GtkWidget* webview, DragPress& press)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(webview);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (window && press.device) {
        gdk_window_begin_move_drag_for_device(window, press.device, gint(press.button), gint(std::lround(press.x)), gint(std::lround(press.y)),
            press.time);
    }
    press.release();
}

gboolean on_button_press(GtkWidget* webview, GdkEventButton* event, gpointer)
{
    // The second and third press of a double or triple click come as plain presses first.
    if (event->type == GDK_BUTTON_PRESS)
        press_of(WEBKIT_WEB_VIEW(webview)).press(gdk_event_get_device(reinterpret_cast<GdkEvent*>(event)), event->button, nullptr, event->x_root,
            event->y_root, event->time);
    return GDK_EVENT_PROPAGATE;
}

gboolean on_button_release(GtkWidget* webview, GdkEventButton* event, gpointer)
{
    DragPress& press = press_of(WEBKIT_WEB_VIEW(webview));
    if (press.down && !press.touch && event->button == press.button)
        press.release();
    return GDK_EVENT_PROPAGATE;
}

gboolean on_motion(GtkWidget* webview, GdkEventMotion* event, gpointer)
{
    DragPress& press = press_of(WEBKIT_WEB_VIEW(webview));
    if (!press.down || press.touch)
        return GDK_EVENT_PROPAGATE;
    press.now_x = event->x_root;
    press.now_y = event->y_root;
    if (press.requested && beyond_threshold(webview, press))
        begin_move(webview, press);
    return GDK_EVENT_PROPAGATE;
}

gboolean on_touch(GtkWidget* webview, GdkEventTouch* event, gpointer)
{
    DragPress& press = press_of(WEBKIT_WEB_VIEW(webview));
    switch (event->type) {
    case GDK_TOUCH_BEGIN:
        if (!press.down)
            press.press(gdk_event_get_device(reinterpret_cast<GdkEvent*>(event)), GDK_BUTTON_PRIMARY, event->sequence, event->x_root, event->y_root,
                event->time);
        break;
    case GDK_TOUCH_UPDATE:
        if (press.down && press.touch == event->sequence) {
            press.now_x = event->x_root;
            press.now_y = event->y_root;
            if (press.requested && beyond_threshold(webview, press))
                begin_move(webview, press);
        }
        break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        if (press.touch == event->sequence)
            press.release();
        break;
    default:
        break;
    }
    return GDK_EVENT_PROPAGATE;
}

} // namespace

void track_window_drags(WebKitWebView* webview)
{
    press_of(webview);
    // Before the web view's own handlers, which take the events for the page.
    g_signal_connect(webview, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(webview, "button-release-event", G_CALLBACK(on_button_release), nullptr);
    g_signal_connect(webview, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(webview, "touch-event", G_CALLBACK(on_touch), nullptr);
}

Status start_window_drag(WebKitWebView* webview)
{
    DragPress& press = press_of(webview);
    if (!press.down)
        return make_error("no press is under way to move the window with");
    press.requested = true;
    // The pointer may have gone far already while the request came.
    if (beyond_threshold(GTK_WIDGET(webview), press))
        begin_move(GTK_WIDGET(webview), press);
    return {};
}

} // namespace trov::shell::gtk
