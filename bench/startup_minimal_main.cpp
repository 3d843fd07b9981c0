// The baseline of the start-up benchmark: the least a WebKitGTK program does to show the same
// page. A window of the shell's size holds a web view that loads the page from the benchmark's
// server. The window shows at once; with --reveal-on-load it stays hidden until the page has
// loaded, as the shell's main window does.
//
//     bench_startup_minimal [--reveal-on-load] <address of the page, or the absolute path of a file>

#include "startup_report.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

void reveal_when_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer window)
{
    if (event == WEBKIT_LOAD_FINISHED)
        gtk_widget_show(GTK_WIDGET(window));
}

} // namespace

int main(int argc, char** argv)
{
    bench_startup::mark_main_entered();
    bool reveal_on_load = argc == 3 && std::strcmp(argv[1], "--reveal-on-load") == 0;
    if (argc != 2 && !reveal_on_load) {
        std::fprintf(stderr, "usage: %s [--reveal-on-load] <address of the page, or the absolute path of a file>\n", argv[0]);
        return 2;
    }
    const char* page = argv[argc - 1];
    char* uri = page[0] == '/' ? g_filename_to_uri(page, nullptr, nullptr) : g_strdup(page);
    if (!uri) {
        std::fprintf(stderr, "not a page: %s\n", page);
        return 2;
    }
    bench_startup::report_load_of(uri);
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vimbo Tarnel");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* webview = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), webview);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), uri);
    gtk_widget_show(webview);
    if (reveal_on_load)
        g_signal_connect(webview, "load-changed", G_CALLBACK(reveal_when_loaded), window);
    else
        gtk_widget_show(window);
    g_free(uri);

    gtk_main();
    return 0;
}
