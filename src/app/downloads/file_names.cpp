#include "app/downloads/file_names.h"

#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace trov {

namespace {

constexpr int max_create_attempts = 100;

bool holds_nul(const std::filesystem::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

bool is_taken(const std::filesystem::path& path, const std::set<std::string>& reserved)
{
    if (reserved.contains(path.native()))
        return true;
    // lstat, not stat: a dangling symbolic link names no file, but the name is still not free.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The counter of a stem that ends in "-N" (N an unsigned 32-bit decimal, optionally with "+").
std::optional<uint32_t> trailing_counter(std::string_view digits)
{
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string next_stem(const std::string& stem)
{
    size_t dash = stem.rfind('-');
    if (dash != std::string::npos) {
        auto counter = trailing_counter(std::string_view(stem).substr(dash + 1));
        // A counter at its largest value cannot count on; the name then grows a new counter
        // instead of coming back unchanged, which would offer a taken name as free.
        if (counter && *counter != std::numeric_limits<uint32_t>::max())
            return stem.substr(0, dash) + "-" + std::to_string(*counter + 1);
    }
    return stem + "-1";
}

std::filesystem::path first_free(std::filesystem::path path, const std::set<std::string>& reserved)
{
    if (holds_nul(path))
        return path;
    while (is_taken(path, reserved)) {
        std::string name = next_stem(path.stem().native());
        std::string extension = path.extension().native();
        // The extension keeps its dot; "file." has the extension "." and becomes "file-1.".
        name += extension;
        path = path.parent_path() / name;
    }
    return path;
}

} // namespace

std::string sanitize_download_filename(std::string_view suggested)
{
    std::string_view rest = suggested;
    while (true) {
        size_t separator = rest.find_last_of("/\\");
        std::string_view piece = separator == std::string_view::npos ? rest : rest.substr(separator + 1);
        std::string_view trimmed = trim_unicode(piece);
        if (!trimmed.empty()) {
            if (trimmed == "." || trimmed == "..")
                return "download";
            return std::string(trimmed);
        }
        if (separator == std::string_view::npos)
            return "download";
        rest = rest.substr(0, separator);
    }
}

DownloadNameRegistry& DownloadNameRegistry::process_wide()
{
    static DownloadNameRegistry registry;
    return registry;
}

bool DownloadNameRegistry::is_reserved(const std::filesystem::path& path) const
{
    std::lock_guard lock(m_mutex);
    return m_paths.contains(path.native());
}

size_t DownloadNameRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_paths.size();
}

NameReservation::NameReservation(NameReservation&& other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr))
    , m_path(std::move(other.m_path))
{
}

NameReservation& NameReservation::operator=(NameReservation&& other) noexcept
{
    if (this != &other) {
        release();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

NameReservation::~NameReservation()
{
    release();
}

void NameReservation::release()
{
    if (!m_registry)
        return;
    std::lock_guard lock(m_registry->m_mutex);
    m_registry->m_paths.erase(m_path.native());
    m_registry->m_partial.erase(m_path.native());
    m_registry->m_abandoned.erase(m_path.native());
    m_registry = nullptr;
}

bool NameReservation::hold_partial_file()
{
    if (!m_registry)
        return false;
    std::lock_guard lock(m_registry->m_mutex);
    if (m_registry->m_quitting)
        return false;
    m_registry->m_partial.insert(m_path.native());
    return true;
}

bool NameReservation::abandoned() const
{
    if (!m_registry)
        return false;
    std::lock_guard lock(m_registry->m_mutex);
    return m_registry->m_abandoned.contains(m_path.native());
}

bool NameReservation::complete()
{
    if (!m_registry)
        return false;
    bool kept = false;
    {
        std::lock_guard lock(m_registry->m_mutex);
        kept = !m_registry->m_abandoned.contains(m_path.native());
    }
    release();
    return kept;
}

size_t DownloadNameRegistry::remove_partial_files()
{
    std::lock_guard lock(m_mutex);
    m_quitting = true;
    size_t removed = 0;
    for (const std::string& path : m_partial) {
        if (::unlink(path.c_str()) == 0)
            ++removed;
        else if (errno != ENOENT)
            std::fprintf(stderr, "[Trov] Failed to remove partial download %s: %s\n", path.c_str(), errno_error("", errno).message.c_str());
        m_abandoned.insert(path);
    }
    m_partial.clear();
    return removed;
}

NameReservation NameReservation::reserve_free(const std::filesystem::path& path, DownloadNameRegistry& registry)
{
    std::lock_guard lock(registry.m_mutex);
    NameReservation reservation;
    reservation.m_path = first_free(path, registry.m_paths);
    registry.m_paths.insert(reservation.m_path.native());
    reservation.m_registry = &registry;
    return reservation;
}

std::string check_file_or_append(const std::filesystem::path& path, const DownloadNameRegistry& registry)
{
    std::filesystem::path free;
    {
        std::lock_guard lock(registry.m_mutex);
        free = first_free(path, registry.m_paths);
    }
    return to_valid_utf8(free.native());
}

Result<CreatedFile> create_download_file(const std::filesystem::path& path, DownloadNameRegistry& registry)
{
    // The C interfaces end a name at NUL: "a\0b" would create "a". Such a name is refused.
    if (holds_nul(path))
        return make_error("file name contains a NUL character", ErrorKind::InvalidInput);

    NameReservation candidate = NameReservation::reserve_free(path, registry);
    for (int attempt = 0; attempt < max_create_attempts;) {
        int fd = ::open(candidate.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        int error = errno;
        if (fd >= 0) {
            if (!candidate.hold_partial_file()) {
                // The application quit while the file was being made.
                ::close(fd);
                ::unlink(candidate.path().c_str());
                return make_error("the application is quitting");
            }
            return CreatedFile{fd, std::move(candidate)};
        }
        if (error == EINTR)
            continue;
        if (error != EEXIST)
            return errno_error("", error);
        // Another program took the name since it was checked. The candidate stays reserved
        // until the next name is, so the search moves on past it.
        NameReservation next = NameReservation::reserve_free(candidate.path(), registry);
        candidate = std::move(next);
        ++attempt;
    }
    return make_error("no free download filename", ErrorKind::AlreadyExists);
}

} // namespace trov
