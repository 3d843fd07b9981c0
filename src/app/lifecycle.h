#pragma once

// The handlers that start-up registers: the one-time reveal of the main window, page loads, the
// main window's close request, run events and a second start of the program.

#include "app/state.h"
#include "shell/app.h"

#include <memory>
#include <string>

namespace trov {

inline constexpr auto startup_reveal_delay = std::chrono::seconds(3);
inline constexpr auto leave_fullscreen_delay = std::chrono::milliseconds(900);

// Shows the main window, at most once in the life of the process.
void reveal_startup_window(shell::App&, const std::shared_ptr<shell::Window>&, StartupRevealed&);

// Reveals the main window after 3 seconds unless something did so before.
void startup_reveal_fallback(shell::App&, const std::shared_ptr<shell::Window>&, const std::shared_ptr<StartupRevealed>&);

// The main window's page asks the user something (a dialog) before its start-up reveal: the
// page cannot finish loading without the answer, so the window is revealed now, once, instead of
// by the fallback. A window hidden in the tray at start, or put away by the user, stays hidden;
// its dialogs wait for it.
void reveal_to_ask(shell::App&, shell::Window&);

void on_page_load_reveal(shell::App&, shell::Window&, const std::string& url, shell::PageLoadEvent, StartupRevealed&, bool hidden_start);

void on_main_window_event(shell::App&, shell::Window&, shell::WindowEvent&, StartupRevealed&, bool restores_last_url, bool hide_on_close);

void hide_after_leaving_fullscreen(shell::App&, const std::shared_ptr<shell::Window>&);

void on_run_event(shell::App&, const shell::RunEvent&, StartupRevealed&, bool restores_last_url);

// `launch`: the later start's launch, which the window shown for it answers (the launcher's
// feedback ends once it is shown), or the desktop at once when no window is shown.
void on_second_instance(shell::App&, StartupRevealed&, bool multi_window, const shell::Launch& launch = {});

// The window-state filter: popups are never saved or restored.
bool is_tracked_window_label(std::string_view label);

} // namespace trov
