#include "shell/gtk/gtk_key_router.h"

#include "shell/key_offers.h"

namespace trov::shell::gtk {

namespace {

struct KeyRouter {
    explicit KeyRouter(WebKitWebView* webview) { g_weak_ref_init(&page, webview); }
    ~KeyRouter() { g_weak_ref_clear(&page); }
    KeyRouter(const KeyRouter&) = delete;
    KeyRouter& operator=(const KeyRouter&) = delete;

    GWeakRef page;
    KeyOffers offers;
};

// Whether presses go to the page first: it must have the focus and answer. A page that hangs
// answers none, so then its window's accelerators go first as usual.
bool page_takes_keys(GtkWindow* window, KeyRouter& router)
{
    auto* webview = static_cast<WebKitWebView*>(g_weak_ref_get(&router.page));
    if (!webview)
        return false;
    bool focused = gtk_window_get_focus(window) == GTK_WIDGET(webview) && webkit_web_view_get_is_web_process_responsive(webview);
    g_object_unref(webview);
    return focused;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    auto* window = GTK_WINDOW(widget);
    auto& router = *static_cast<KeyRouter*>(data);
    KeyStamp press{event->keyval, event->hardware_keycode, event->state, event->time};
    if (router.offers.take_returned(press)) {
        // The page left it unhandled. The web view handed it back marked to pass it on once, so
        // it must see it again, or the mark would swallow the next press.
        if (gtk_window_propagate_key_event(window, event))
            return GDK_EVENT_STOP;
    } else {
        if (!page_takes_keys(window, router))
            return GDK_EVENT_PROPAGATE;
        router.offers.offer(press);
        if (gtk_window_propagate_key_event(window, event))
            return GDK_EVENT_STOP;
        // Passed on at once: the page had left this press unhandled when it came the usual way.
        router.offers.take_returned(press);
    }
    // Left unhandled by the page and its web view: the window's accelerators take it, then its
    // key bindings, as GTK's own order would have them before and after the web view.
    if (!gtk_window_activate_key(window, event))
        gtk_bindings_activate_event(G_OBJECT(window), event);
    return GDK_EVENT_STOP;
}

} // namespace

void route_keys_to_page_first(GtkWindow* window, WebKitWebView* webview)
{
    auto* router = new KeyRouter(webview);
    g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key_press), router,
        [](gpointer data, GClosure*) { delete static_cast<KeyRouter*>(data); }, GConnectFlags(0));
}

} // namespace trov::shell::gtk
