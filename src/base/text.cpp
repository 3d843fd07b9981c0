/*
 * UTF-8 and ASCII text helpers built on utf8_character_at: each walker decodes one character at a
 * time, advances by its sequence length and treats a length of 0 as an invalid sequence. Trimming
 * and splitting return views into the caller's text, which must outlive them; to_valid_utf8 and
 * js_string_literal build new strings.
 */
#include "base/text.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace trov {

namespace {

// The length of the maximal prefix of a sequence at `i` that could still have been valid; the
// whole prefix is replaced by one U+FFFD, as the WHATWG decoder does.
size_t invalid_prefix_length(std::string_view text, size_t i)
{
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t needed;
    // Bounds for the first continuation byte only; E0, ED, F0 and F4 narrow them to rule out
    // overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead == 0xE0) {
        needed = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        needed = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        needed = 2;
    } else if (lead == 0xF0) {
        needed = 3;
        low = 0x90;
    } else if (lead == 0xF4) {
        needed = 3;
        high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        needed = 3;
    } else {
        // A continuation byte, C0, C1 or F5 and above is an invalid unit of one byte.
        return 1;
    }
    size_t k = 1;
    // Counts the lead and the continuation bytes that fit: E0 A0 41 gives 2, so E0 A0 becomes one
    // U+FFFD and 41 is read next; E0 80 gives 1, as 80 is below A0.
    while (k <= needed && i + k < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i + k]);
        if (c < low || c > high)
            break;
        low = 0x80;
        high = 0xBF;
        ++k;
    }
    return k;
}

bool is_unicode_space(uint32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

} // namespace

std::string_view trim_ascii(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_unicode(std::string_view text)
{
    while (!text.empty()) {
        Utf8Character d = utf8_character_at(text, 0);
        if (d.length == 0 || !is_unicode_space(d.code_point))
            break;
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence.
        size_t start = text.size() - 1;
        // At most three steps back, the longest tail of a sequence; the decoded sequence must end
        // exactly at the text's end, or trimming stops at the broken bytes.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        Utf8Character d = utf8_character_at(text, start);
        if (d.length != text.size() - start || !is_unicode_space(d.code_point))
            break;
        text.remove_suffix(d.length);
    }
    return text;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        Utf8Character d = utf8_character_at(text, i);
        size_t length = d.length == 0 ? 1 : d.length;
        if (d.length != 0 && is_unicode_space(d.code_point)) {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            // Consecutive spaces push nothing: in 'a  b' the second space finds i equal to start.
            start = i + length;
        }
        i += length;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

std::string to_lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

std::string to_valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        Utf8Character d = utf8_character_at(text, i);
        // One U+FFFD stands for the whole maximal invalid prefix, and decoding resumes right after
        // it.
        if (d.length == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid_prefix_length(text, i);
            continue;
        }
        out.append(text.substr(i, d.length));
        i += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        Utf8Character d = utf8_character_at(text, i);
        if (d.length == 0)
            return false;
        i += d.length;
    }
    return true;
}

bool is_visible_utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        Utf8Character d = utf8_character_at(text, i);
        if (d.length == 0)
            return false;
        uint32_t cp = d.code_point;
        bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        bool reordering = cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (control || reordering || is_unicode_space(cp))
            return false;
        i += d.length;
    }
    return true;
}

// Counts bytes that are not continuation bytes (10xxxxxx), one per lead byte of valid text.
size_t count_code_points(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string js_string_literal(std::string_view text)
{
    // dump writes the string quoted and escaped; the replacement comes first because
    // nlohmann::json throws on invalid UTF-8 when dumping.
    return nlohmann::json(to_valid_utf8(text)).dump();
}

// Backtracks over the last star only: a later star covers whatever an earlier one would.
bool wildcard_match(std::string_view pattern, std::string_view text, bool question_mark)
{
    size_t p = 0;
    size_t t = 0;
    // star holds the pattern index of the last star, and resume the text index where the pattern
    // after that star is tried next.
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (t < text.size()) {
        // A star is a wildcard first, even where the text holds a star too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == text[t] || (question_mark && pattern[p] == '?'))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Text used up: only trailing stars, each matching nothing, may remain.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace trov
