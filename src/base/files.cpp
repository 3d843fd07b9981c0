#include "base/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace trov {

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

Error errno_error(const std::string& what, int error_number)
{
    std::string message = std::strerror(error_number);
    if (!what.empty())
        message = what + ": " + message;
    return make_error(std::move(message), kind_for_errno(error_number));
}

Result<std::string> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno_error("", errno);
    std::string content;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            return errno_error("", saved);
        }
        if (n == 0)
            break;
        content.append(buffer, size_t(n));
    }
    ::close(fd);
    return content;
}

static Status write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno_error("", errno);
        }
        content.remove_prefix(size_t(n));
    }
    return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode)
{
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return make_error(ec.message(), kind_for_errno(ec.value()));
    }
    std::random_device random;
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(random());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno_error("", errno);
    Status written = write_all(fd, content);
    if (written.ok() && ::fsync(fd) != 0)
        written = errno_error("", errno);
    if (::close(fd) != 0 && written.ok())
        written = errno_error("", errno);
    if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = errno_error("", errno);
    if (!written.ok())
        ::unlink(temporary.c_str());
    return written;
}

} // namespace trov
