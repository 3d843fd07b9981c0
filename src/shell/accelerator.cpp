/*
 * Turns shortcut text into an Accelerator and back. parse_accelerator splits the text at each '+',
 * trims and lowercases every part, and tries it first as a modifier, then as a key. Modifiers are
 * OR-ed into a bitmask, and the first key must be the last part. accelerator_text writes the
 * modifiers in the fixed order Ctrl, Alt, Shift, Super, whatever order the input used. Because
 * every '+' splits the text, the plus key can only be written as Plus.
 */
#include "shell/accelerator.h"

#include "base/text.h"

#include <array>
#include <optional>
#include <utility>

namespace trov::shell {

namespace {

// The value that a table of names gives `name`, if it names one.
template<typename Value, size_t size>
std::optional<Value> look_up(const std::array<std::pair<std::string_view, Value>, size>& table, std::string_view name)
{
    // Linear scan of a small table; the first matching name wins.
    for (const auto& [text, value] : table) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

std::optional<uint8_t> modifier_named(std::string_view name)
{
    // Several names map to the same bit, so "Ctrl+Control+K" sets Control only once.
    static constexpr std::array<std::pair<std::string_view, uint8_t>, 13> modifiers{{
        {"shift", Accelerator::Shift},
        {"control", Accelerator::Control},
        {"ctrl", Accelerator::Control},
        {"alt", Accelerator::Alt},
        {"option", Accelerator::Alt},
        {"super", Accelerator::Super},
        {"meta", Accelerator::Super},
        {"cmd", Accelerator::Super},
        {"command", Accelerator::Super},
        // The command key of the Mac is Control on this desktop.
        {"cmdorctrl", Accelerator::Control},
        {"commandorcontrol", Accelerator::Control},
        {"cmdorcontrol", Accelerator::Control},
        {"commandorctrl", Accelerator::Control},
    }};
    return look_up(modifiers, name);
}

std::optional<std::string> key_named(std::string_view name)
{
    // A single character is a key when it is a letter, which is upper-cased, a digit, or one of
    // the listed punctuation characters; any other single character is unknown.
    if (name.size() == 1) {
        char c = name[0];
        if ((c >= 'a' && c <= 'z'))
            return std::string(1, char(c - 'a' + 'A'));
        if (c >= '0' && c <= '9')
            return std::string(1, c);
        if (std::string_view("+=-[];',./\\`").find(c) != std::string_view::npos)
            return std::string(1, c);
        return std::nullopt;
    }
    // The exact length keeps longer names out, so "keya" gives "A" while "keyab" falls through to
    // the table and is unknown.
    if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z')
        return std::string(1, char(name[3] - 'a' + 'A'));
    if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9')
        return std::string(1, name[5]);
    // Parts of length 2 or 3 that start with 'f' are read as function keys: "f12" gives 12 and
    // then "F12". "f0" and "f05" are refused by the leading-zero check, and "f25" is refused by
    // the range check. A name here with any non-digit after the 'f' is unknown and never reaches
    // the table.
    if (name.size() <= 3 && name[0] == 'f') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (name[1] != '0' && number >= 1 && number <= 24)
            return "F" + std::to_string(number);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 34> named{{
        {"space", "Space"},
        {"tab", "Tab"},
        {"enter", "Enter"},
        {"return", "Enter"},
        {"backspace", "Backspace"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "PageUp"},
        {"pagedown", "PageDown"},
        {"up", "Up"},
        {"arrowup", "Up"},
        {"down", "Down"},
        {"arrowdown", "Down"},
        {"left", "Left"},
        {"arrowleft", "Left"},
        {"right", "Right"},
        {"arrowright", "Right"},
        {"plus", "+"},
        {"equal", "="},
        {"minus", "-"},
        {"bracketleft", "["},
        {"bracketright", "]"},
        {"semicolon", ";"},
        {"quote", "'"},
        {"comma", ","},
        {"period", "."},
        {"slash", "/"},
        {"backslash", "\\"},
        {"backquote", "`"},
    }};
    if (auto key = look_up(named, name))
        return std::string(*key);
    return std::nullopt;
}

} // namespace

Result<Accelerator> parse_accelerator(std::string_view text)
{
    // Whitespace-only text gets its own message before splitting begins.
    if (trim_ascii(text).empty())
        return make_error("the shortcut is empty", ErrorKind::InvalidInput);
    Accelerator out;
    bool have_key = false;
    size_t start = 0;
    // The <= lets a trailing '+' yield a final empty part, so "Ctrl+" fails as an empty name. Text
    // without '+' sets start to size+1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = trim_ascii(text.substr(start, end - start));
        start = end + 1;
        if (part.empty())
            return make_error("empty key name between '+' signs in `" + std::string(text) + "`", ErrorKind::InvalidInput);
        // Checked before the part is named, so anything after the key, even a modifier as in
        // "K+Shift", is rejected.
        if (have_key)
            return make_error("the key `" + out.key + "` must come last", ErrorKind::InvalidInput);
        std::string name = to_lower_ascii(part);
        if (auto modifier = modifier_named(name)) {
            out.modifiers |= *modifier;
            continue;
        }
        auto key = key_named(name);
        if (!key)
            return make_error("unknown key `" + std::string(part) + "`", ErrorKind::InvalidInput);
        out.key = std::move(*key);
        have_key = true;
    }
    // Reached for text made only of modifiers, such as "Ctrl+Shift".
    if (!have_key)
        return make_error("no key after the modifiers in `" + std::string(text) + "`", ErrorKind::InvalidInput);
    return out;
}

std::string accelerator_text(const Accelerator& accelerator)
{
    std::string out;
    // Example: "shift+cmdorctrl+k" parses to modifiers 3 and key "K", which is written back as
    // "Ctrl+Shift+K".
    if (accelerator.modifiers & Accelerator::Control)
        out += "Ctrl+";
    if (accelerator.modifiers & Accelerator::Alt)
        out += "Alt+";
    if (accelerator.modifiers & Accelerator::Shift)
        out += "Shift+";
    if (accelerator.modifiers & Accelerator::Super)
        out += "Super+";
    return out + accelerator.key;
}

} // namespace trov::shell
