#pragma once

// Key presses as the display delivers them, put into GDK's queue for one window of the shell, so
// that they take the whole road of a real key: the window, its accelerators, the web view and the
// page, where they arrive as trusted events. Unlike keys typed on the X server, they reach this
// window whichever window has the display's focus, so tests that run at the same time never meet.

#include "shell/gtk/gtk_window.h"

#include <functional>
#include <string>

namespace trov::engine {

class PageKeyboard {
public:
    explicit PageKeyboard(shell::gtk::GtkShellWindow& window)
        : m_window(window)
    {
    }

    // Whether key presses of the window go to its web view.
    bool page_has_focus() const;
    // Presses and releases the key with these modifiers held.
    void press(guint keyval, GdkModifierType modifiers);
    // Returns once every key pressed before has been answered by the page and the window: a key
    // press that only the menu takes (Control+M, which minimizes) must come through first.
    void settle();
    // Presses the key, waits until `acted` holds, lets every answer to the press come in and
    // answers whether `acted` still holds: a key that acts twice goes past what it should do.
    bool acts_once(guint keyval, GdkModifierType modifiers, const std::function<bool()>& acted);

private:
    void put(guint keyval, GdkModifierType modifiers, bool down);

    shell::gtk::GtkShellWindow& m_window;
};

// Puts `event` into GDK's queue as coming from `device` (and frees it), so that GDK delivers it as
// one the display sent.
void put_event(GdkEvent* event, GdkDevice* device);

// The clipboard's text, read the way the web view reads it.
std::string clipboard_text(GtkClipboard*);

// Puts HTML and its plain text on the clipboard, as a page copied in a browser would.
void set_rich_clipboard(const std::string& html, const std::string& text);

// Moves this test process to an X display of its own (a fresh Xvfb), before anything opens a
// display, so that its clipboard and the focus of its windows meet no other test that runs at the
// same time. The display lasts as long as the process; `screen` (Xvfb's width x height x depth)
// counts at the first call only. Answers whether it started.
bool use_private_display(const std::string& screen = "1280x800x24");

} // namespace trov::engine
