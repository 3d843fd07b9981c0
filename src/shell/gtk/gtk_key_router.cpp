#include "shell/gtk/gtk_key_router.h"

#include "shell/gtk/gtk_desktop_parts.h"
#include "shell/key_offers.h"
#include "shell/key_watch.h"

#include <memory>

namespace trov::shell::gtk {

namespace {

struct KeyRouter {
    KeyRouter(WebKitWebView* webview, Clock& clock)
        : watch(clock)
        , probe(g_cancellable_new())
    {
        g_weak_ref_init(&page, webview);
    }
    ~KeyRouter()
    {
        g_cancellable_cancel(probe);
        g_object_unref(probe);
        g_weak_ref_clear(&page);
    }
    KeyRouter(const KeyRouter&) = delete;
    KeyRouter& operator=(const KeyRouter&) = delete;

    GWeakRef page;
    KeyOffers offers;
    KeyWatch watch;
    // Cancelled with the router: a late answer of the page then finds nothing.
    GCancellable* probe;
};

// Whether presses go to the page first: it must have the focus, take input (it takes none while a
// dialog is open over it) and answer. A page that hangs answers none, so once the engine has seen
// that, its window's accelerators go first as usual.
bool page_takes_keys(GtkWindow* window, KeyRouter& router)
{
    auto* webview = static_cast<WebKitWebView*>(g_weak_ref_get(&router.page));
    if (!webview)
        return false;
    bool focused = gtk_window_get_focus(window) == GTK_WIDGET(webview) && gtk_widget_is_sensitive(GTK_WIDGET(webview))
        && webkit_web_view_get_is_web_process_responsive(webview);
    g_object_unref(webview);
    return focused;
}

struct ProbeAnswer {
    KeyRouter* router;
    uint64_t number;
};

// Asks the page something after the press: the answer comes only once the page has dealt with
// every input before it, the press included.
void probe_page(KeyRouter& router, uint64_t number)
{
    auto* webview = static_cast<WebKitWebView*>(g_weak_ref_get(&router.page));
    if (!webview)
        return;
    webkit_web_view_evaluate_javascript(webview, "0", -1, nullptr, nullptr, router.probe,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ProbeAnswer> answer(static_cast<ProbeAnswer*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Cancelled: the router is gone. Any other ending, an error included, is an answer.
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            g_clear_object(&value);
            if (!cancelled)
                answer->router->watch.answered(answer->number);
        },
        new ProbeAnswer{&router, number});
    g_object_unref(webview);
}

// The press must act even if the page never answers it.
void watch_press(GtkWindow* window, KeyRouter& router, const KeyStamp& press, GdkEventKey* event)
{
    std::shared_ptr<GdkEvent> copy(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), gdk_event_free);
    // The watch lives with the router, which lives with the window: when it acts, both are there.
    uint64_t number = router.watch.watch(press, [window, copy] { gtk_window_activate_key(window, &copy->key); });
    probe_page(router, number);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    auto* window = GTK_WINDOW(widget);
    auto& router = *static_cast<KeyRouter*>(data);
    KeyStamp press{event->keyval, event->hardware_keycode, event->state, event->time};
    if (router.offers.take_returned(press)) {
        bool acted = router.watch.handed_back(press);
        // The page left it unhandled. The web view handed it back marked to pass it on once, so
        // it must see it again, or the mark would swallow the next press.
        if (gtk_window_propagate_key_event(window, event) || acted)
            return GDK_EVENT_STOP;
    } else {
        if (!page_takes_keys(window, router))
            return GDK_EVENT_PROPAGATE;
        router.offers.offer(press);
        if (gtk_window_propagate_key_event(window, event)) {
            if (quits_or_closes(window, event))
                watch_press(window, router, press, event);
            return GDK_EVENT_STOP;
        }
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

void route_keys_to_page_first(GtkWindow* window, WebKitWebView* webview, Clock& clock)
{
    auto* router = new KeyRouter(webview, clock);
    g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key_press), router,
        [](gpointer data, GClosure*) { delete static_cast<KeyRouter*>(data); }, GConnectFlags(0));
}

} // namespace trov::shell::gtk
