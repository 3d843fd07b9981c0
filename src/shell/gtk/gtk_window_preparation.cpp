/*
 * Realizes a hidden window on a later turn of the main loop, through an idle source that holds the
 * window only weakly and runs once.
 */
#include "shell/gtk/gtk_window_preparation.h"

#include "shell/gtk/gtk_window.h"

namespace trov::shell::gtk {

namespace {

using WeakWindow = std::weak_ptr<GtkShellWindow>;

gboolean prepare(gpointer data)
{
    // A window released before this turn fails to lock, and is skipped.
    auto window = static_cast<WeakWindow*>(data)->lock();
    if (!window || !window->is_alive())
        return G_SOURCE_REMOVE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->webview()));
    // A window shown meanwhile was prepared by its showing.
    if (GTK_IS_WINDOW(toplevel) && !gtk_widget_get_visible(toplevel) && !gtk_widget_get_realized(toplevel))
        gtk_widget_realize(toplevel);
    return G_SOURCE_REMOVE;
}

} // namespace

void prepare_hidden_window(const std::shared_ptr<GtkShellWindow>& window)
{
    // The destroy notify frees the weak reference whenever the source is removed, whether prepare
    // ran or not.
    g_idle_add_full(G_PRIORITY_DEFAULT, prepare, new WeakWindow(window), [](gpointer data) { delete static_cast<WeakWindow*>(data); });
}

} // namespace trov::shell::gtk
