#pragma once

// Key combinations in the shell's own syntax, as menus and the activation shortcut name them:
// modifiers and one key joined by "+", for example "CmdOrCtrl+Shift+K". Parsing happens here,
// away from any toolkit; each backend maps the parsed value to its own key names.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace trov::shell {

struct Accelerator {
    enum Modifier : uint8_t {
        Shift = 1,
        Control = 2,
        Alt = 4,
        Super = 8,
    };
    uint8_t modifiers = 0;
    // The key's canonical name: "A".."Z", "0".."9", "F1".."F24", "Space", "Tab", "Enter",
    // "Backspace", "Delete", "Escape", "Insert", "Home", "End", "PageUp", "PageDown", "Up",
    // "Down", "Left", "Right", or one of the characters + = - [ ] ; ' , . / \ `.
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Reads "Modifier+...+Key". Names are case-insensitive and may be padded with ASCII white
// space; the key comes last. Modifiers: Shift; Control or Ctrl; Alt or Option; Super, Meta, Cmd
// or Command (the logo key here); CmdOrCtrl, CommandOrControl, CmdOrControl or CommandOrCtrl
// (Control here). Keys: letters and digits, also as KeyA or Digit1; F1 to F24; the named keys
// above (Return and Enter, Esc, Del, ArrowUp and so on are accepted); punctuation as the
// character itself or by name (Plus, Equal, Minus, BracketLeft, BracketRight, Semicolon,
// Quote, Comma, Period, Slash, Backslash, Backquote).
//
// Error texts: "the shortcut is empty", "empty key name between '+' signs in `{text}`",
// "unknown key `{name}`", "the key `{key}` must come last", "no key after the modifiers in
// `{text}`".
Result<Accelerator> parse_accelerator(std::string_view text);

// The canonical text of a parsed accelerator, e.g. "Ctrl+Shift+K".
std::string accelerator_text(const Accelerator&);

} // namespace trov::shell
