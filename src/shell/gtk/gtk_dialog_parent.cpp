#include "shell/gtk/gtk_dialog_parent.h"

namespace trov::shell::gtk {

namespace {

constexpr const char* parent_key = "trov-dialog-parent";

} // namespace

DialogParent::DialogParent(GtkWindow* parent)
    : m_parent(parent)
{
}

DialogParent& DialogParent::of(GtkWindow* parent)
{
    auto* found = static_cast<DialogParent*>(g_object_get_data(G_OBJECT(parent), parent_key));
    if (found)
        return *found;
    auto* made = new DialogParent(parent);
    // Freed with the window, after its dialogs: they are destroyed with it.
    g_object_set_data_full(G_OBJECT(parent), parent_key, made, [](gpointer data) {
        auto* self = static_cast<DialogParent*>(data);
        g_list_free(self->m_dialogs);
        delete self;
    });
    // After the window's own handler, so that the window is mapped before its dialogs are and
    // they stand above it, even without a window manager to keep them there.
    g_signal_connect_after(parent, "show", G_CALLBACK(on_parent_show), made);
    g_signal_connect(parent, "hide", G_CALLBACK(on_parent_hide), made);
    return *made;
}

void DialogParent::add(GtkWindow* dialog)
{
    if (!m_dialogs)
        block_page();
    m_dialogs = g_list_append(m_dialogs, dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), this);
    if (gtk_widget_get_visible(GTK_WIDGET(m_parent)))
        gtk_window_present(dialog);
}

void DialogParent::on_parent_show(GtkWidget*, gpointer data)
{
    auto* self = static_cast<DialogParent*>(data);
    for (GList* item = self->m_dialogs; item; item = item->next)
        gtk_window_present(GTK_WINDOW(item->data));
}

void DialogParent::on_parent_hide(GtkWidget*, gpointer data)
{
    auto* self = static_cast<DialogParent*>(data);
    for (GList* item = self->m_dialogs; item; item = item->next)
        gtk_widget_hide(GTK_WIDGET(item->data));
}

void DialogParent::on_dialog_destroy(GtkWidget* dialog, gpointer data)
{
    auto* self = static_cast<DialogParent*>(data);
    if (!g_list_find(self->m_dialogs, dialog))
        return;
    self->m_dialogs = g_list_remove(self->m_dialogs, dialog);
    if (!self->m_dialogs)
        self->release_page();
}

void DialogParent::block_page()
{
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(m_parent));
    if (!page)
        return;
    m_page_had_focus = gtk_window_get_focus(m_parent) == page;
    // An insensitive web view gets no pointer or key events; the window's title bar, its close
    // button and the menu are not part of it.
    gtk_widget_set_sensitive(page, FALSE);
}

void DialogParent::release_page()
{
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(m_parent));
    if (!page || gtk_widget_in_destruction(page))
        return;
    gtk_widget_set_sensitive(page, TRUE);
    // A window first shown while its page took no input has given the focus to nothing: the page
    // takes it as the window's first focus would have.
    if (m_page_had_focus || !gtk_window_get_focus(m_parent))
        gtk_widget_grab_focus(page);
    m_page_had_focus = false;
}

} // namespace trov::shell::gtk
