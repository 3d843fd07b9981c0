#pragma once

// The shell configuration "trov.json": what windows to open and how the shell behaves.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov {

// One value per platform; this program runs the `linux` one.
template<typename T>
struct PlatformSpecific {
    T macos {};
    T linux {};
    T windows {};

    const T& current() const { return linux; }
    bool operator==(const PlatformSpecific&) const = default;
};

struct WindowConfig {
    std::string url;
    bool hide_title_bar = false;
    bool transparent_title_bar = false;
    bool hide_window_decorations = false;
    bool fullscreen = false;
    bool maximize = false;
    double width = 0;
    double height = 0;
    bool resizable = true;
    std::string url_type;
    bool always_on_top = false;
    bool dark_mode = false;
    bool disabled_web_shortcuts = false;
    std::string activation_shortcut;
    bool hide_on_close = false;
    bool incognito = false;
    bool restore_last_url = true;
    bool password_autosave = false;
    std::optional<std::string> title;
    bool enable_wasm = false;
    bool new_window = false;
    bool start_to_tray = false;
    bool force_internal_navigation = false;
    std::string internal_url_regex;
    bool enable_find = false;
    bool navigation_buttons = false;
    bool hide_dock_icon = false;
    bool site_styles = true;
    uint32_t zoom = 100;
    double min_width = 0;
    double min_height = 0;
    bool ignore_certificate_errors = false;

    bool operator==(const WindowConfig&) const = default;
};

struct TrovConfig {
    std::vector<WindowConfig> windows;
    PlatformSpecific<std::string> user_agent;
    PlatformSpecific<bool> system_tray;
    std::string system_tray_path;
    std::string proxy_url;
    std::string download_dir;
    bool basic_auth = false;
    bool multi_instance = false;
    bool multi_window = false;
    bool launch_at_login = false;
    std::vector<std::string> content_blocking;

    // Not keys of the document: set at build time from the application folder.
    std::optional<std::string> user_script;
    std::optional<std::filesystem::path> extensions_dir;
    bool use_identifier = false;

    bool operator==(const TrovConfig&) const = default;
};

// Reads trov.json strictly: unknown keys are skipped, a key given twice, a missing required
// key and a value of the wrong type are errors that name the key, line and column.
Result<TrovConfig> parse_trov_config(std::string_view text);

// The window configuration as the page receives it: all keys, in ascending order.
nlohmann::json window_config_to_json(const WindowConfig&);

} // namespace trov
