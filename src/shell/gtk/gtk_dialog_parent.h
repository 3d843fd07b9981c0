#pragma once

// What a window of the shell does while dialogs are open over it: its page takes no input, but
// the window's own controls (the title bar, its close button, the menu) keep working; and the
// dialogs follow its visibility: they show only while it is shown, mapped after it so that they
// stand above it, and they hide with it.
//
// GTK's own modality would grab every input of the window's group for the dialog: the window
// manager's close, the header bar and the menu bar would then do nothing while a page keeps
// asking, and a page that asks again as soon as it is answered would hold the window for good.

#include <gtk/gtk.h>

namespace trov::shell::gtk {

class DialogParent {
public:
    // The record kept on `parent`, made on first use; it goes with the window.
    static DialogParent& of(GtkWindow* parent);

    // A dialog opens over the window: it shows now when the window is shown, else when the
    // window comes back. The page takes no input until the window's last dialog is gone.
    void add(GtkWindow* dialog);

private:
    explicit DialogParent(GtkWindow* parent);

    static void on_parent_show(GtkWidget*, gpointer);
    static void on_parent_hide(GtkWidget*, gpointer);
    static void on_dialog_destroy(GtkWidget*, gpointer);

    void block_page();
    void release_page();

    GtkWindow* m_parent;
    // The dialogs open over the window; each leaves the list as it is destroyed.
    GList* m_dialogs = nullptr;
    // The page had the keyboard focus when the first dialog came: it gets it back after the last.
    bool m_page_had_focus = false;
};

} // namespace trov::shell::gtk
