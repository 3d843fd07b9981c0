#pragma once

// Where the single-instance socket lives: a folder that only the user can enter, so that no
// other user can listen in the running instance's place or reach it.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace trov::shell {

// The socket of an application for the current user, in a folder named after the application:
// in the user's runtime folder when it is what the desktop promises (an absolute folder of the
// user's own that no one else may enter), else in the cache folder. Empty when neither is
// absolute.
std::filesystem::path single_instance_socket(std::string_view identifier, const std::optional<std::filesystem::path>& runtime,
    const std::filesystem::path& cache);

// Makes `folder` one that only this user can enter: created with mode 0700 when missing, its
// parents as usual; an existing one must be a folder of this user, not a link, and loses any
// access of others.
Status make_private_folder(const std::filesystem::path& folder);

} // namespace trov::shell
