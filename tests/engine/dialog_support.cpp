/*
 * Finds the shell's GTK dialogs among the toplevel windows and reads or answers them as a user
 * would. A recursive walk collects the widgets of one type. The content helpers drop any that lie
 * inside the button area and sort the rest by where they are drawn, top to bottom and then left to
 * right, so they depend on the dialog being laid out, which wait_for_dialog waits for. Pressing a
 * button or sending a key tags the dialog, and wait_for_dialog skips tagged dialogs, so it waits
 * for the next dialog instead of returning the one just answered.
 */
#include "dialog_support.h"

#include "engine_support.h"

#include <algorithm>

namespace trov::engine {

namespace {

// Depth first, with each widget before its children, so an ancestor always comes before its
// descendants; the list of children is freed after the walk.
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        found.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item; item = item->next)
            collect(GTK_WIDGET(item->data), type, found);
        g_list_free(children);
    }
}

// Widgets of this type above the buttons, in reading order: containers list their children in
// an order of their own (a grid, last first), so the widgets are sorted by where they are shown.
std::vector<GtkWidget*> content_widgets(GtkDialog* dialog, GType type)
{
    std::vector<GtkWidget*> found;
    collect(gtk_dialog_get_content_area(dialog), type, found);
    // The button area is taken as the parent of the button answering response 0; when `buttons` is
    // null, nothing is removed.
    GtkWidget* buttons = gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, 0));
    std::erase_if(found, [&](GtkWidget* widget) { return buttons && gtk_widget_is_ancestor(widget, buttons); });
    auto place = [&](GtkWidget* widget) {
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(widget, GTK_WIDGET(dialog), 0, 0, &x, &y);
        // Rows are compared before columns: a label at y 10, x 40 comes before one at y 200, x 5.
        return std::pair(y, x);
    };
    // The stable sort keeps the walk's order for widgets at the same spot, such as a container and
    // its first child sharing one origin.
    std::stable_sort(found.begin(), found.end(), [&](GtkWidget* a, GtkWidget* b) { return place(a) < place(b); });
    return found;
}

// Set on a dialog once the test has answered it: the next dialog may take its place in memory.
constexpr const char* passed_key = "trov-test-passed";

GtkDialog* find_open_dialog(GtkWindow* parent, bool skip_passed)
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkDialog* found = nullptr;
    // The loop stops at the first match, so when several dialogs qualify, the earliest in GTK's
    // list of toplevels wins.
    for (GList* item = toplevels; item && !found; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))
            && (!parent || gtk_window_get_transient_for(GTK_WINDOW(item->data)) == parent)
            && !(skip_passed && g_object_get_data(G_OBJECT(item->data), passed_key)))
            found = GTK_DIALOG(item->data);
    }
    g_list_free(toplevels);
    return found;
}

} // namespace

GtkWindow* toplevel_of(const std::shared_ptr<shell::gtk::GtkShellWindow>& window)
{
    return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->webview())));
}

GtkDialog* find_dialog(GtkWindow* parent)
{
    return find_open_dialog(parent, false);
}

GtkDialog* wait_for_dialog(GtkWindow* parent)
{
    GtkDialog* dialog = nullptr;
    // Shown and laid out, so that its widgets can be read in the order the user sees them.
    wait_until([&] { return (dialog = find_open_dialog(parent, true)) != nullptr && gtk_widget_get_mapped(GTK_WIDGET(dialog)); });
    return dialog;
}

std::vector<std::string> dialog_texts(GtkDialog* dialog)
{
    std::vector<std::string> texts;
    for (GtkWidget* label : content_widgets(dialog, GTK_TYPE_LABEL)) {
        // Labels inside the list of choices are choices, not texts of the dialog.
        if (!gtk_widget_get_ancestor(label, GTK_TYPE_LIST_BOX))
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    }
    return texts;
}

bool dialog_uses_markup(GtkDialog* dialog)
{
    for (GtkWidget* label : content_widgets(dialog, GTK_TYPE_LABEL)) {
        if (gtk_label_get_use_markup(GTK_LABEL(label)) || gtk_label_get_use_underline(GTK_LABEL(label)))
            return true;
    }
    return false;
}

std::vector<GtkEntry*> dialog_entries(GtkDialog* dialog)
{
    std::vector<GtkEntry*> entries;
    for (GtkWidget* entry : content_widgets(dialog, GTK_TYPE_ENTRY))
        entries.push_back(GTK_ENTRY(entry));
    return entries;
}

GtkListBox* dialog_choices(GtkDialog* dialog)
{
    auto lists = content_widgets(dialog, GTK_TYPE_LIST_BOX);
    // The first list in reading order, which is the topmost one.
    return lists.empty() ? nullptr : GTK_LIST_BOX(lists.front());
}

namespace {

std::vector<GtkWidget*> buttons_of(GtkDialog* dialog)
{
    std::vector<GtkWidget*> buttons;
    // The same lookup as in content_widgets; when there is no area, the result is empty.
    GtkWidget* area = gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, 0));
    if (area)
        collect(area, GTK_TYPE_BUTTON, buttons);
    // Left to right as shown: a button box lays its children out in an order of its own.
    auto x_of = [&](GtkWidget* button) {
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), 0, 0, &x, &y);
        return x;
    };
    std::stable_sort(buttons.begin(), buttons.end(), [&](GtkWidget* a, GtkWidget* b) { return x_of(a) < x_of(b); });
    return buttons;
}

} // namespace

std::vector<std::string> dialog_buttons(GtkDialog* dialog)
{
    std::vector<std::string> labels;
    for (GtkWidget* button : buttons_of(dialog)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(button));
        // A button without a text label is listed as an empty string, so the positions still match
        // buttons_of.
        labels.emplace_back(label ? label : "");
    }
    return labels;
}

bool page_blocked(const std::shared_ptr<shell::gtk::GtkShellWindow>& window)
{
    return !gtk_widget_is_sensitive(GTK_WIDGET(window->webview()));
}

bool press_dialog_button(GtkDialog* dialog, const std::string& label)
{
    for (GtkWidget* button : buttons_of(dialog)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(button));
        if (text && label == text) {
            // The tag is set before the click because the click may answer and end the dialog at
            // once.
            g_object_set_data(G_OBJECT(dialog), passed_key, GINT_TO_POINTER(1));
            gtk_button_clicked(GTK_BUTTON(button));
            return true;
        }
    }
    return false;
}

void send_key(GtkDialog* dialog, guint keyval)
{
    // The tag is set first for the same reason: the key press may end the dialog.
    g_object_set_data(G_OBJECT(dialog), passed_key, GINT_TO_POINTER(1));
    GtkWidget* widget = GTK_WIDGET(dialog);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event holds its own reference to the window, which gdk_event_free gives back.
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        // The hardware keycode comes from the first keymap entry for the keyval, or is 0 when the
        // keymap has none.
        event->key.hardware_keycode = count > 0 ? guint16(keys[0].keycode) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // The event is handled at once, without the main loop having to run.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

GtkWidget* button_with_tooltip(GtkWidget* widget, const std::string& tooltip)
{
    if (GTK_IS_BUTTON(widget)) {
        char* text = gtk_widget_get_tooltip_text(widget);
        // A button without a tool tip gives null, which never matches.
        bool match = text && tooltip == text;
        g_free(text);
        if (match)
            return widget;
    }
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        // The search goes depth first and stops at the first match; a widget that is not a button
        // is still searched inside.
        for (GList* item = children; item && !found; item = item->next)
            found = button_with_tooltip(GTK_WIDGET(item->data), tooltip);
        g_list_free(children);
    }
    return found;
}

} // namespace trov::engine
