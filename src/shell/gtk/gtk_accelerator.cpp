// The GTK names of the shell's key combinations.

#include "shell/gtk/gtk_desktop_parts.h"

#include <string_view>

namespace trov::shell::gtk {

namespace {

// The GTK key name of a canonical key name.
std::optional<std::string> key_name(const std::string& key)
{
    // A single capital letter becomes its lowercase name, e.g. "A" gives "a"; Shift is carried
    // only by the modifiers.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return std::string(1, char(key[0] - 'A' + 'a'));
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return key;
    // Any name of F followed by a nonzero digit passes unchanged, e.g. "F12"; a name GTK does not
    // know is caught later by the parse in gtk_accelerator.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
        return key;
    // Named keys and punctuation map to their GTK key names by an exact-match linear scan.
    static constexpr std::pair<std::string_view, const char*> named[] = {
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Enter", "Return"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Escape", "Escape"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"+", "plus"},
        {"=", "equal"},
        {"-", "minus"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {";", "semicolon"},
        {"'", "apostrophe"},
        {",", "comma"},
        {".", "period"},
        {"/", "slash"},
        {"\\", "backslash"},
        {"`", "grave"},
    };
    for (const auto& [canonical, name] : named) {
        if (key == canonical)
            return std::string(name);
    }
    // An unknown canonical name gives no accelerator.
    return std::nullopt;
}

} // namespace

std::optional<std::string> gtk_accelerator(const Accelerator& accelerator)
{
    auto key = key_name(accelerator.key);
    if (!key)
        return std::nullopt;
    // Modifiers are always written in the order Control, Shift, Alt, Super, e.g. Control and Shift
    // with "S" give "<Control><Shift>s".
    std::string text;
    if (accelerator.modifiers & Accelerator::Control)
        text += "<Control>";
    if (accelerator.modifiers & Accelerator::Shift)
        text += "<Shift>";
    if (accelerator.modifiers & Accelerator::Alt)
        text += "<Alt>";
    if (accelerator.modifiers & Accelerator::Super)
        text += "<Super>";
    text += *key;
    // Parsing the text back acts as a check: a keyval of zero means GTK did not accept it, so
    // nothing is returned; the parsed modifiers are not used.
    guint keyval = 0;
    GdkModifierType modifiers;
    gtk_accelerator_parse(text.c_str(), &keyval, &modifiers);
    if (keyval == 0)
        return std::nullopt;
    return text;
}

} // namespace trov::shell::gtk
