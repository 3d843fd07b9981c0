#pragma once

// Where downloads go and how the user hears about them: the download folder of the application,
// toasts in a window, and the record of the last finished download.

#include "app/downloads/messages.h"
#include "shell/app.h"

#include <filesystem>
#include <optional>
#include <string>

namespace trov {

// The configured download folder, created.
Result<std::filesystem::path> get_download_dir(shell::App&);

// Shows a plain toast in the window's page.
void show_toast(shell::App&, const std::shared_ptr<shell::Window>&, const std::string& message);

// Records the finished download and shows the toast whose click reveals it; without a path, the
// plain "saved" toast.
void show_download_finished(shell::App&, const std::shared_ptr<shell::Window>&, const std::optional<std::filesystem::path>&,
    const std::optional<std::string>& language);

} // namespace trov
