#pragma once

// The message on screen of a program that could not start.

#include <string>

namespace trov::shell::gtk {

// Shows `message` as plain text in a message dialog titled `product` and returns once the user
// has closed it. GTK must be up; nothing else of the program may be on screen or running.
void show_failed_start_dialog(const std::string& product, const std::string& message);

} // namespace trov::shell::gtk
