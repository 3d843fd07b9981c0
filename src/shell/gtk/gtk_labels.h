#pragma once

// Texts for the labels of GTK's menus, which take "_" as the mark of a mnemonic.

#include <string>

namespace trov::shell::gtk {

// The label that shows `text` as it is: every underscore doubled.
std::string plain_label(const std::string& text);

} // namespace trov::shell::gtk
