/*
 * Opens a print dialog and toggles a page's web inspector. The dialog's response closure holds a
 * reference on the web view until the dialog is destroyed. On OK, the dialog's settings, page
 * setup and selected printer go into a WebKitPrintOperation, which releases itself when it emits
 * "finished".
 */
#include "shell/gtk/gtk_page_tools.h"

#include <gtk/gtkunixprint.h>

namespace trov::shell::gtk {

namespace {

// What the print dialog's own job can do; the engine lays the pages out.
constexpr auto print_capabilities = GtkPrintCapabilities(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES
    | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF
    | GTK_PRINT_CAPABILITY_GENERATE_PS | GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT);

// Any response other than OK, such as cancel or closing the window, only destroys the dialog.
void on_print_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* webview = WEBKIT_WEB_VIEW(data);
    if (response == GTK_RESPONSE_OK) {
        auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
        // A reference owned here, released once the operation has been given the settings.
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser))
            gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
        WebKitPrintOperation* operation = webkit_print_operation_new(webview);
        webkit_print_operation_set_print_settings(operation, settings);
        webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(chooser));
        // The operation lives until the engine has printed, or failed to.
        g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
        webkit_print_operation_print(operation);
        g_object_unref(settings);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace

void show_print_dialog(GtkWindow* parent, WebKitWebView* webview)
{
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // Listing these capabilities makes the dialog offer those options, even though the printing is
    // done by the engine, not a GtkPrintOperation.
    gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog), print_capabilities);
    // The reference keeps the web view alive until the response. It is dropped when the closure is
    // freed as the dialog is destroyed.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_print_response), g_object_ref(webview),
        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

void toggle_web_inspector(WebKitWebView* webview)
{
    // The inspector needs the developer extras, which stay off until a page asks for it.
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    if (!webkit_settings_get_enable_developer_extras(settings))
        webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
    // The inspector has a web view only while it is shown, so this tells open from closed.
    if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
}

} // namespace trov::shell::gtk
