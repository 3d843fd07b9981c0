#pragma once

// Reading rules shared by the request reader and the store reader: members a record lists may
// appear at most once, a missing required member and a null where the type has no "none" are
// errors, strings are not made from numbers, and integers must be written as integers inside
// their type's range. Members a record does not list are skipped, however often they occur.
// The error texts name what was wrong and where, in the manner of "missing field `user` at line
// 1 column 40"; callers decide whether to show them.

#include "base/json_reader.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::passkey::strict {

Error invalid_type(const json::Value& value, std::string_view expected);
Error missing_field(const json::Value& object, std::string_view key);

Status expect_object(const json::Value& value, std::string_view expected);

// The member with this key, null when absent, or an error when the key occurs more than once.
Result<const json::Value*> listed_member(const json::Value& object, std::string_view key);

Result<std::string> read_string(const json::Value& value);
Result<uint64_t> read_uint64(const json::Value& value);
Result<int64_t> read_int64(const json::Value& value);

// Reads a required member with `read`.
template<typename T, typename Read>
Status read_required(const json::Value& object, std::string_view key, T& out, Read read)
{
    const json::Value* member = TROV_TRY(listed_member(object, key));
    if (!member)
        return missing_field(object, key);
    out = TROV_TRY(read(*member));
    return {};
}

// Reads a member that has a default: absence keeps `out` as it is; null is an error like any
// other value of the wrong type.
template<typename T, typename Read>
Status read_defaulted(const json::Value& object, std::string_view key, T& out, Read read)
{
    const json::Value* member = TROV_TRY(listed_member(object, key));
    if (member)
        out = TROV_TRY(read(*member));
    return {};
}

// Reads a member whose type is "T or null": absence and null both give none.
template<typename T, typename Read>
Status read_nullable(const json::Value& object, std::string_view key, std::optional<T>& out, Read read)
{
    const json::Value* member = TROV_TRY(listed_member(object, key));
    if (member && !member->is_null())
        out = TROV_TRY(read(*member));
    else
        out.reset();
    return {};
}

// Reads every element of an array with `read`.
template<typename T, typename Read>
Result<std::vector<T>> read_array_of(const json::Value& value, Read read)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.items.size());
    for (const auto& item : value.items)
        out.push_back(TROV_TRY(read(item)));
    return out;
}

} // namespace trov::passkey::strict
