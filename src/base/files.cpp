/*
 * Reads and writes files with POSIX calls and turns errno into Error kinds. Both readers open a
 * descriptor and drain it through read_all under a size limit, and read_state_file first uses
 * fstat to make sure it has a regular file within that limit. write_file_atomic creates the parent
 * folders, writes a temporary file (a random name, or a fixed one that open_fixed_temporary
 * prepares), syncs and closes it, and renames it over the target. It removes the temporary after
 * any failed step and can also flush the folder.
 */
#include "base/files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace trov {

// ENOTDIR (a part of the path is a file) counts as NotFound as well; any errno not listed is
// Other.
static ErrorKind kind_for_errno(int error_number)
{
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return ErrorKind::PermissionDenied;
    case EEXIST:
        return ErrorKind::AlreadyExists;
    default:
        return ErrorKind::Other;
    }
}

// E.g. what "open /a" with ENOENT gives "open /a: No such file or directory"; an empty what gives
// the system's message alone.
Error errno_error(const std::string& what, int error_number)
{
    std::string message = std::strerror(error_number);
    if (!what.empty())
        message = what + ": " + message;
    return make_error(std::move(message), kind_for_errno(error_number));
}

static Error too_large(size_t max_size)
{
    return make_error("it is larger than " + std::to_string(max_size) + " bytes", ErrorKind::InvalidData);
}

// Reads `fd` to its end, at most `max_size` bytes: a file that grows while it is read is cut off
// with an error, never taken in part.
static Result<std::string> read_all(int fd, size_t max_size, size_t expected = 0)
{
    std::string content;
    // The size from fstat is only a hint for the first allocation; 0 reserves nothing.
    content.reserve(expected);
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR)
                continue;
            return errno_error("", errno);
        }
        if (n == 0)
            return content;
        // Checked before appending, so content never passes max_size; e.g. with a limit of 10, 8
        // bytes held and 4 more read, the read fails.
        if (content.size() + size_t(n) > max_size)
            return too_large(max_size);
        content.append(buffer, size_t(n));
    }
}

Result<std::string> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno_error("", errno);
    // SIZE_MAX leaves the size check without effect, so read_file takes any length.
    auto content = read_all(fd, SIZE_MAX);
    ::close(fd);
    return content;
}

Result<std::string> read_state_file(const std::filesystem::path& path, size_t max_size, bool follow_links)
{
    // O_NONBLOCK keeps open from waiting for a FIFO's writer; O_NOFOLLOW is added only when links
    // must not be followed.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        int saved = errno;
        // With O_NOFOLLOW, ELOOP means the last part of the path is a symbolic link, which is
        // reported as InvalidData with a reason.
        if (saved == ELOOP && !follow_links)
            return make_error("it is a symbolic link", ErrorKind::InvalidData);
        return errno_error("", saved);
    }
    struct stat info;
    Result<std::string> content = make_error("", ErrorKind::Other);
    if (::fstat(fd, &info) != 0)
        content = errno_error("", errno);
    else if (!S_ISREG(info.st_mode))
        content = make_error("it is not a regular file", ErrorKind::InvalidData);
    else if (uint64_t(info.st_size) > max_size)
        content = too_large(max_size);
    else
        content = read_all(fd, max_size, size_t(info.st_size));
    ::close(fd);
    return content;
}

// Writes all of `content`: 0, or the errno of the write that failed.
static int write_all(int fd, std::string_view content)
{
    // write may write only part of the data, so the loop drops what was written and goes on with
    // the rest.
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.remove_prefix(size_t(n));
    }
    return 0;
}

// The error of a failed step, named as the caller asked for.
static Error step_error(const AtomicWriteOptions& options, const std::string& step, int error_number)
{
    return errno_error(options.describe_errors ? step : "", error_number);
}

// Opens a fixed temporary file for writing, emptied and with exactly the options' mode. A plain
// file left by an earlier failed write is reused, but never through a link: a symbolic link in
// its place is not followed, and a symbolic or hard link is replaced by a new file.
static Result<int> open_fixed_temporary(const std::filesystem::path& temporary, const AtomicWriteOptions& options)
{
    // The first attempt may reuse an existing file; after a link is removed, the second adds
    // O_EXCL, so it must create a new file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        if (attempt > 0)
            flags |= O_EXCL;
        int fd = ::open(temporary.c_str(), flags, options.mode);
        if (fd < 0) {
            // ELOOP under O_NOFOLLOW means the temporary is a symbolic link: the link itself is
            // removed, never its target, and ENOENT is accepted.
            if (errno == ELOOP && attempt == 0) {
                if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
                    return step_error(options, "remove the link " + temporary.string(), errno);
                continue;
            }
            return step_error(options, "open " + temporary.string(), errno);
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            int saved = errno;
            ::close(fd);
            return step_error(options, "inspect " + temporary.string(), saved);
        }
        // Anything but a regular file is refused rather than written.
        if (!S_ISREG(status.st_mode)) {
            ::close(fd);
            return make_error(temporary.string() + " is not a regular file");
        }
        // A hard link shares its data with another name, so writing through it would change that
        // file; the name is removed and a new file is made.
        if (status.st_nlink > 1 && attempt == 0) {
            ::close(fd);
            if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
                return step_error(options, "remove the link " + temporary.string(), errno);
            continue;
        }
        // fchmod sets the bits exactly, because open's mode only applies to a new file; ftruncate
        // drops what an earlier write left.
        if (::fchmod(fd, options.mode) != 0 || ::ftruncate(fd, 0) != 0) {
            int saved = errno;
            ::close(fd);
            return step_error(options, "prepare " + temporary.string(), saved);
        }
        return fd;
    }
    return make_error("open " + temporary.string() + ": the file keeps changing");
}

void flush_parent_folder(const std::filesystem::path& path)
{
    // A path without a folder part is in the current folder.
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode)
{
    return write_file_atomic(path, content, AtomicWriteOptions {.mode = mode});
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view content, const AtomicWriteOptions& options)
{
    if (path.has_parent_path()) {
        std::error_code ec;
        // The error code's value is passed on as an errno.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return step_error(options, "create the folder " + path.parent_path().string(), ec.value());
    }
    std::filesystem::path temporary = options.temporary;
    int fd = -1;
    if (temporary.empty()) {
        std::random_device random;
        temporary = path;
        // E.g. "state.json.tmp-123" next to the target; O_EXCL makes an existing file of that name
        // an error rather than reused.
        temporary += ".tmp-" + std::to_string(random());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
        if (fd < 0)
            return step_error(options, "open " + temporary.string(), errno);
    } else {
        fd = TROV_TRY(open_fixed_temporary(temporary, options));
    }
    Status written;
    // Each step runs only if the ones before it worked, but close always runs, and the first error
    // is the one returned.
    if (int error = write_all(fd, content))
        written = step_error(options, "write " + temporary.string(), error);
    if (written.ok() && ::fsync(fd) != 0)
        written = step_error(options, "flush " + temporary.string(), errno);
    if (::close(fd) != 0 && written.ok())
        written = step_error(options, "close " + temporary.string(), errno);
    // The temporary is in the target's folder, so rename replaces the target in one step.
    if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = step_error(options, "rename " + temporary.string() + " to " + path.string(), errno);
    if (!written.ok()) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (options.flush_folder)
        flush_parent_folder(path);
    return {};
}

} // namespace trov
