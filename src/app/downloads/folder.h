#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace trov {

// The download folder for the configured `download_dir` text: "" is the user's download folder,
// "~" the home folder, "~/R" the folder R under home, anything else an absolute folder. The
// folder and its missing parents are created on every call. `user_downloads` and `home` are what
// the desktop reports; none means the desktop could not say.
Result<std::filesystem::path> resolve_download_dir(std::string_view configured, std::optional<std::filesystem::path> user_downloads,
    std::optional<std::filesystem::path> home);

} // namespace trov
