#pragma once

// A strict JSON reader that keeps what the shell's own document readers need and general
// readers throw away: every member in document order (so a member given twice can be refused),
// the raw text of numbers (so integers can be checked without coercion), and the line and column
// of every value (so errors can say where).

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::json {

// Line and column, both counted from 1; a column counts bytes of the line.
struct Position {
    size_t line = 1;
    size_t column = 0;
};

enum class Type { Null, Boolean, Number, String, Array, Object };

struct Member;

struct Value {
    Type type = Type::Null;
    bool boolean = false;
    // Decoded contents of a string, or the exact text of a number.
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;
    // Where the value starts (its first character) and ends (its last character).
    Position begin;
    Position end;

    bool is_null() const { return type == Type::Null; }
    bool is_object() const { return type == Type::Object; }
    bool is_array() const { return type == Type::Array; }
    bool is_string() const { return type == Type::String; }
    bool is_number() const { return type == Type::Number; }
    bool is_boolean() const { return type == Type::Boolean; }

    // The first member with this key, or null.
    const Value* find(std::string_view key) const;

    // True for a number written without fraction or exponent.
    bool is_integer_literal() const;
};

struct Member {
    std::string key;
    Position key_end;
    Value value;
};

struct ParseOptions {
    // Containers nested deeper than this are refused.
    size_t max_depth = 128;
    // A text of more values than this (every array, object, member's value and item counts) is
    // refused as soon as the reader gets to the one too many, before it builds the rest.
    size_t max_values = SIZE_MAX;
};

// The error text reads like "expected value at line 1 column 5".
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

std::string describe_position(const Position&);

// "invalid type: string \"x\"" style description of what a value is, for type errors.
std::string describe_unexpected(const Value&);

// Integer readers that refuse fractions, exponents and values out of range.
std::optional<int64_t> to_int64(const Value&);
std::optional<uint64_t> to_uint64(const Value&);
std::optional<double> to_double(const Value&);

} // namespace trov::json
