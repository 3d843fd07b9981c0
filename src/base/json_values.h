#pragma once

// JSON texts of page messages, read into the values that the rest of the shell works with
// (nlohmann::json): by the strict reader's rules, no deeper than the caller allows, and with a
// member given twice refused. A page's message is read this way only once its sender is known.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trov::json {

// No deeper than `deepest`, and of no more than `most` values (json_reader.h counts them).
Result<nlohmann::json> read_value(std::string_view text, size_t deepest, size_t most = SIZE_MAX);

// Whether the arrays and objects of a JSON text nest no deeper than `deepest`, told in one pass
// that builds nothing: brackets inside strings do not count. It does not check the rest of the
// syntax; it lets a channel refuse a text before a reader without a depth limit of its own sees it.
bool nesting_within(std::string_view text, size_t deepest);

} // namespace trov::json
