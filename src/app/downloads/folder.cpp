#include "app/downloads/folder.h"

#include <system_error>

namespace trov {

namespace {

// The text of the path resolver when the desktop does not name a folder.
constexpr const char* unknown_path = "unknown path";

// The folder that a setting other than "" names: "~" and "~/R" under home, anything else as
// written. Whether it is absolute is checked by the caller.
Result<std::filesystem::path> configured_folder(std::string_view configured, std::optional<std::filesystem::path> home)
{
    if (configured != "~" && !configured.starts_with("~/"))
        return std::filesystem::path(configured);
    if (!home)
        return make_error(unknown_path, ErrorKind::NotFound);
    if (configured == "~")
        return std::move(*home);
    std::string_view relative = configured.substr(2);
    if (relative.starts_with('/'))
        return make_error("Download directory after ~/ must be relative to the home directory", ErrorKind::InvalidInput);
    return *home / relative;
}

} // namespace

Result<std::filesystem::path> resolve_download_dir(std::string_view configured, std::optional<std::filesystem::path> user_downloads,
    std::optional<std::filesystem::path> home)
{
    std::filesystem::path folder;
    if (configured.empty()) {
        if (!user_downloads)
            return make_error(unknown_path, ErrorKind::NotFound);
        folder = std::move(*user_downloads);
    } else {
        folder = TROV_TRY(configured_folder(configured, std::move(home)));
        if (folder.native().empty() || !folder.native().starts_with('/') || configured.find('\0') != std::string_view::npos)
            return make_error("Download directory must be an absolute path or ~/path", ErrorKind::InvalidInput);
    }

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return make_error("Cannot create download directory " + folder.string() + ": " + error.message());
    return folder;
}

} // namespace trov
