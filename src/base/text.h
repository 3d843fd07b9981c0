#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trov {

std::string_view trim_ascii(std::string_view);
// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view);
// The pieces of UTF-8 text between runs of Unicode white space, empty pieces left out.
std::vector<std::string_view> split_unicode_whitespace(std::string_view);
std::string to_lower_ascii(std::string_view);
bool equals_ignoring_ascii_case(std::string_view, std::string_view);

// The value of a hexadecimal digit of either case, or -1 when `c` is none. Inline: readers call
// it for every digit of an escape.
inline int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character of UTF-8 text at `i`: its code point and the length of its sequence; a length of
// 0 where the bytes there are no well-formed sequence (a stray or missing continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF). Inline: readers call it for every
// character of long texts.
struct Utf8Character {
    uint32_t code_point = 0;
    size_t length = 0;
};

inline Utf8Character utf8_character_at(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    size_t length;
    uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {};
    }
    if (i + length > text.size())
        return {};
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80)
            return {};
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, length};
}

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view);
bool is_valid_utf8(std::string_view);
// Valid UTF-8 without control characters (C0, DEL, C1), Unicode white space (line and
// paragraph separators included) and the invisible marks that reorder text (bidirectional
// embeddings, overrides and isolates).
bool is_visible_utf8(std::string_view);
// The number of Unicode scalar values of valid UTF-8 text.
size_t count_code_points(std::string_view);

// A JavaScript string literal (JSON) for any text; invalid UTF-8 is replaced first.
std::string js_string_literal(std::string_view);

// Whether all of `text` matches `pattern`, where "*" stands for any run of characters (none
// included) and, with `question_mark`, "?" for exactly one; every other character for itself.
bool wildcard_match(std::string_view pattern, std::string_view text, bool question_mark = false);

} // namespace trov
