#pragma once

// The commands namespace (commands_api.cpp): the keyboard shortcuts that an extension's manifest
// suggests under "commands", taken by the shell's windows as their own accelerators are, after
// the page has left the press unhandled. A press tells the extension commands.onCommand with the
// tab in front; "_execute_action" (and version 2's "_execute_browser_action" and
// "_execute_page_action") acts as choosing the extension in the Extensions menu does.

#include "app/extensions/api_table.h"
#include "shell/accelerator.h"

namespace trov::extensions {

std::span<const Method> command_methods();

// Takes the extension's shortcuts, beside those of the extensions loaded before it.
void commands_loaded(Host&, LoadedExtension&);

// A suggested key as the browsers write it ("Ctrl+Shift+Y", "Alt+Comma"), for this desktop: Ctrl
// or Alt, or both, with Shift or not, and one key: a letter, a digit, F1 to F12, Comma, Period,
// Home, End, PageUp, PageDown, Space, Insert, Delete, Up, Down, Left or Right. The error says
// what is wrong with it.
Result<shell::Accelerator> command_key(std::string_view text);

// The key of a command for this desktop: the suggested key's "linux" entry, else its "default"
// one (or the suggested key itself when it is a text); none when it names none.
std::optional<std::string> suggested_key(const nlohmann::json& command);

// The extension heard its command, as when its keys were pressed.
void run_command(Host&, const std::string& extension, const std::string& command);

} // namespace trov::extensions
