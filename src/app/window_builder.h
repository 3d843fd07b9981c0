#pragma once

// Every window of the shell, main window, additional windows and popups alike, is built here from
// the first window configuration.

#include "app/config.h"
#include "shell/app.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov {

// The address to open: a text (a web address or a path of the packaged content) or an address
// that is already an absolute URL and is opened as it is.
struct WindowAddress {
    std::string text;
    bool absolute = false;
};

// Given for popups: the web view that asked and the features of its request.
struct PopupPart {
    std::shared_ptr<shell::Window> opener;
    shell::WindowFeatures features;
};

// A page whose first load must meet the authentication handlers.
struct AuthTarget {
    std::string host;
    std::string url;
    bool basic_auth = false;
    bool ignore_certificate_errors = false;
};

// Native add-ons attached to every window after it is built, each by the part of the shell that
// owns it. An add-on that is not set is not attached.
struct WindowAttachments {
    std::function<void(shell::App&, shell::Window&, const std::string& label)> popup_close;
    std::function<void(shell::App&, shell::Window&)> script_dialogs;
    std::function<void(shell::App&, shell::Window&, const std::filesystem::path& store)> passkeys;
    std::function<void(shell::App&, shell::Window&)> navigation_buttons;
    // Installs its handlers before the window's first page starts to load.
    std::function<void(shell::App&, const std::shared_ptr<shell::Window>&, const AuthTarget&)> authentication;
    // The web view's own downloads, by the label of the window that started them.
    std::function<bool(shell::App&, const std::string& label, shell::DownloadEvent&)> downloads;
};

Result<std::shared_ptr<shell::Window>> build_window(shell::App&, const TrovConfig&, const shell::ShellConfig&, const WindowAddress&,
    const std::optional<PopupPart>&, const std::string& label, bool visible);

// The parts the builder decides that can be checked without a window.

// The configured size, limited to the logical size of the primary monitor less 40 for the bar.
shell::Size limit_to_monitor(shell::Size configured, const std::optional<shell::Monitor>&);

// "12, 34, 56" as an opaque colour; anything else is none.
std::optional<shell::Rgba> parse_title_bar_color(std::string_view text);

// "window.trovConfig = {...}" for a window or popup.
std::string page_config_line(const WindowConfig&, bool extensions_active, bool popup);

// The page scripts of a window, in the order they run.
std::vector<shell::UserScript> page_scripts_for(const TrovConfig&, const WindowConfig&, const std::string& config_line);

// Where the last address of the main window is kept.
inline constexpr std::string_view last_url_file = "last-url.txt";
inline constexpr std::string_view title_bar_color_file = "title-bar-color.txt";

} // namespace trov
