#pragma once

// The engine's requests of a web view, handed to its window's handlers (shell/window.h): script
// dialogs, HTTP authentication and certificate errors, the page's own close, history changes;
// and the title-bar buttons that step the history. Each concern has its own file.

#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

// gtk_script_dialogs.cpp
void connect_script_dialogs(WebKitWebView*);
// The page cannot leave while it waits on a dialog: a load the shell starts ends the page's open
// dialogs first, as dismissed.
void end_script_dialogs(WebKitWebView*);
// gtk_authentication.cpp
void connect_authentication(WebKitWebView*);
// gtk_navigation_buttons.cpp: history changes and the page's close request.
void connect_history(WebKitWebView*);
// Back and forward buttons at the start of the window's header bar, made for them when the
// window has none yet. Call before the window is shown.
void add_navigation_buttons(GtkWindow*, const NavigationButtons&);

} // namespace trov::shell::gtk
