#include "app/downloads/folder.h"

#include <system_error>

namespace trov {

namespace {

// The text of the path resolver when the desktop does not name a folder.
constexpr const char* unknown_path = "unknown path";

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
        if (configured == "~" || configured.starts_with("~/")) {
            if (!home)
                return make_error(unknown_path, ErrorKind::NotFound);
            if (configured == "~") {
                folder = std::move(*home);
            } else {
                std::string_view relative = configured.substr(2);
                if (relative.starts_with('/'))
                    return make_error("Download directory after ~/ must be relative to the home directory", ErrorKind::InvalidInput);
                folder = *home / relative;
            }
        } else {
            folder = std::filesystem::path(configured);
        }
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
