/*
 * Reads a page command's arguments by key with the type each caller asks for, turning an absent
 * key or a value of another type into an InvalidInput error. Each reader starts from find, which
 * treats a null value like an absent key: the optional readers answer none there, and the required
 * ones answer the missing error. string and boolean wrap their optional readers, so a value of the
 * wrong type reports a type error before absence is considered. describe_json names the offending
 * value inside type errors.
 */
#include "shell/invoke_args.h"

#include <charconv>
#include <limits>

namespace trov::shell {

std::string describe_json(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string:
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: {
        std::string text = value.dump();
        // A float whose dump has no point or exponent, such as "5", gets ".0" appended, so the
        // message reads "5.0" and still looks like a floating point number.
        if (text.find_first_of(".eE") == std::string::npos)
            text += ".0";
        return "floating point `" + text + "`";
    }
    default:
        return "value";
    }
}

Error Args::invalid(std::string_view key, const std::string& reason) const
{
    return make_error("invalid args `" + std::string(key) + "` for command `" + m_request.command + "`: " + reason, ErrorKind::InvalidInput);
}

Error Args::missing(std::string_view key) const
{
    return make_error("command " + m_request.command + " missing required key " + std::string(key), ErrorKind::InvalidInput);
}

const nlohmann::json* Args::find(std::string_view key) const
{
    // Arguments that are not an object hold no keys, so every reader sees each key as absent.
    if (!m_request.args.is_object())
        return nullptr;
    auto it = m_request.args.find(key);
    if (it == m_request.args.end() || it->is_null())
        return nullptr;
    return &*it;
}

Result<nlohmann::json> Args::value(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return missing(key);
    return *value;
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid(key, "invalid type: " + describe_json(*value) + ", expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> Args::string(std::string_view key) const
{
    // A value of the wrong type fails inside optional_string and is passed on here; only an absent
    // or null key reaches missing.
    auto text = TROV_TRY(optional_string(key));
    if (!text)
        return missing(key);
    return std::move(*text);
}

Result<double> Args::f64(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return missing(key);
    // Integers are accepted too and converted to double.
    if (!value->is_number())
        return invalid(key, "invalid type: " + describe_json(*value) + ", expected f64");
    return value->get<double>();
}

Result<std::optional<int64_t>> Args::optional_i64(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return std::optional<int64_t>();
    // nlohmann counts unsigned numbers as integers too, so this check must come before the type
    // check. Otherwise 9223372036854775808 would pass the type check and wrap in get<int64_t>. It
    // is reported as a bad value, not a bad type.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return invalid(key, "invalid value: integer `" + value->dump() + "`, expected i64");
    if (!value->is_number_integer())
        return invalid(key, "invalid type: " + describe_json(*value) + ", expected i64");
    return std::optional<int64_t>(value->get<int64_t>());
}

Result<uint8_t> Args::u8(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return missing(key);
    if (!value->is_number_integer())
        return invalid(key, "invalid type: " + describe_json(*value) + ", expected u8");
    // Unsigned values are compared as uint64_t, and signed ones must lie in 0..255. So -1 and 256
    // both fail, and 255 passes.
    if (value->is_number_unsigned() ? value->get<uint64_t>() > 255 : (value->get<int64_t>() < 0 || value->get<int64_t>() > 255))
        return invalid(key, "invalid value: integer `" + value->dump() + "`, expected u8");
    return uint8_t(value->get<int64_t>());
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return std::optional<bool>();
    if (!value->is_boolean())
        return invalid(key, "invalid type: " + describe_json(*value) + ", expected a boolean");
    return std::optional<bool>(value->get<bool>());
}

Result<bool> Args::boolean(std::string_view key) const
{
    auto flag = TROV_TRY(optional_boolean(key));
    if (!flag)
        return missing(key);
    return *flag;
}

} // namespace trov::shell
