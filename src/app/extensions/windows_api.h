#pragma once

// The windows namespace of the extension API. The shell's windows are the tabs of one window,
// which has the focus while any of them has it.

#include "app/extensions/api_table.h"

#include <span>

namespace trov::extensions {

// How long the focus may be away between two of the shell's windows before extensions hear that
// the application lost it: a window loses the focus a moment before the next one gains it.
inline constexpr shell::Duration focus_settle_delay = std::chrono::milliseconds(100);

std::span<const Method> window_methods();

// Takes note of which tab is active and whether the application has the focus, and tells the
// extensions what changed since they were last told (tabs.onActivated, windows.onFocusChanged).
void look_at_focus(Host&);

// The extensions were told that this tab is active in the focused window, as a new tab is.
void focus_told(Host&, int active);

// A window gained or lost the focus: the host looks once the focus has settled.
void focus_moved(Host&);

} // namespace trov::extensions
