/*
 * Doubles every underscore so GTK menus show text as is: "save_as" becomes "save__as".
 */
#include "shell/gtk/gtk_labels.h"

namespace trov::shell::gtk {

std::string plain_label(const std::string& text)
{
    std::string label;
    for (char c : text) {
        label += c;
        if (c == '_')
            label += '_';
    }
    return label;
}

} // namespace trov::shell::gtk
