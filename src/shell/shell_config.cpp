/*
 * Parses the shell's JSON text into a ShellConfig. The JSON is parsed first, and duplicate
 * top-level keys are rejected. The identity strings are then read, with identifier required and
 * checked by is_safe_identifier, and the optional "app" section comes last. Every error is
 * ErrorKind::InvalidData and names a position in the text; keys it does not know are ignored.
 */
#include "shell/shell_config.h"

#include "base/json_reader.h"

namespace trov::shell {

namespace {

Error type_error(const json::Value& value, std::string_view expected)
{
    // Objects and arrays are reported at their start and scalars at their end.
    const json::Position& at = (value.is_object() || value.is_array()) ? value.begin : value.end;
    return make_error("invalid type: " + json::describe_unexpected(value) + ", expected " + std::string(expected) + " at "
            + json::describe_position(at),
        ErrorKind::InvalidData);
}

Result<std::optional<std::string>> optional_string(const json::Value& object, std::string_view key)
{
    const json::Value* value = object.find(key);
    // An absent key and a null value both read as none.
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return type_error(*value, "a string");
    return std::optional<std::string>(value->text);
}

} // namespace

bool is_safe_identifier(std::string_view identifier)
{
    // Empty, a "/" or a NUL is refused.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier.find('\0') != std::string_view::npos)
        return false;
    // Names made only of dots, such as "." or "...", are refused, while "..x" passes.
    return identifier.find_first_not_of('.') != std::string_view::npos;
}

Result<ShellConfig> parse_shell_config(std::string_view text)
{
    json::Value root = TROV_TRY(json::parse(text));
    if (!root.is_object())
        return type_error(root, "struct Config");
    // Compares each top-level key with every earlier one and reports the later duplicate at its
    // key position; keys of nested objects are not checked here.
    for (size_t i = 0; i < root.members.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (root.members[j].key == root.members[i].key)
                return make_error("duplicate field `" + root.members[i].key + "` at " + json::describe_position(root.members[i].key_end),
                    ErrorKind::InvalidData);
        }
    }

    ShellConfig config;
    config.product_name = TROV_TRY(optional_string(root, "productName"));
    config.version = TROV_TRY(optional_string(root, "version"));
    config.main_binary_name = TROV_TRY(optional_string(root, "mainBinaryName"));
    auto identifier = TROV_TRY(optional_string(root, "identifier"));
    // "identifier": null counts as missing as well.
    if (!identifier)
        return make_error("missing field `identifier` at " + json::describe_position(root.end), ErrorKind::InvalidData);
    if (!is_safe_identifier(*identifier))
        return make_error("invalid identifier `" + *identifier + "`: it must not be empty, hold \"/\" or be made only of dots",
            ErrorKind::InvalidData);
    config.identifier = *identifier;

    // Without "app", with_global_shell, csp and headers keep their defaults.
    if (const json::Value* app = root.find("app")) {
        if (!app->is_object())
            return type_error(*app, "struct AppConfig");
        if (const json::Value* global = app->find("withGlobalShell")) {
            if (!global->is_boolean())
                return type_error(*global, "a boolean");
            config.with_global_shell = global->boolean;
        }
        if (const json::Value* security = app->find("security")) {
            if (!security->is_object())
                return type_error(*security, "struct SecurityConfig");
            config.csp = TROV_TRY(optional_string(*security, "csp"));
            if (const json::Value* headers = security->find("headers")) {
                if (!headers->is_object())
                    return type_error(*headers, "a map");
                // Each header value must be a string; for example, "X-Frame-Options": 1 fails with
                // "a string" expected.
                for (const auto& member : headers->members) {
                    if (!member.value.is_string())
                        return type_error(member.value, "a string");
                    config.headers[member.key] = member.value.text;
                }
            }
        }
    }
    return config;
}

} // namespace trov::shell
