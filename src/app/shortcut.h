#pragma once

// The global activation shortcut: one key combination that shows or hides all of the shell's
// windows from anywhere on the desktop.

#include "app/state.h"
#include "shell/app.h"
#include "shell/desktop.h"

#include <memory>
#include <mutex>
#include <string>

namespace trov {

inline constexpr auto shortcut_debounce = std::chrono::milliseconds(300);
// A press that follows another press of the same held key within this time is the key's own
// repeat. Key repeat starts well within it and then comes every few dozen milliseconds.
inline constexpr auto shortcut_repeat_window = std::chrono::milliseconds(1000);

// What the shortcut's handler remembers between key events.
struct ShortcutGate {
    std::mutex mutex;
    // The last press that toggled (or the moment the shortcut was registered).
    shell::TimePoint last_accepted;
    // Whether the key is down, and when it was last reported pressed.
    bool held = false;
    shell::TimePoint last_press;
};

// Part of setup. Reports problems on standard error and never fails: an unreadable shortcut,
// a display that cannot give a program global keys, and a key another program already holds.
void set_global_shortcut(shell::App&, const std::string& shortcut, const std::shared_ptr<StartupRevealed>&);

// A key event of the shortcut. Only a fresh press toggles: the release and the key's repeats
// do not, and neither does a press less than 300 ms after the last one that toggled.
void on_activation_shortcut(shell::App&, ShortcutGate&, StartupRevealed&, shell::KeyState);

} // namespace trov
