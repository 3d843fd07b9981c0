/*
 * Puts back and forward buttons in a window's header bar, and passes the web view's history
 * changes and the page's close request to the shell window's handlers. A click finds its
 * GtkShellWindow by going from the button to its toplevel and taking the web view that is the
 * toplevel's direct child. add_navigation_buttons stores both buttons as object data on the
 * GtkWindow, and set_navigation_buttons_state looks them up there later. The buttons start
 * insensitive, so nothing can be clicked until the host reports a history state.
 */
#include "shell/gtk/gtk_page_requests.h"
#include "shell/gtk/gtk_window.h"

namespace trov::shell::gtk {

namespace {

// Keys for the buttons stored on the GtkWindow; they are set without a destroy notify, so the
// window does not own them through these keys.
constexpr const char* back_key = "trov-back-button";
constexpr const char* forward_key = "trov-forward-button";

// Works only when the toplevel is a bin whose direct child is the web view; in any other layout it
// returns null and the click is dropped.
std::shared_ptr<GtkShellWindow> window_of(GtkWidget* widget)
{
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* child = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? GtkShellWindow::from_webview(WEBKIT_WEB_VIEW(child)) : nullptr;
}

// `back` carries a flag in the pointer: non-null (GINT_TO_POINTER(1)) for the back button, null
// for forward, so the handler gets true for back.
void on_button_clicked(GtkButton* button, gpointer back)
{
    auto window = window_of(GTK_WIDGET(button));
    auto handler = window ? window->handlers().navigation_button : nullptr;
    if (handler)
        handler(back != nullptr);
}

// The label serves as tooltip and accessible name because the button shows only an icon; clicking
// does not move keyboard focus.
GtkWidget* make_button(const char* icon, const std::string& label, bool back)
{
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, label.c_str());
    atk_object_set_name(gtk_widget_get_accessible(button), label.c_str());
    gtk_widget_set_sensitive(button, FALSE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_focus_on_click(button, FALSE);
    g_signal_connect(button, "clicked", G_CALLBACK(on_button_clicked), back ? GINT_TO_POINTER(1) : nullptr);
    return button;
}

// Asks the engine for both flags at the time of the call, rather than working them out from the
// signal's arguments.
void report_history(WebKitWebView* webview)
{
    auto window = GtkShellWindow::from_webview(webview);
    auto handler = window ? window->handlers().history_changed : nullptr;
    if (handler)
        handler({bool(webkit_web_view_can_go_back(webview)), bool(webkit_web_view_can_go_forward(webview))});
}

// The web view comes as user data; g_signal_connect_object ties the connection to it, so the
// handler is not called after the view is finalized.
void on_list_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer webview)
{
    report_history(WEBKIT_WEB_VIEW(webview));
}

// Of the load events, only the commit reports; this adds to the back-forward list's own change
// signal.
void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        report_history(webview);
}

// Fires when the page itself asks to close; with no close_requested handler the request is
// ignored.
void on_close(WebKitWebView* webview, gpointer)
{
    auto window = GtkShellWindow::from_webview(webview);
    auto handler = window ? window->handlers().close_requested : nullptr;
    if (handler)
        handler();
}

} // namespace

void add_navigation_buttons(GtkWindow* window, const NavigationButtons& labels)
{
    // Uses an existing header bar if there is one. Otherwise it makes one with a close button and
    // the window's current title, or an empty title when none is set.
    GtkWidget* bar = gtk_window_get_titlebar(window);
    if (!bar || !GTK_IS_HEADER_BAR(bar)) {
        bar = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
        const char* title = gtk_window_get_title(window);
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title ? title : "");
        gtk_widget_show(bar);
        gtk_window_set_titlebar(window, bar);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The "linked" style class draws the two buttons as one joined group.
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "linked");
    GtkWidget* back = make_button("go-previous-symbolic", labels.back_label, true);
    GtkWidget* forward = make_button("go-next-symbolic", labels.forward_label, false);
    gtk_container_add(GTK_CONTAINER(box), back);
    gtk_container_add(GTK_CONTAINER(box), forward);
    gtk_widget_show_all(box);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), box);
    g_object_set_data(G_OBJECT(window), back_key, back);
    g_object_set_data(G_OBJECT(window), forward_key, forward);
}

// Call once per web view; each call connects all three handlers again.
void connect_history(WebKitWebView* webview)
{
    g_signal_connect_object(webkit_web_view_get_back_forward_list(webview), "changed", G_CALLBACK(on_list_changed), webview, GConnectFlags(0));
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(webview, "close", G_CALLBACK(on_close), nullptr);
}

Result<HistoryState> GtkShellWindow::history_state() const
{
    // The web view is gone, so this returns the same error as gone().
    if (!m_webview)
        return gone().error();
    return HistoryState{bool(webkit_web_view_can_go_back(m_webview)), bool(webkit_web_view_can_go_forward(m_webview))};
}

Status GtkShellWindow::set_navigation_buttons_state(HistoryState state)
{
    if (!m_window)
        return gone();
    auto* back = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m_window), back_key));
    auto* forward = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m_window), forward_key));
    // Reached when add_navigation_buttons never ran for this window.
    if (!back || !forward)
        return make_error("the window `" + label() + "` has no navigation buttons", ErrorKind::NotFound);
    gtk_widget_set_sensitive(back, state.can_go_back);
    gtk_widget_set_sensitive(forward, state.can_go_forward);
    return {};
}

} // namespace trov::shell::gtk
