#pragma once

// Where downloads go and how the user hears about them: the download folder of the application,
// toasts in a window, and the record of the last finished download.

#include "app/downloads/messages.h"
#include "shell/app.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

// The configured download folder, created.
Result<std::filesystem::path> get_download_dir(shell::App&);

// The page action that a finished-download toast invokes when clicked.
inline constexpr std::string_view reveal_download_action = "reveal_download";

// The script that shows a toast in the page: `trovToast(<message>);`, or with the page command
// that a click on the toast invokes, `trovToast(<message>, <action>);`. Both texts are written as
// JavaScript string literals, so any text shows as itself and never reaches the page as code.
std::string toast_script(std::string_view message, std::optional<std::string_view> action = std::nullopt);

// Shows a plain toast in the window's page. May be called on any thread, which holds the window
// by weak reference only.
void show_toast(shell::App&, const std::weak_ptr<shell::Window>&, const std::string& message);

// Records the finished download and shows the toast whose click reveals it; without a path, the
// plain "saved" toast. May be called on any thread, as show_toast.
void show_download_finished(shell::App&, const std::weak_ptr<shell::Window>&, const std::optional<std::filesystem::path>&,
    const std::optional<std::string>& language);

} // namespace trov
