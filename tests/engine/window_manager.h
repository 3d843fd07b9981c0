#pragma once

// A window manager of the test's own: openbox on the test's own display (use_private_display in
// keyboard.h), started by the test and stopped with it. Under it windows get frames, the focus,
// stacking, moves and the manager's own close, as on a desktop; and the display's own input
// (XTest) reaches them as a user's would.

#include "desktop_support.h"

#include <gtk/gtk.h>

#include <optional>

namespace trov::engine {

class WindowManager {
public:
    // Starts openbox on $DISPLAY and waits until it manages the screen.
    WindowManager();
    bool ok() const { return m_ready; }

private:
    std::optional<ChildProcess> m_process;
    bool m_ready = false;
};

// Asks the window manager to close `window`, as its close button or a task bar does
// (_NET_CLOSE_WINDOW): the manager sends the window its close request.
void close_through_window_manager(GtkWindow* window);

// Presses and lets go of a key on the display (XTest) with these modifiers held: it reaches the
// window that has the display's focus, through the whole road of a real key.
void press_on_display(guint keyval, GdkModifierType modifiers);

// Moves the display's pointer to this point of the screen (XTest), as the user's mouse would.
void move_pointer_to(GdkPoint screen);

// Where `window` stands among the windows of the screen, counted from the bottom: above another
// one when its place is higher. With a window manager a window stands in its frame. -1 when it is
// not on the screen.
int stacking_place(GtkWidget* window);

} // namespace trov::engine
