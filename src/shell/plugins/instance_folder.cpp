/*
 * Chooses the single-instance socket's path and makes its folder private to the user. A runtime
 * folder is used only when lstat shows it is absolute, a real folder owned by this user, and
 * closed to group and others. Otherwise the cache folder is used. make_private_folder opens the
 * folder without following links and checks it, so the checks apply to the very folder that was
 * opened.
 */
#include "shell/plugins/instance_folder.h"

#include "base/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trov::shell {

namespace {

// Whether a runtime folder is what the desktop promises: an absolute folder of this user that no
// one else may enter.
bool is_private_runtime_folder(const std::filesystem::path& folder)
{
    // lstat does not follow a symlink, so a link is never taken as the folder. The mask 077 covers
    // every group and other permission bit.
    struct stat status {};
    return folder.is_absolute() && ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid()
        && (status.st_mode & 077) == 0;
}

} // namespace

std::filesystem::path single_instance_socket(std::string_view identifier, const std::optional<std::filesystem::path>& runtime,
    const std::filesystem::path& cache)
{
    std::filesystem::path base;
    if (runtime && is_private_runtime_folder(*runtime))
        base = *runtime;
    else if (cache.is_absolute())
        base = cache;
    else
        return {};
    // With identifier "id" and runtime folder "/r", the result is "/r/id.instance/socket".
    return base / (std::string(identifier) + ".instance") / "socket";
}

Status make_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    // The error from creating the parents is not checked; a parent that could not be made shows up
    // as a mkdir failure below.
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno_error("Failed to create " + folder.string(), errno);
    // O_NOFOLLOW fails on a link and O_DIRECTORY fails on a non-folder. The fstat and fchmod calls
    // then act on this descriptor rather than on the name.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno_error("Failed to open " + folder.string(), errno);
    struct stat status {};
    Status result;
    if (::fstat(fd, &status) != 0)
        result = errno_error("Failed to read " + folder.string(), errno);
    else if (status.st_uid != ::getuid())
        result = make_error(folder.string() + " belongs to another user");
    else if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        result = errno_error("Failed to close " + folder.string() + " to other users", errno);
    ::close(fd);
    return result;
}

} // namespace trov::shell
