// Global shortcuts on X11.
//
// keybinder grabs the key combination on the root window and calls us for each press, the key's
// own repeats included. While a grabbed key is down the X server sends its release to the
// grabbing client too, so a filter on the root window reports the release; the application
// core tells a fresh press from a repeat with it.

#include "shell/gtk/gtk_desktop_parts.h"

#include <gdk/gdkx.h>
#include <keybinder.h>
// Xlib names its status type with a macro, which would hide the shell's own Status.
#undef Status

#include <algorithm>
#include <string_view>

namespace trov::shell::gtk {

namespace {

// The GTK key name of a canonical key name.
std::optional<std::string> key_name(const std::string& key)
{
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return std::string(1, char(key[0] - 'A' + 'a'));
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return key;
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
        return key;
    static constexpr std::pair<std::string_view, const char*> named[] = {
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Enter", "Return"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Escape", "Escape"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"+", "plus"},
        {"=", "equal"},
        {"-", "minus"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {";", "semicolon"},
        {"'", "apostrophe"},
        {",", "comma"},
        {".", "period"},
        {"/", "slash"},
        {"\\", "backslash"},
        {"`", "grave"},
    };
    for (const auto& [canonical, name] : named) {
        if (key == canonical)
            return std::string(name);
    }
    return std::nullopt;
}

void on_keybinder_press(const char*, void* data)
{
    auto* binding = static_cast<GlobalShortcuts::Binding*>(data);
    // A copy: the handler may end the program, and the bindings with it.
    auto on_key = binding->on_key;
    if (on_key)
        on_key(KeyState::Pressed);
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    auto* bindings = static_cast<std::vector<std::unique_ptr<GlobalShortcuts::Binding>>*>(data);
    std::vector<std::function<void(KeyState)>> released;
    for (const auto& binding : *bindings) {
        const auto& codes = binding->keycodes;
        if (std::find(codes.begin(), codes.end(), event->xkey.keycode) != codes.end())
            released.push_back(binding->on_key);
    }
    for (auto& on_key : released)
        on_key(KeyState::Released);
    return GDK_FILTER_CONTINUE;
}

} // namespace

std::optional<std::string> gtk_accelerator(const Accelerator& accelerator)
{
    auto key = key_name(accelerator.key);
    if (!key)
        return std::nullopt;
    std::string text;
    if (accelerator.modifiers & Accelerator::Control)
        text += "<Control>";
    if (accelerator.modifiers & Accelerator::Shift)
        text += "<Shift>";
    if (accelerator.modifiers & Accelerator::Alt)
        text += "<Alt>";
    if (accelerator.modifiers & Accelerator::Super)
        text += "<Super>";
    text += *key;
    guint keyval = 0;
    GdkModifierType modifiers;
    gtk_accelerator_parse(text.c_str(), &keyval, &modifiers);
    if (keyval == 0)
        return std::nullopt;
    return text;
}

GlobalShortcuts::~GlobalShortcuts()
{
    for (const auto& binding : m_bindings)
        keybinder_unbind_all(binding->keystring.c_str());
    if (m_filtering) {
        if (GdkWindow* root = gdk_get_default_root_window())
            gdk_window_remove_filter(root, on_root_event, &m_bindings);
    }
}

Status GlobalShortcuts::available()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return make_error("there is no display");
    if (!GDK_IS_X11_DISPLAY(display))
        return make_error("global shortcuts need an X11 display");
    if (!m_initialized) {
        keybinder_init();
        // Match the key and the modifiers as typed: "Ctrl+Shift+K" is the K key with Control
        // and Shift held, whatever character Shift makes of it.
        keybinder_set_use_cooked_accelerators(FALSE);
        m_initialized = true;
    }
    if (!keybinder_supported())
        return make_error("global shortcuts are not supported on this display");
    return {};
}

Status GlobalShortcuts::bind(const Accelerator& accelerator, std::function<void(KeyState)> on_key)
{
    TROV_TRY_STATUS(available());
    auto keystring = gtk_accelerator(accelerator);
    if (!keystring)
        return make_error("the key " + accelerator.key + " has no name on this desktop");
    guint keyval = 0;
    GdkModifierType modifiers;
    gtk_accelerator_parse(keystring->c_str(), &keyval, &modifiers);

    auto binding = std::make_unique<Binding>();
    binding->keystring = *keystring;
    binding->on_key = std::move(on_key);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count)) {
        for (gint i = 0; i < count; ++i)
            binding->keycodes.push_back(keys[i].keycode);
        g_free(keys);
    }
    if (binding->keycodes.empty())
        return make_error("no key of this keyboard types " + accelerator_text(accelerator));
    if (!keybinder_bind(binding->keystring.c_str(), on_keybinder_press, binding.get()))
        return make_error(accelerator_text(accelerator) + " is already taken by another program");
    if (!m_filtering) {
        gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &m_bindings);
        m_filtering = true;
    }
    m_bindings.push_back(std::move(binding));
    return {};
}

} // namespace trov::shell::gtk
