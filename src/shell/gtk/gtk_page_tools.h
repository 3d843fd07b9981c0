#pragma once

// Tools a page may ask for: the print dialog and the web inspector.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

// Opens the print dialog for the page and returns at once; the user's choice there starts the
// printing. The dialog is modal to the window but runs no loop of its own.
void show_print_dialog(GtkWindow* parent, WebKitWebView*);

// Shows the page's web inspector, or closes it when it is open.
void toggle_web_inspector(WebKitWebView*);

} // namespace trov::shell::gtk
