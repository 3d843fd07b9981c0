#include "shell/gtk/gtk_failed_start.h"

#include <gtk/gtk.h>

namespace trov::shell::gtk {

void show_failed_start_dialog(const std::string& product, const std::string& message)
{
    std::string headline = (product.empty() ? std::string("The program") : product) + " could not start";
    // Both texts as they are: "%s" keeps GTK from reading either as a format or as markup.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    if (!product.empty())
        gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // The dialog is all that runs: the program ends once it is closed.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show(dialog);
    gtk_main();
    gtk_widget_destroy(dialog);
}

} // namespace trov::shell::gtk
