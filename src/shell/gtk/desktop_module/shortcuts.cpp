// Global shortcuts on X11.
//
// keybinder grabs the key combination on the root window and calls us for each press, the key's
// own repeats included. While a grabbed key is down the X server sends its release to the
// grabbing client too, so a filter on the root window reports the release; the application
// core tells a fresh press from a repeat with it.

#include "shell/gtk/desktop_module/parts.h"

#include <gdk/gdkx.h>
#include <keybinder.h>
// Xlib names its status type with a macro, which would hide the shell's own Status.
#undef Status

#include <algorithm>

namespace trov::shell::gtk {

namespace {

struct Binding {
    std::string keystring;
    std::vector<unsigned> keycodes;
    std::function<void(KeyState)> on_key;
};

void on_keybinder_press(const char*, void* data)
{
    auto* binding = static_cast<Binding*>(data);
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
    auto* bindings = static_cast<std::vector<std::unique_ptr<Binding>>*>(data);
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

class KeybinderShortcuts final : public GlobalShortcuts {
public:
    KeybinderShortcuts() = default;
    ~KeybinderShortcuts() override;
    KeybinderShortcuts(const KeybinderShortcuts&) = delete;
    KeybinderShortcuts& operator=(const KeybinderShortcuts&) = delete;

    Status available() override;
    Status bind(const std::string& keystring, const std::string& shown, std::function<void(KeyState)> on_key) override;

private:
    std::vector<std::unique_ptr<Binding>> m_bindings;
    bool m_initialized = false;
    bool m_filtering = false;
};

KeybinderShortcuts::~KeybinderShortcuts()
{
    for (const auto& binding : m_bindings)
        keybinder_unbind_all(binding->keystring.c_str());
    if (m_filtering) {
        if (GdkWindow* root = gdk_get_default_root_window())
            gdk_window_remove_filter(root, on_root_event, &m_bindings);
    }
}

Status KeybinderShortcuts::available()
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

Status KeybinderShortcuts::bind(const std::string& keystring, const std::string& shown, std::function<void(KeyState)> on_key)
{
    TROV_TRY_STATUS(available());
    guint keyval = 0;
    GdkModifierType modifiers;
    gtk_accelerator_parse(keystring.c_str(), &keyval, &modifiers);

    auto binding = std::make_unique<Binding>();
    binding->keystring = keystring;
    binding->on_key = std::move(on_key);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count)) {
        for (gint i = 0; i < count; ++i)
            binding->keycodes.push_back(keys[i].keycode);
        g_free(keys);
    }
    if (binding->keycodes.empty())
        return make_error("no key of this keyboard types " + shown);
    if (!keybinder_bind(binding->keystring.c_str(), on_keybinder_press, binding.get()))
        return make_error(shown + " is already taken by another program");
    if (!m_filtering) {
        gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &m_bindings);
        m_filtering = true;
    }
    m_bindings.push_back(std::move(binding));
    return {};
}

} // namespace

std::unique_ptr<GlobalShortcuts> make_keybinder_shortcuts()
{
    return std::make_unique<KeybinderShortcuts>();
}

} // namespace trov::shell::gtk
