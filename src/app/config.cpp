/*
 * Turns trov.json text into a TrovConfig, and turns a WindowConfig back into a JSON object. Each
 * JSON type has its own read_value overload, which checks the type and names the expected one,
 * with a position, in its error. A Field ties a key to one of these readers and, for an optional
 * key, to a default. read_record runs a list of Fields over either an object, matched by key, or
 * an array, matched by position, so each record type is written once as a field list.
 * parse_trov_config runs this on the root value, then empties the fields that are not keys of the
 * document.
 */
#include "app/config.h"

#include "base/json_reader.h"

#include <functional>
#include <limits>

namespace trov {

namespace {

using json::Value;

Error error_at(std::string message, const json::Position& at)
{
    return make_error(std::move(message) + " at " + json::describe_position(at), ErrorKind::InvalidData);
}

Error type_error(const Value& value, std::string_view expected)
{
    // An object or array is reported where it opens; a scalar is reported where it ends.
    const json::Position& at = (value.is_object() || value.is_array()) ? value.begin : value.end;
    return error_at("invalid type: " + json::describe_unexpected(value) + ", expected " + std::string(expected), at);
}

Status read_value(const Value& value, bool& out)
{
    if (!value.is_boolean())
        return type_error(value, "a boolean");
    out = value.boolean;
    return {};
}

Status read_value(const Value& value, std::string& out)
{
    if (!value.is_string())
        return type_error(value, "a string");
    out = value.text;
    return {};
}

Status read_value(const Value& value, double& out)
{
    if (!value.is_number())
        return type_error(value, "f64");
    out = *json::to_double(value);
    return {};
}

Status read_value(const Value& value, uint32_t& out)
{
    // Only an integer literal gets past this check. Any other number gets the type error, not the
    // range error below.
    if (!value.is_integer_literal())
        return type_error(value, "u32");
    auto number = json::to_uint64(value);
    // Values above 4294967295, and values to_uint64 cannot give, get this error. For example,
    // 4294967296 fails here, while 4294967295 is stored.
    if (!number || *number > std::numeric_limits<uint32_t>::max())
        return error_at("invalid value: integer `" + value.text + "`, expected u32", value.end);
    out = uint32_t(*number);
    return {};
}

Status read_value(const Value& value, std::optional<std::string>& out)
{
    // Null clears the optional. Any other value must be a string.
    if (value.is_null()) {
        out.reset();
        return {};
    }
    std::string text;
    TROV_TRY_STATUS(read_value(value, text));
    out = std::move(text);
    return {};
}

Status read_value(const Value& value, std::vector<std::string>& out)
{
    if (!value.is_array())
        return type_error(value, "a sequence");
    // The vector is cleared first. If a later item fails, it keeps the items read before that
    // item.
    out.clear();
    for (const auto& item : value.items) {
        std::string text;
        TROV_TRY_STATUS(read_value(item, text));
        out.push_back(std::move(text));
    }
    return {};
}

// These are declared ahead so that the Field helpers and the PlatformSpecific reader can find
// these overloads when they call read_value.
template<typename T>
Status read_value(const Value&, PlatformSpecific<T>&);
Status read_value(const Value&, WindowConfig&);
Status read_value(const Value&, std::vector<WindowConfig>&);

// One key of a record: how to read it and, for optional keys, how to default it.
struct Field {
    // The key is compared byte for byte with object member keys. In the array form, the Field's
    // place in the list stands in for the key.
    std::string_view key;
    // This writes into a target captured by reference, so a Field must not outlive the variable it
    // fills.
    std::function<Status(const Value&)> read;
    // Empty for required keys.
    std::function<void()> set_default;
};

template<typename T>
Field required(std::string_view key, T& target)
{
    // A required field has no default, so read_record treats its absence as an error.
    return {key, [&target](const Value& value) { return read_value(value, target); }, nullptr};
}

template<typename T, typename D>
Field optional(std::string_view key, T& target, D fallback)
{
    // The fallback is held by copy. It is assigned only when the key is absent from an object, or
    // when an array ends before this field's place.
    return {key, [&target](const Value& value) { return read_value(value, target); }, [&target, fallback] { target = fallback; }};
}

// Reads a record from an object (keys in any order) or from an array (values in declared order).
Status read_record(const Value& value, std::string_view name, const std::vector<Field>& fields)
{
    std::string expected = "struct " + std::string(name);
    // In the array form, an item beyond the field count is an error at that item. If the array is
    // short, the missing tail is filled in order, and it stops at the first required field. For
    // example, a two-item WindowConfig array reads url and hide_title_bar, then defaults the third
    // and fourth fields. It then fails on fullscreen with "invalid length 2, expected struct
    // WindowConfig with 32 elements".
    if (value.is_array()) {
        for (size_t i = 0; i < value.items.size(); ++i) {
            if (i >= fields.size())
                return error_at("trailing characters", value.items[i].begin);
            TROV_TRY_STATUS(fields[i].read(value.items[i]));
        }
        for (size_t i = value.items.size(); i < fields.size(); ++i) {
            if (!fields[i].set_default) {
                return error_at("invalid length " + std::to_string(value.items.size()) + ", expected " + expected + " with "
                        + std::to_string(fields.size()) + " elements",
                    value.end);
            }
            fields[i].set_default();
        }
        return {};
    }
    if (!value.is_object())
        return type_error(value, expected);

    // This array is indexed like `fields`. It catches a key given twice, and after the loop it
    // marks which keys still need a default or an error.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& member : value.members) {
        size_t index = 0;
        while (index < fields.size() && fields[index].key != member.key)
            ++index;
        // A key that matches no field is ignored.
        if (index == fields.size())
            continue;
        // The first occurrence of the key has already been read into the target before this error.
        if (seen[index])
            return error_at("duplicate field `" + member.key + "`", member.key_end);
        seen[index] = true;
        TROV_TRY_STATUS(fields[index].read(member.value));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (seen[i])
            continue;
        if (!fields[i].set_default)
            return error_at("missing field `" + std::string(fields[i].key) + "`", value.end);
        fields[i].set_default();
    }
    return {};
}

template<typename T>
Status read_value(const Value& value, PlatformSpecific<T>& out)
{
    // All three platform keys are required, even though the shell only uses `linux`.
    return read_record(value, "PlatformSpecific",
        {
            required("macos", out.macos),
            required("linux", out.linux),
            required("windows", out.windows),
        });
}

Status read_value(const Value& value, WindowConfig& out)
{
    // The list order also sets the positions used by the array form, which has 32 elements. Each
    // fallback matches that member's initializer in WindowConfig.
    return read_record(value, "WindowConfig",
        {
            required("url", out.url),
            required("hide_title_bar", out.hide_title_bar),
            optional("transparent_title_bar", out.transparent_title_bar, false),
            optional("hide_window_decorations", out.hide_window_decorations, false),
            required("fullscreen", out.fullscreen),
            required("maximize", out.maximize),
            required("width", out.width),
            required("height", out.height),
            required("resizable", out.resizable),
            required("url_type", out.url_type),
            required("always_on_top", out.always_on_top),
            required("dark_mode", out.dark_mode),
            required("disabled_web_shortcuts", out.disabled_web_shortcuts),
            required("activation_shortcut", out.activation_shortcut),
            required("hide_on_close", out.hide_on_close),
            required("incognito", out.incognito),
            optional("restore_last_url", out.restore_last_url, true),
            optional("password_autosave", out.password_autosave, false),
            optional("title", out.title, std::optional<std::string>()),
            required("enable_wasm", out.enable_wasm),
            optional("new_window", out.new_window, false),
            required("start_to_tray", out.start_to_tray),
            optional("force_internal_navigation", out.force_internal_navigation, false),
            optional("internal_url_regex", out.internal_url_regex, std::string()),
            optional("enable_find", out.enable_find, false),
            optional("navigation_buttons", out.navigation_buttons, false),
            optional("hide_dock_icon", out.hide_dock_icon, false),
            optional("site_styles", out.site_styles, true),
            optional("zoom", out.zoom, uint32_t(100)),
            optional("min_width", out.min_width, 0.0),
            optional("min_height", out.min_height, 0.0),
            optional("ignore_certificate_errors", out.ignore_certificate_errors, false),
        });
}

// This works like the string sequence reader. The vector is cleared, and each item must be a full
// WindowConfig record.
Status read_value(const Value& value, std::vector<WindowConfig>& out)
{
    if (!value.is_array())
        return type_error(value, "a sequence");
    out.clear();
    for (const auto& item : value.items) {
        WindowConfig window;
        TROV_TRY_STATUS(read_value(item, window));
        out.push_back(std::move(window));
    }
    return {};
}

} // namespace

Result<TrovConfig> parse_trov_config(std::string_view text)
{
    // A JSON syntax error is returned as it is, before any field is read.
    Value root = TROV_TRY(json::parse(text));
    TrovConfig config;
    TROV_TRY_STATUS(read_record(root, "TrovConfig",
        {
            required("windows", config.windows),
            required("user_agent", config.user_agent),
            required("system_tray", config.system_tray),
            required("system_tray_path", config.system_tray_path),
            required("proxy_url", config.proxy_url),
            optional("download_dir", config.download_dir, std::string()),
            optional("basic_auth", config.basic_auth, false),
            optional("multi_instance", config.multi_instance, false),
            optional("multi_window", config.multi_window, false),
            optional("launch_at_login", config.launch_at_login, false),
            optional("content_blocking", config.content_blocking, std::vector<std::string>()),
        }));
    // Keys with these names in the text would be skipped as unknown, so these three fields are
    // always empty or false when this function returns.
    config.user_script.reset();
    config.extensions_dir.reset();
    config.use_identifier = false;
    return config;
}

// Writes every WindowConfig field under the same key that read_value for WindowConfig reads.
nlohmann::json window_config_to_json(const WindowConfig& w)
{
    // nlohmann::json keeps object keys in a sorted map, so the text lists them in byte order.
    nlohmann::json out = nlohmann::json::object();
    out["url"] = w.url;
    out["hide_title_bar"] = w.hide_title_bar;
    out["transparent_title_bar"] = w.transparent_title_bar;
    out["hide_window_decorations"] = w.hide_window_decorations;
    out["fullscreen"] = w.fullscreen;
    out["maximize"] = w.maximize;
    out["width"] = w.width;
    out["height"] = w.height;
    out["resizable"] = w.resizable;
    out["url_type"] = w.url_type;
    out["always_on_top"] = w.always_on_top;
    out["dark_mode"] = w.dark_mode;
    out["disabled_web_shortcuts"] = w.disabled_web_shortcuts;
    out["activation_shortcut"] = w.activation_shortcut;
    out["hide_on_close"] = w.hide_on_close;
    out["incognito"] = w.incognito;
    out["restore_last_url"] = w.restore_last_url;
    out["password_autosave"] = w.password_autosave;
    // A missing title becomes null, which the reader turns back into an empty title.
    out["title"] = w.title ? nlohmann::json(*w.title) : nlohmann::json(nullptr);
    out["enable_wasm"] = w.enable_wasm;
    out["new_window"] = w.new_window;
    out["start_to_tray"] = w.start_to_tray;
    out["force_internal_navigation"] = w.force_internal_navigation;
    out["internal_url_regex"] = w.internal_url_regex;
    out["enable_find"] = w.enable_find;
    out["navigation_buttons"] = w.navigation_buttons;
    out["hide_dock_icon"] = w.hide_dock_icon;
    out["site_styles"] = w.site_styles;
    out["zoom"] = w.zoom;
    out["min_width"] = w.min_width;
    out["min_height"] = w.min_height;
    out["ignore_certificate_errors"] = w.ignore_certificate_errors;
    return out;
}

} // namespace trov
