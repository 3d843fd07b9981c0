#include "app/shortcut.h"

#include "app/tray.h"

#include <cstdio>

namespace trov {

namespace {

shell::Duration elapsed(shell::TimePoint from, shell::TimePoint to)
{
    // A clock that went backwards counts as no time at all.
    return to > from ? std::chrono::duration_cast<shell::Duration>(to - from) : shell::Duration::zero();
}

} // namespace

void set_global_shortcut(shell::App& app, const std::string& shortcut, const std::shared_ptr<StartupRevealed>& revealed)
{
    if (shortcut.empty())
        return;
    auto hotkey = shell::parse_accelerator(shortcut);
    if (!hotkey.ok()) {
        std::fprintf(stderr, "[Trov] Invalid activation shortcut '%s': %s\n", shortcut.c_str(), hotkey.error().message.c_str());
        return;
    }
    auto gate = std::make_shared<ShortcutGate>();
    gate->last_accepted = app.clock().now();
    if (Status available = app.desktop().global_shortcuts_available(); !available.ok()) {
        std::fprintf(stderr, "[Trov] Failed to register global shortcut plugin '%s': %s; continuing without it.\n", shortcut.c_str(),
            available.error().message.c_str());
        return;
    }
    Status bound = app.desktop().register_shortcut(*hotkey, [&app, gate, revealed](shell::KeyState state) {
        on_activation_shortcut(app, *gate, *revealed, state);
    });
    if (!bound.ok())
        std::fprintf(stderr, "[Trov] Failed to bind global shortcut '%s': %s\n", shortcut.c_str(), bound.error().message.c_str());
}

void on_activation_shortcut(shell::App& app, ShortcutGate& gate, StartupRevealed& revealed, shell::KeyState state)
{
    std::lock_guard lock(gate.mutex);
    shell::TimePoint now = app.clock().now();
    if (state == shell::KeyState::Released) {
        gate.held = false;
        return;
    }
    // Holding the key down repeats its press; one long press toggles once. A release that was
    // never reported does not keep the key held for ever: a press long after the last is new.
    bool repeat = gate.held && elapsed(gate.last_press, now) < shortcut_repeat_window;
    gate.held = true;
    gate.last_press = now;
    if (repeat)
        return;
    if (elapsed(gate.last_accepted, now) < shortcut_debounce)
        return;
    gate.last_accepted = now;
    revealed.set();
    toggle_windows(app);
}

} // namespace trov
