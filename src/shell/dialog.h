#pragma once

// Dialogs that the shell puts in front of the user: a title, a plain-text message, buttons, and
// optionally text entries and a list of choices. Showing never waits for the user and never runs
// a nested event loop: the answer arrives later through a callback.
//
// The promises every backend keeps:
// - The callback runs exactly once, on the main thread, and never inside `Dialogs::show` or
//   `DialogHandle::close`: a pressed button answers from the toolkit's own event, every other
//   ending is delivered on a later turn of the event loop.
// - A dialog that ends without a button press answers as dismissed (no button): when the caller
//   closes it through its handle, when its window closes, when the user closes it by the window
//   frame or Escape and it has no cancel button.
// - A dialog with a parent window is modal for that window's page only: the page takes no input
//   while the dialog is open, but the window's own controls, the menu and the application's
//   keys (Quit, Close Window) keep working, also from inside the dialog, and the application's
//   other windows stay usable. Nothing a page asks can keep the user from closing its window or
//   quitting.
// - A close request of its window ends a dialog as dismissed before the window closes or hides,
//   and so does the application's quit.
// - A dialog follows its parent's visibility: it shows only while its window is shown, above
//   it, so a dialog asked for while its window is hidden waits until the window comes back.
//   Showing the window for the dialog instead would let a page bring back a window that the user
//   put away, and a page asking again and again would keep it there.
// - Every text is shown as plain text, never as markup or a format string. Titles, messages and
//   choices are made valid UTF-8 and cut to a readable size before the backend sees them; the
//   initial texts of entries are only made valid, never cut, since they come back as answers.
//
// Examples. An alert: one button, it is both the default and the cancel button. A sign-in:
// entries {"Username:"} and {"Password:", password}, buttons "Sign In" (default) and "Cancel"
// (cancel). An account picker: choices with the first selected, buttons "Continue" (default)
// and "Cancel" (cancel).

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::shell {

class Window;

struct DialogEntry {
    // Shown before the entry; empty for none.
    std::string label;
    // The entry's text when the dialog opens; the first entry has the focus with its text
    // selected, so typing replaces it.
    std::string text;
    // The entry hides what is typed.
    bool password = false;
};

struct DialogSpec {
    // The headline.
    std::string title;
    // Plain text below the headline; may be empty.
    std::string message;
    // The buttons, the affirmative one (OK, Sign In) first; at least one. Desktops place them
    // in their own order: GNOME puts the first at the right end and the others to its left.
    std::vector<std::string> buttons;
    // The button that Enter presses, also from an entry or a choice.
    std::optional<size_t> default_button;
    // The button that Escape and the dialog's own close control press. Without one they
    // dismiss the dialog.
    std::optional<size_t> cancel_button;
    std::vector<DialogEntry> entries;
    // A list of which exactly one is selected; empty for none.
    std::vector<std::string> choices;
    size_t selected_choice = 0;
};

struct DialogAnswer {
    // The button pressed; none when the dialog was dismissed.
    std::optional<size_t> button;
    // With a button: the text of every entry, in order. Dismissed: empty.
    std::vector<std::string> entries;
    // With a button and choices: the one selected.
    std::optional<size_t> choice;

    bool dismissed() const { return !button.has_value(); }
};

using DialogCallback = std::function<void(DialogAnswer)>;

// An open dialog. Dropping the handle leaves the dialog open; the backend keeps the handle alive
// while the dialog is open, so a weak reference to it is enough to close it later.
class DialogHandle {
public:
    virtual ~DialogHandle() = default;
    // Closes the dialog if it is still open; it then answers as dismissed, on a later turn of
    // the event loop. Calls after the dialog ended do nothing.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
};

// Longest texts shown; longer ones are cut and end in "…".
inline constexpr size_t dialog_title_limit = 300;
inline constexpr size_t dialog_message_limit = 1500;
inline constexpr size_t dialog_message_line_limit = 40;
inline constexpr size_t dialog_choice_limit = 200;

// Text as a dialog shows it: valid UTF-8 (invalid sequences become U+FFFD), without control
// characters other than line feeds and tabs, at most `max_chars` characters and `max_lines`
// lines; cut text ends in "…".
std::string readable_text(std::string_view text, size_t max_chars, size_t max_lines = 1);

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a dialog attached to `parent`, or on its own without one. Refuses a spec without
    // buttons or whose default button, cancel button or selected choice is out of range, and a
    // parent window that is closed; the callback then never runs. Main thread only.
    Result<std::shared_ptr<DialogHandle>> show(Window* parent, DialogSpec spec, DialogCallback on_answer);

    // Ends the open dialogs of `window` as dismissed: its close was asked for. Main thread only.
    virtual void end_dialogs_of(const Window& window) = 0;
    // Ends every open dialog as dismissed: the application quits. Main thread only.
    virtual void end_all_dialogs() = 0;

protected:
    // Receives a checked spec whose texts are already made readable.
    virtual Result<std::shared_ptr<DialogHandle>> show_checked(Window* parent, const DialogSpec& spec, DialogCallback on_answer) = 0;
};

} // namespace trov::shell
