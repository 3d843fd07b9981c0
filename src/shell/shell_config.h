#pragma once

#include "base/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trov::shell {

// The application configuration of the window shell ("shell.json"): who the application is and
// how its pages are secured. Packaging settings in the same document are not read here.
struct ShellConfig {
    std::optional<std::string> product_name;
    std::string identifier;
    std::optional<std::string> version;
    std::optional<std::string> main_binary_name;
    // Expose the shell's own global object to pages.
    bool with_global_shell = false;
    std::optional<std::string> csp;
    std::map<std::string, std::string> headers;
};

Result<ShellConfig> parse_shell_config(std::string_view text);

// An identifier that can name a file or folder: not empty, no "/", not made only of dots.
bool is_safe_identifier(std::string_view identifier);

} // namespace trov::shell
