// Key commands on GTK: accelerators of one application action whose target is the command's id.
// A window gives its presses to the page first (gtk_key_router.h) and then to these, as to the
// menu's accelerators; a key that the menu bar already takes stays the menu's.

#include "shell/gtk/gtk_desktop_parts.h"

namespace trov::shell::gtk {

namespace {

constexpr const char* command_action = "trov-key-command";

} // namespace

KeyCommands::KeyCommands(GtkApplication* application)
    : m_application(GTK_APPLICATION(g_object_ref(application)))
{
    GSimpleAction* action = g_simple_action_new(command_action, G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(activate), this);
    g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(action));
    g_object_unref(action);
}

KeyCommands::~KeyCommands()
{
    clear();
    g_action_map_remove_action(G_ACTION_MAP(m_application), command_action);
    g_object_unref(m_application);
}

void KeyCommands::clear()
{
    const char* none[] = {nullptr};
    for (const auto& name : m_accelerated)
        gtk_application_set_accels_for_action(m_application, name.c_str(), none);
    m_accelerated.clear();
}

std::vector<std::string> KeyCommands::set(const std::vector<KeyCommand>& commands, std::function<void(const std::string&)> on_command)
{
    clear();
    m_handler = std::move(on_command);
    std::vector<std::string> refused;
    for (const auto& command : commands) {
        auto text = gtk_accelerator(command.accelerator);
        gchar** taken = text ? gtk_application_get_actions_for_accel(m_application, text->c_str()) : nullptr;
        const bool free = text && (!taken || !*taken);
        g_strfreev(taken);
        if (!free) {
            refused.push_back(command.id);
            continue;
        }
        std::string name = detailed_action(command_action, command.id);
        const char* accels[] = {text->c_str(), nullptr};
        gtk_application_set_accels_for_action(m_application, name.c_str(), accels);
        m_accelerated.push_back(name);
    }
    return refused;
}

void KeyCommands::activate(GSimpleAction*, GVariant* parameter, gpointer data)
{
    auto* self = static_cast<KeyCommands*>(data);
    if (parameter && self->m_handler)
        self->m_handler(g_variant_get_string(parameter, nullptr));
}

} // namespace trov::shell::gtk
