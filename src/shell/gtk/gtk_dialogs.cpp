#include "shell/gtk/gtk_dialogs.h"

#include "shell/gtk/gtk_dialog_parent.h"
#include "shell/gtk/gtk_window.h"

#include <algorithm>

#include <gtk/gtk.h>

namespace trov::shell::gtk {

namespace {

class GtkDialogHandle;
using SharedHandle = std::shared_ptr<GtkDialogHandle>;

// One open dialog. The widget keeps the handle alive through its signal connections, the
// caller through the handle it got; whichever goes last frees it.
class GtkDialogHandle final : public DialogHandle, public std::enable_shared_from_this<GtkDialogHandle> {
public:
    GtkDialogHandle(MainThread& main_thread, const DialogSpec& spec, DialogCallback callback)
        : m_main_thread(main_thread)
        , m_cancel_button(spec.cancel_button)
        , m_default_button(spec.default_button)
        , m_callback(std::move(callback))
    {
    }

    void close() override
    {
        if (m_dialog)
            gtk_widget_destroy(m_dialog);
    }
    bool is_open() const override { return m_dialog != nullptr; }

    void build(GtkWindow* parent, const DialogSpec&);

private:
    template<typename Handler>
    void connect(gpointer instance, const char* signal, Handler handler)
    {
        g_signal_connect_data(instance, signal, G_CALLBACK(handler), new SharedHandle(shared_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<SharedHandle*>(data); }, GConnectFlags(0));
    }
    static GtkDialogHandle& from(gpointer data) { return **static_cast<SharedHandle*>(data); }

    static void on_response(GtkDialog*, int response, gpointer data);
    static void on_row_activated(GtkListBox*, GtkListBoxRow*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    void press(size_t button);
    void finish(DialogAnswer answer);

    MainThread& m_main_thread;
    std::optional<size_t> m_cancel_button;
    std::optional<size_t> m_default_button;
    DialogCallback m_callback;
    GtkWidget* m_dialog = nullptr;
    std::vector<GtkEntry*> m_entries;
    GtkListBox* m_choices = nullptr;
};

// The height of the work area of the screen the dialog shows on, in pixels; 0 when unknown.
int screen_height(GtkWindow* parent)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return 0;
    GdkWindow* near = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor* monitor = near ? gdk_display_get_monitor_at_window(display, near) : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area.height;
}

// The window manager keeps a modal dialog above its parent and gives it the focus; GTK would tell
// it so only together with a grab of the input (see gtk_dialog_parent.h).
void on_realize_modal_hint(GtkWidget* dialog, gpointer)
{
    gdk_window_set_modal_hint(gtk_widget_get_window(dialog), TRUE);
}

GtkWidget* plain_label(const std::string& text, int max_width_chars)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Long words (addresses, tokens) must wrap too, or the dialog grows past the screen.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), max_width_chars);
    return label;
}

// A choice on one line: a list whose rows wrapped would be measured for lines that do not
// wrap and show fewer rows than it has. The longest choices are shortened in the middle, which
// keeps the end that tells similar ones apart (a date after a name).
GtkWidget* choice_label(const std::string& text)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 100);
    return label;
}

void GtkDialogHandle::build(GtkWindow* parent, const DialogSpec& spec)
{
    GtkWidget* dialog = gtk_dialog_new();
    m_dialog = dialog;
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    g_signal_connect_after(dialog, "realize", G_CALLBACK(on_realize_modal_hint), nullptr);
    // Inside the dialog the application's accelerators act as in its window: Quit, and Close
    // Window for the dialog's window, work whatever the page asks.
    GtkApplication* application = parent ? gtk_window_get_application(parent) : nullptr;
    if (!application && GTK_IS_APPLICATION(g_application_get_default()))
        application = GTK_APPLICATION(g_application_get_default());
    if (application)
        gtk_window_set_application(window, application);
    // The dialog joins its parent's group, which holds only that window, so its modality
    // reaches no other window of the application.
    GtkWindowGroup* group = nullptr;
    if (parent && !gtk_window_has_group(parent)) {
        group = gtk_window_group_new();
        gtk_window_group_add_window(group, parent);
        g_object_unref(group);
    }
    if (parent) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_destroy_with_parent(window, TRUE);
        gtk_window_group_add_window(gtk_window_get_group(parent), window);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        group = gtk_window_group_new();
        gtk_window_group_add_window(group, window);
        g_object_unref(group);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 14);
    gtk_box_set_spacing(GTK_BOX(content), 10);

    if (!spec.title.empty()) {
        GtkWidget* headline = plain_label(spec.title, 50);
        PangoAttrList* bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(headline), bold);
        pango_attr_list_unref(bold);
        gtk_box_pack_start(GTK_BOX(content), headline, FALSE, FALSE, 0);
    }
    if (!spec.message.empty()) {
        // A long message scrolls inside the dialog: the dialog, and its buttons, stay on a small
        // screen. What the rest of the dialog needs is kept free: the window's title bar, the
        // headline, the entries, the choices and the buttons.
        int reserved = 220 + 44 * int(spec.entries.size()) + (spec.choices.empty() ? 0 : 256);
        int screen = screen_height(parent);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        if (screen > 0)
            gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), std::max(96, screen - reserved));
        gtk_container_add(GTK_CONTAINER(scroller), plain_label(spec.message, 60));
        gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);
    }

    if (!spec.entries.empty()) {
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
        int row = 0;
        for (const auto& item : spec.entries) {
            GtkWidget* entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(entry), item.text.c_str());
            gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
            gtk_widget_set_hexpand(entry, TRUE);
            gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
            if (item.password) {
                gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
                gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
            }
            if (!item.label.empty()) {
                GtkWidget* label = gtk_label_new(nullptr);
                gtk_label_set_text(GTK_LABEL(label), item.label.c_str());
                gtk_label_set_xalign(GTK_LABEL(label), 1);
                gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
                gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
            }
            gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
            m_entries.push_back(GTK_ENTRY(entry));
            ++row;
        }
        gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
    }

    if (!spec.choices.empty()) {
        GtkWidget* list = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
        for (const auto& choice : spec.choices) {
            GtkWidget* label = choice_label(choice);
            gtk_widget_set_margin_start(label, 8);
            gtk_widget_set_margin_end(label, 8);
            gtk_widget_set_margin_top(label, 6);
            gtk_widget_set_margin_bottom(label, 6);
            gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
        }
        m_choices = GTK_LIST_BOX(list);
        gtk_list_box_select_row(m_choices, gtk_list_box_get_row_at_index(m_choices, int(spec.selected_choice)));
        connect(list, "row-activated", on_row_activated);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        // As wide as the longest choice and as high as all of them, up to a height where the
        // list scrolls instead.
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 240);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scroller), list);
        gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);
    }

    GtkWidget* default_button = nullptr;
    // GNOME places the affirmative button, the first of the spec, at the right end, and the
    // others to its left: added last, it is shown last.
    for (size_t i = spec.buttons.size(); i-- > 0;) {
        // Labels are plain: an underscore is shown, not taken as a mnemonic.
        GtkWidget* button = gtk_button_new_with_label(spec.buttons[i].c_str());
        gtk_widget_set_can_default(button, TRUE);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, int(i));
        if (spec.default_button == i)
            default_button = button;
    }
    if (default_button) {
        gtk_style_context_add_class(gtk_widget_get_style_context(default_button), "suggested-action");
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), int(*spec.default_button));
        gtk_widget_grab_default(default_button);
    }

    connect(dialog, "response", on_response);
    connect(dialog, "destroy", on_destroy);
    gtk_widget_show_all(content);

    if (!m_entries.empty()) {
        gtk_widget_grab_focus(GTK_WIDGET(m_entries.front()));
        gtk_editable_select_region(GTK_EDITABLE(m_entries.front()), 0, -1);
    } else if (m_choices) {
        gtk_widget_grab_focus(GTK_WIDGET(gtk_list_box_get_selected_row(m_choices)));
    } else if (default_button) {
        gtk_widget_grab_focus(default_button);
    }
    if (parent)
        DialogParent::of(parent).add(window);
    else
        gtk_window_present(window);
}

void GtkDialogHandle::on_response(GtkDialog*, int response, gpointer data)
{
    GtkDialogHandle& self = from(data);
    if (response >= 0)
        self.press(size_t(response));
    else if (self.m_cancel_button)
        self.press(*self.m_cancel_button);
    // Without a cancel button, Escape and the frame's close dismiss the dialog: the destruction
    // below answers for it.
    self.close();
}

void GtkDialogHandle::on_row_activated(GtkListBox*, GtkListBoxRow*, gpointer data)
{
    GtkDialogHandle& self = from(data);
    if (self.m_default_button && self.m_dialog)
        gtk_dialog_response(GTK_DIALOG(self.m_dialog), int(*self.m_default_button));
}

void GtkDialogHandle::on_destroy(GtkWidget*, gpointer data)
{
    GtkDialogHandle& self = from(data);
    self.m_dialog = nullptr;
    self.m_entries.clear();
    self.m_choices = nullptr;
    if (!self.m_callback)
        return;
    // The dialog went without an answer: closed by its handle, with its window, or by Escape.
    // The answer comes on a later turn, never inside the call that closed it.
    self.m_main_thread.post([callback = std::move(self.m_callback)] { callback(DialogAnswer {}); });
    self.m_callback = nullptr;
}

void GtkDialogHandle::press(size_t button)
{
    if (!m_callback || !m_dialog)
        return;
    DialogAnswer answer;
    answer.button = button;
    for (GtkEntry* entry : m_entries)
        answer.entries.emplace_back(gtk_entry_get_text(entry));
    if (m_choices) {
        if (GtkListBoxRow* row = gtk_list_box_get_selected_row(m_choices))
            answer.choice = size_t(gtk_list_box_row_get_index(row));
    }
    finish(std::move(answer));
}

void GtkDialogHandle::finish(DialogAnswer answer)
{
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    callback(std::move(answer));
}

} // namespace

Result<std::shared_ptr<DialogHandle>> GtkDialogs::show_checked(Window* parent, const DialogSpec& spec, DialogCallback on_answer)
{
    GtkWindow* parent_window = nullptr;
    if (parent) {
        auto* window = dynamic_cast<GtkShellWindow*>(parent);
        if (!window || !window->webview())
            return make_error("the window of the dialog is not a window of this desktop", ErrorKind::NotFound);
        parent_window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->webview())));
    }
    auto handle = std::make_shared<GtkDialogHandle>(m_main_thread, spec, std::move(on_answer));
    handle->build(parent_window, spec);
    std::erase_if(m_open, [](const Open& open) { return open.handle.expired(); });
    m_open.push_back({parent, handle});
    return std::shared_ptr<DialogHandle>(handle);
}

void GtkDialogs::end_where(const Window* parent, bool all)
{
    // Taken first: closing runs GTK's handlers, which must not meet the list half changed.
    std::vector<Open> taken = std::move(m_open);
    m_open.clear();
    for (auto& open : taken) {
        auto handle = open.handle.lock();
        if (!handle)
            continue;
        if (all || open.parent == parent)
            handle->close();
        else
            m_open.push_back(std::move(open));
    }
}

void GtkDialogs::end_dialogs_of(const Window& window)
{
    end_where(&window, false);
}

void GtkDialogs::end_all_dialogs()
{
    end_where(nullptr, true);
}

} // namespace trov::shell::gtk
