#pragma once

// Opening the shell's windows and looking after them: labels, reveal rules, titles, popups and
// the address of the page a window shows.

#include "app/config.h"
#include "shell/app.h"

#include <memory>
#include <optional>
#include <string>

namespace trov {

Result<std::shared_ptr<shell::Window>> open_configured_window(shell::App&, const TrovConfig&, const shell::ShellConfig&, const std::string& label);

// Opens the next additional window ("trov-<n>"), shown once its page has loaded or after 3
// seconds; none when it cannot be opened.
std::shared_ptr<shell::Window> open_additional_window(shell::App&);
// The same with errors dropped.
void open_additional_window_safe(shell::App&);

void reveal_if_hidden(shell::App&, shell::Window&);
void apply_fullscreen_once(shell::App&, shell::Window&);

// A page asked for a new window: the popup to show it in, or null to deny.
std::shared_ptr<shell::Window> on_new_window_request(shell::App&, const TrovConfig&, const shell::ShellConfig&, bool new_window,
    shell::Window& opener, const std::string& url, const shell::WindowFeatures&);

void sync_tab_title(shell::Window&, const std::string& title);
void sync_popup_title(shell::Window&, const std::string& title);

// The address the window's web view shows. Off the main thread it waits at most 500 ms.
std::optional<std::string> page_url(shell::App&, const std::shared_ptr<shell::Window>&);

// Keeps the main window's address, when it is a web address, for the next start.
void save_last_url(shell::App&);

} // namespace trov
