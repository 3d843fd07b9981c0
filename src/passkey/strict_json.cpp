/*
 * Builds the error values for the strict reading rules and reads single JSON values as strings or
 * 64-bit integers. Each error text ends with where the offending value sits, through at(). A
 * missing field points at its object's end, a wrong type at the value's start, and a duplicate at
 * the key that repeats. Integer readers separate an integer literal outside the type's range from
 * a value that is not an integer at all.
 */
#include "passkey/strict_json.h"

namespace trov::passkey::strict {

static std::string at(const json::Position& position)
{
    return " at " + json::describe_position(position);
}

Error invalid_type(const json::Value& value, std::string_view expected)
{
    return make_error("invalid type: " + json::describe_unexpected(value) + ", expected " + std::string(expected) + at(value.begin),
        ErrorKind::InvalidData);
}

Error missing_field(const json::Value& object, std::string_view key)
{
    return make_error("missing field `" + std::string(key) + "`" + at(object.end), ErrorKind::InvalidData);
}

Status expect_object(const json::Value& value, std::string_view expected)
{
    if (!value.is_object())
        return invalid_type(value, expected);
    return {};
}

Result<const json::Value*> listed_member(const json::Value& object, std::string_view key)
{
    const json::Value* found = nullptr;
    // Scans every member instead of stopping at the first match, so for {"a":1,"a":2} the first
    // "a" is kept in found and the second returns the duplicate error, positioned at that second
    // key's end.
    for (const auto& member : object.members) {
        if (member.key != key)
            continue;
        if (found)
            return make_error("duplicate field `" + std::string(key) + "`" + at(member.key_end), ErrorKind::InvalidData);
        found = &member.value;
    }
    return found;
}

Result<std::string> read_string(const json::Value& value)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.text;
}

// Why a value is not an integer of the named type: out of range, or not an integer at all.
static Error integer_error(const json::Value& value, std::string_view type)
{
    // An integer literal that to_uint64 or to_int64 still rejects is reported as out of the type's
    // range; any other value, such as a string or a boolean, gets the invalid-type text instead.
    if (value.is_integer_literal())
        return make_error("invalid value: integer `" + value.text + "`, expected " + std::string(type) + at(value.begin),
            ErrorKind::InvalidData);
    return invalid_type(value, type);
}

Result<uint64_t> read_uint64(const json::Value& value)
{
    if (auto number = json::to_uint64(value))
        return *number;
    return integer_error(value, "u64");
}

Result<int64_t> read_int64(const json::Value& value)
{
    if (auto number = json::to_int64(value))
        return *number;
    return integer_error(value, "i64");
}

} // namespace trov::passkey::strict
