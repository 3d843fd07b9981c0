/*
 * Turns the strict reader's tree into nlohmann::json. read_value parses with the caller's depth
 * and value limits, then convert walks the tree once, moving strings and children out and refusing
 * an object that names a member twice. nesting_within builds nothing and only counts brackets
 * outside strings.
 */
#include "base/json_values.h"

#include "base/json_reader.h"

namespace trov::json {

namespace {

Result<nlohmann::json> convert(Value&& value)
{
    switch (value.type) {
    case Type::Null:
        return nlohmann::json(nullptr);
    case Type::Boolean:
        return nlohmann::json(value.boolean);
    case Type::Number:
        // As nlohmann's own reader gives them, which the shell's readers of those values expect:
        // an integer without a sign is unsigned.
        if (value.is_integer_literal()) {
            // So "5" becomes uint64 5 and "-5" becomes int64 -5. "1.5", or "18446744073709551616",
            // which is too large for either, falls through to a double.
            if (!value.text.starts_with('-')) {
                if (auto unsigned_value = to_uint64(value))
                    return nlohmann::json(*unsigned_value);
            } else if (auto signed_value = to_int64(value)) {
                return nlohmann::json(*signed_value);
            }
        }
        // A number that to_double refuses becomes 0.
        return nlohmann::json(to_double(value).value_or(0));
    case Type::String:
        return nlohmann::json(std::move(value.text));
    case Type::Array: {
        nlohmann::json array = nlohmann::json::array();
        array.get_ref<nlohmann::json::array_t&>().reserve(value.items.size());
        for (auto& item : value.items)
            array.push_back(TROV_TRY(convert(std::move(item))));
        return array;
    }
    case Type::Object: {
        nlohmann::json object = nlohmann::json::object();
        for (auto& member : value.members) {
            // Checked before emplace, because emplace on a key that is already present would keep
            // the first value and drop the second without notice.
            if (object.contains(member.key))
                return make_error("duplicate member `" + member.key + "` at " + describe_position(member.key_end), ErrorKind::InvalidData);
            object.emplace(std::move(member.key), TROV_TRY(convert(std::move(member.value))));
        }
        return object;
    }
    }
    return nlohmann::json(nullptr);
}

} // namespace

Result<nlohmann::json> read_value(std::string_view text, size_t deepest, size_t most)
{
    return convert(TROV_TRY(parse(text, ParseOptions {.max_depth = deepest, .max_values = most})));
}

bool nesting_within(std::string_view text, size_t deepest)
{
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the next byte, so an escaped quote stays inside the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With deepest 1, "[[1]]" fails at its second bracket, where depth becomes 2.
            if (++depth > deepest)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace trov::json
