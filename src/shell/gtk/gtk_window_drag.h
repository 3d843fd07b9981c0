#pragma once

// Moving a window with a part of its page: a window without decorations carries a strip at the
// top of its page for this, whose press asks the shell to move the window.
//
// The page's request arrives after the press, often after its release too. A move that the
// window manager starts once the button is up follows the pointer until the next click, and one
// that starts at the press itself takes the pointer from the page, so that a double click never
// reaches it. So the move starts only while the button that pressed is still down, and only once
// the pointer has gone further than the desktop's drag threshold: a click moves nothing, and a
// double click reaches the page whole. It starts from the press itself, with its device, button,
// place on the screen and time, so the point pressed stays under the pointer.

#include "base/result.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

// Follows the presses of `webview`, which fills its window.
void track_window_drags(WebKitWebView* webview);

// The page asks to move the window with the press under way. An error when no press is under
// way: the button is already up.
Status start_window_drag(WebKitWebView* webview);

} // namespace trov::shell::gtk
