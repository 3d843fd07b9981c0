#pragma once

// Finding and answering the shell's dialogs in engine tests, as a user would: reading their
// texts, typing into their entries, choosing, and pressing their buttons or Escape.

#include "shell/gtk/gtk_window.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace trov::engine {

// The GTK window of a window of the shell: the parent of its dialogs.
GtkWindow* toplevel_of(const std::shared_ptr<shell::gtk::GtkShellWindow>&);

// The dialog that is open over `parent` (any dialog when null), or null.
GtkDialog* find_dialog(GtkWindow* parent = nullptr);
// Waits until such a dialog is open and shown, one the test has not answered yet.
GtkDialog* wait_for_dialog(GtkWindow* parent = nullptr);

// The texts of the labels above the buttons (headline, message, entry labels), in order.
std::vector<std::string> dialog_texts(GtkDialog*);
// Whether any label of the dialog reads its text as markup.
bool dialog_uses_markup(GtkDialog*);
std::vector<GtkEntry*> dialog_entries(GtkDialog*);
// The labels of the buttons, left to right as they are shown.
std::vector<std::string> dialog_buttons(GtkDialog*);
GtkListBox* dialog_choices(GtkDialog*);

// Whether the window's page takes no input, as while a dialog is open over it.
bool page_blocked(const std::shared_ptr<shell::gtk::GtkShellWindow>&);

// Clicks the button with this label; false when there is none.
bool press_dialog_button(GtkDialog*, const std::string& label);
// Sends a key press and release to the dialog's window, as the keyboard would.
void send_key(GtkDialog*, guint keyval);

// The first button within `widget` (itself included) whose tool tip reads `tooltip`, or null.
GtkWidget* button_with_tooltip(GtkWidget* widget, const std::string& tooltip);

} // namespace trov::engine
