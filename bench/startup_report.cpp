#include "startup_report.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace bench_startup {

namespace {

long long main_entered_ns = 0;
std::string awaited_uri;
// The page's background colour as 0xRRGGBB; none until the driver names it.
long page_colour = -1;
long long shown_ns = 0;
bool painted = false;

constexpr const char* watched_key = "bench-startup-watched";

long long monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool is_awaited(const GValue* params)
{
    auto* webview = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
    const char* uri = webkit_web_view_get_uri(webview);
    return uri && awaited_uri == uri;
}

gboolean on_stdin(gint fd, GIOCondition, gpointer)
{
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        return G_SOURCE_CONTINUE;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    if (count < 2 || g_value_get_enum(&params[1]) != WEBKIT_LOAD_FINISHED || !is_awaited(params))
        return TRUE;
    long long loaded = monotonic_ns();
    std::printf("loaded main_ns=%lld loaded_ns=%lld\n", main_entered_ns, loaded);
    std::fflush(stdout);
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    return FALSE;
}

gboolean on_load_failed(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    // The view may already have gone back to its former address; the signal names the one that
    // failed.
    const char* failing = count >= 4 ? g_value_get_string(&params[2]) : nullptr;
    if (!failing || awaited_uri != failing)
        return TRUE;
    auto* error = static_cast<const GError*>(g_value_get_boxed(&params[3]));
    std::fprintf(stderr, "the page failed to load: %s\n", error ? error->message : "unknown error");
    std::_Exit(3);
}

// Whether the screen shows the page's colour near the web view's bottom right corner. The pixel
// is read back from the X server, after what the frame drew there.
bool shows_page(GtkWidget* webview)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(webview);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window || !gtk_widget_get_mapped(webview))
        return false;
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(webview, toplevel, gtk_widget_get_allocated_width(webview) - 8,
            gtk_widget_get_allocated_height(webview) - 8, &x, &y))
        return false;
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (!pixel)
        return false;
    const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
    bool match = true;
    for (int channel = 0; channel < 3; ++channel) {
        int wanted = int((page_colour >> (16 - 8 * channel)) & 0xff);
        match = match && int(rgb[channel]) == wanted;
    }
    g_object_unref(pixel);
    return match;
}

void on_after_paint(GdkFrameClock* clock, gpointer webview)
{
    if (painted || !shows_page(GTK_WIDGET(webview)))
        return;
    painted = true;
    std::printf("painted shown_ns=%lld frame_ns=%lld\n", shown_ns, monotonic_ns());
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), webview);
}

// A web view is shown: from now on, every frame of its window is looked at.
gboolean on_map(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    GObject* instance = count >= 1 ? static_cast<GObject*>(g_value_get_object(&params[0])) : nullptr;
    if (painted || !instance || !WEBKIT_IS_WEB_VIEW(instance))
        return TRUE;
    // Only a window on the screen shows the page to the user.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(instance));
    if (!GTK_IS_WINDOW(toplevel) || GTK_IS_OFFSCREEN_WINDOW(toplevel))
        return TRUE;
    if (!shown_ns)
        shown_ns = monotonic_ns();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(instance));
    if (!clock || g_object_get_data(G_OBJECT(clock), watched_key))
        return TRUE;
    g_object_set_data(G_OBJECT(clock), watched_key, GINT_TO_POINTER(1));
    g_signal_connect_object(clock, "after-paint", G_CALLBACK(on_after_paint), instance, GConnectFlags(0));
    return TRUE;
}

} // namespace

void mark_main_entered()
{
    main_entered_ns = monotonic_ns();
}

void report_load_of(const char* uri)
{
    awaited_uri = uri;
    const char* colour = std::getenv("BENCH_PAGE_COLOUR");
    if (colour && colour[0] == '#')
        page_colour = std::strtol(colour + 1, nullptr, 16);
    // An emission hook needs the class of the web view; creating it here only moves work that
    // every program does anyway a little earlier, and the driver times the whole process.
    gpointer type_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    guint load_changed = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
    guint load_failed = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(load_changed, 0, on_load_changed, nullptr, nullptr);
    g_signal_add_emission_hook(load_failed, 0, on_load_failed, nullptr, nullptr);
    if (page_colour >= 0)
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
    g_type_class_unref(type_class);
}

} // namespace bench_startup
