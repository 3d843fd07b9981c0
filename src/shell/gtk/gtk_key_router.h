#pragma once

// The order in which a window's key presses are handled: the page first, then the application's
// accelerators and the window's own key bindings.
//
// GTK gives a window's accelerators a press before the focused widget, so a menu accelerator
// would act on a key the page never sees, while the page still gets its release. Here a press goes
// to the web view first; WebKit hands a press that the page left unhandled (its default not
// prevented) back to the window, and only then do the accelerators run. So a page can take and
// prevent any key, and a key the page script already acted on is never acted on again by the menu.
// Quit and Close Window are the exception for a page that does not answer: they act anyway
// shortly after (shell/key_watch.h).

#include "shell/clock.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

// Routes the presses of `window` while `webview` has the focus.
void route_keys_to_page_first(GtkWindow* window, WebKitWebView* webview, Clock& clock);

} // namespace trov::shell::gtk
