#pragma once

// The mouse over a window of the shell, in two ways: presses and moves of the display's own
// pointer (XTest), which take the whole road of a real mouse including pointer grabs; and clicks
// put into GDK's queue for the web view, with times of the test's own, so that a double click
// stays one whatever the load of the machine.

#include "shell/gtk/gtk_window.h"

// Xlib's display, without Xlib's macros.
struct _XDisplay;

namespace trov::engine {

class PagePointer {
public:
    explicit PagePointer(shell::gtk::GtkShellWindow& window);
    ~PagePointer();
    PagePointer(const PagePointer&) = delete;
    PagePointer& operator=(const PagePointer&) = delete;

    bool ok() const { return m_display != nullptr; }
    // Where the window's top left corner is on the screen.
    GdkPoint window_origin() const;
    // Where page point (x, y) is on the screen now.
    GdkPoint on_screen(int x, int y) const;
    // Moves the display's pointer to this point of the screen, keeping any button held.
    void move_to(GdkPoint screen);
    // Presses or lets go of the display's primary button where the pointer is.
    void primary_button(bool down) { button(1, down); }
    // The same for any button: 1 primary, 2 middle, 3 secondary (the context menu's).
    void button(unsigned number, bool down);
    // Whether this program holds the pointer for itself (as a window drag does), not only for
    // a button held down.
    bool pointer_grabbed() const;
    // Two clicks of the primary button at this point of the page, as quick as a double click.
    void double_click(int x, int y);

private:
    void put_button(GdkEventType type, int x, int y, guint32 time);

    shell::gtk::GtkShellWindow& m_window;
    ::_XDisplay* m_display;
};

} // namespace trov::engine
