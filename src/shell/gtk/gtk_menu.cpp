// The application menu bar on GTK.
//
// The bar is a GMenu set on the GTK application, so every GtkApplicationWindow shows it. The
// shell's items activate one action, "app.trov-item", with the item's id as its target; a
// disabled item points at "app.trov-item-disabled", which is never enabled. Accelerators are
// set for the detailed action names, with "CmdOrCtrl" as Control.
//
// Standard items are mapped to what this desktop has:
// - The first submenu, the application's own, carries the application's name as its title, as
//   desktops that show it do; its About item reads "About" and that name.
// - About: the about dialog with the application's name, version and icon.
// - Quit (Ctrl+Q): the application's exit, which saves the window state like every quit.
// - Close Window (Ctrl+W): closes the focused window as its close button would.
// - Full Screen (F11), Minimize (Ctrl+M), Maximize (toggles): on the focused window.
// - Undo, Redo, Cut, Copy, Paste, Select All: WebKit's editing commands on the focused web
//   view. They carry no accelerator here: the web view already handles those keys itself, and
//   taking them in the menu first would keep them from the page's own key handlers.
// - Services, Hide, Hide Others and Show All have no meaning outside macOS and are left out;
//   so is the window list of the "Window" menu, which GTK does not keep.
// Separators become section breaks, which GTK draws only between sections that have items.

#include "shell/gtk/gtk_desktop_parts.h"
#include "shell/gtk/gtk_labels.h"
#include "shell/gtk/gtk_window.h"

#include <webkit2/webkit2.h>

#include <utility>

namespace trov::shell::gtk {

namespace {

constexpr const char* item_action = "trov-item";
constexpr const char* disabled_action = "trov-item-disabled";
constexpr const char* standard_action = "trov-standard";

struct StandardItem {
    const char* id;
    const char* label;
    const char* accelerator;
};

constexpr StandardItem standard_items[] = {
    {"about", "About", nullptr},
    {"quit", "Quit", "<Control>q"},
    {"close_window", "Close Window", "<Control>w"},
    {"undo", "Undo", nullptr},
    {"redo", "Redo", nullptr},
    {"cut", "Cut", nullptr},
    {"copy", "Copy", nullptr},
    {"paste", "Paste", nullptr},
    {"select_all", "Select All", nullptr},
    {"fullscreen", "Full Screen", "F11"},
    {"minimize", "Minimize", "<Control>m"},
    {"maximize", "Maximize", nullptr},
};

const StandardItem* standard_item(const std::string& id)
{
    for (const auto& item : standard_items) {
        if (id == item.id)
            return &item;
    }
    return nullptr;
}

// The window of ours that has the focus, else none. A dialog with the focus stands for the
// window it belongs to.
std::shared_ptr<GtkShellWindow> active_shell_window(GtkApplication* application)
{
    GtkWindow* active = gtk_application_get_active_window(application);
    if (active && GTK_IS_DIALOG(active) && gtk_window_get_transient_for(active))
        active = gtk_window_get_transient_for(active);
    GtkWidget* child = active ? gtk_bin_get_child(GTK_BIN(active)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child))
        return nullptr;
    return GtkShellWindow::from_webview(WEBKIT_WEB_VIEW(child));
}

void append_items(GMenu* menu, const std::vector<MenuItem>& items);

void append_submenu(GMenu* menu, const MenuItem& item)
{
    GMenu* submenu = g_menu_new();
    append_items(submenu, item.items);
    g_menu_append_submenu(menu, plain_label(item.label).c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
}

// An entry that activates `action` with the id as its target.
void append_entry(GMenu* menu, const std::string& label, const char* action, const std::string& id)
{
    GMenuItem* entry = g_menu_item_new(plain_label(label).c_str(), nullptr);
    g_menu_item_set_action_and_target_value(entry, (std::string("app.") + action).c_str(), g_variant_new_string(id.c_str()));
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
}

void append_items(GMenu* menu, const std::vector<MenuItem>& items)
{
    GMenu* section = g_menu_new();
    auto close_section = [&] {
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
    };
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            close_section();
            section = g_menu_new();
            break;
        case MenuItem::Kind::Submenu:
            append_submenu(section, item);
            break;
        case MenuItem::Kind::Action:
            append_entry(section, item.label, item.enabled ? item_action : disabled_action, item.id);
            break;
        case MenuItem::Kind::Standard:
            if (const StandardItem* standard = standard_item(item.id))
                append_entry(section, item.label.empty() ? standard->label : item.label, standard_action, item.id);
            break;
        }
    }
    close_section();
}

} // namespace

MenuBar::MenuBar(GtkApplication* application, App* app)
    : m_application(GTK_APPLICATION(g_object_ref(application)))
    , m_app(app)
{
}

MenuBar::~MenuBar()
{
    clear();
    if (m_actions_added) {
        for (const char* name : {item_action, disabled_action, standard_action})
            g_action_map_remove_action(G_ACTION_MAP(m_application), name);
    }
    gtk_application_set_menubar(m_application, nullptr);
    g_object_unref(m_application);
}

void MenuBar::clear()
{
    const char* none[] = {nullptr};
    for (const auto& name : m_accelerated)
        gtk_application_set_accels_for_action(m_application, name.c_str(), none);
    m_accelerated.clear();
}

Status MenuBar::set(const std::vector<MenuItem>& bar, MenuHandler on_item)
{
    // Check every accelerator before anything changes, so that a bad one leaves the old menu.
    std::vector<std::pair<std::string, std::string>> accelerators;
    std::function<Status(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) -> Status {
        for (const auto& item : items) {
            if (item.kind == MenuItem::Kind::Submenu)
                TROV_TRY_STATUS(collect(item.items));
            if (item.kind != MenuItem::Kind::Action || item.accelerator.empty())
                continue;
            auto parsed = parse_accelerator(item.accelerator);
            if (!parsed.ok())
                return make_error("Invalid accelerator '" + item.accelerator + "' of menu item `" + item.id + "`: " + parsed.error().message);
            auto text = gtk_accelerator(*parsed);
            if (!text)
                return make_error("Invalid accelerator '" + item.accelerator + "' of menu item `" + item.id + "`: no such key here");
            accelerators.emplace_back(detailed_action(item.enabled ? item_action : disabled_action, item.id), *text);
        }
        return {};
    };
    TROV_TRY_STATUS(collect(bar));

    if (!m_actions_added) {
        // Without a handler, the action of the disabled items, which is never enabled.
        auto add_action = [&](const char* name, GCallback on_activate) {
            GSimpleAction* action = g_simple_action_new(name, G_VARIANT_TYPE_STRING);
            if (on_activate)
                g_signal_connect(action, "activate", on_activate, this);
            else
                g_simple_action_set_enabled(action, FALSE);
            g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(action));
            g_object_unref(action);
        };
        add_action(item_action, G_CALLBACK(activate_item));
        add_action(disabled_action, nullptr);
        add_action(standard_action, G_CALLBACK(activate_standard));
        m_actions_added = true;
    }

    clear();
    m_handler = std::move(on_item);
    GMenu* model = g_menu_new();
    bool first = true;
    for (const auto& item : bar) {
        if (item.kind != MenuItem::Kind::Submenu)
            continue;
        // The application's own submenu comes first; desktops show the application's name there.
        if (std::exchange(first, false)) {
            MenuItem named = item;
            named.label = application_name();
            for (auto& entry : named.items) {
                if (entry.kind == MenuItem::Kind::Standard && entry.id == "about")
                    entry.label = "About " + named.label;
            }
            append_submenu(model, named);
        } else {
            append_submenu(model, item);
        }
    }
    gtk_application_set_menubar(m_application, G_MENU_MODEL(model));
    g_object_unref(model);

    for (const auto& [name, accelerator] : accelerators) {
        const char* accels[] = {accelerator.c_str(), nullptr};
        gtk_application_set_accels_for_action(m_application, name.c_str(), accels);
        m_accelerated.push_back(name);
    }
    for (const auto& item : standard_items) {
        if (!item.accelerator)
            continue;
        std::string name = detailed_action(standard_action, item.id);
        const char* accels[] = {item.accelerator, nullptr};
        gtk_application_set_accels_for_action(m_application, name.c_str(), accels);
        m_accelerated.push_back(name);
    }
    return {};
}

std::string MenuBar::application_name() const
{
    if (!m_app)
        return "Trov";
    const auto& config = m_app->context().config;
    return config.product_name.value_or(config.identifier);
}

void MenuBar::activate_item(GSimpleAction*, GVariant* parameter, gpointer data)
{
    auto* self = static_cast<MenuBar*>(data);
    if (!parameter || !self->m_handler)
        return;
    // A copy: the handler may replace the menu while it runs.
    MenuHandler handler = self->m_handler;
    handler(g_variant_get_string(parameter, nullptr));
}

void MenuBar::activate_standard(GSimpleAction*, GVariant* parameter, gpointer data)
{
    if (parameter)
        static_cast<MenuBar*>(data)->run_standard(g_variant_get_string(parameter, nullptr));
}

void MenuBar::run_standard(const std::string& which)
{
    if (which == "quit") {
        if (m_app)
            m_app->exit(0);
        return;
    }
    if (which == "about") {
        std::string version = m_app ? m_app->context().config.version.value_or("") : "";
        GtkWindow* parent = gtk_application_get_active_window(m_application);
        // Without a logo of its own, the dialog shows the default window icon.
        gtk_show_about_dialog(parent, "program-name", application_name().c_str(), "version", version.c_str(), nullptr);
        return;
    }
    auto window = active_shell_window(m_application);
    if (!window)
        return;
    if (which == "close_window") {
        gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->webview()))));
    } else if (which == "fullscreen") {
        (void)window->set_fullscreen(!window->is_fullscreen().value_or(false));
    } else if (which == "minimize") {
        (void)window->minimize();
    } else if (which == "maximize") {
        if (window->is_maximized().value_or(false))
            (void)window->unmaximize();
        else
            (void)window->maximize();
    } else {
        static constexpr std::pair<const char*, const char*> editing[] = {
            {"undo", WEBKIT_EDITING_COMMAND_UNDO},
            {"redo", WEBKIT_EDITING_COMMAND_REDO},
            {"cut", WEBKIT_EDITING_COMMAND_CUT},
            {"copy", WEBKIT_EDITING_COMMAND_COPY},
            {"paste", WEBKIT_EDITING_COMMAND_PASTE},
            {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        };
        for (const auto& [id, command] : editing) {
            if (which == id)
                webkit_web_view_execute_editing_command(window->webview(), command);
        }
    }
}

bool quits_or_closes(GtkWindow* window, const GdkEventKey* event)
{
    GtkApplication* application = gtk_window_get_application(window);
    if (!application)
        return false;
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    bool found = false;
    for (const char* id : {"quit", "close_window"}) {
        gchar** accels = gtk_application_get_accels_for_action(application, detailed_action(standard_action, id).c_str());
        for (gchar** accel = accels; accel && *accel && !found; ++accel) {
            guint accel_key = 0;
            GdkModifierType accel_modifiers = GdkModifierType(0);
            gtk_accelerator_parse(*accel, &accel_key, &accel_modifiers);
            found = accel_key != 0 && accel_key == key && accel_modifiers == modifiers;
        }
        g_strfreev(accels);
    }
    return found;
}

std::string detailed_action(const char* action, const std::string& target)
{
    // The printer only reads the target: it is sunk here so that it is freed.
    GVariant* value = g_variant_ref_sink(g_variant_new_string(target.c_str()));
    gchar* text = g_action_print_detailed_name((std::string("app.") + action).c_str(), value);
    g_variant_unref(value);
    std::string name = text;
    g_free(text);
    return name;
}

} // namespace trov::shell::gtk
