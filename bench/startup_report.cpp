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

} // namespace

void mark_main_entered()
{
    main_entered_ns = monotonic_ns();
}

void report_load_of(const char* uri)
{
    awaited_uri = uri;
    // An emission hook needs the class of the web view; creating it here only moves work that
    // both programs do anyway a little earlier, and the driver times the whole process.
    gpointer type_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    guint load_changed = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
    guint load_failed = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(load_changed, 0, on_load_changed, nullptr, nullptr);
    g_signal_add_emission_hook(load_failed, 0, on_load_failed, nullptr, nullptr);
    g_type_class_unref(type_class);
}

} // namespace bench_startup
