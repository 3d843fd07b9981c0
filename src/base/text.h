#pragma once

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
