#include "app/downloads/file_names.h"

#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <random>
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

bool is_taken(const std::filesystem::path& path, const std::set<std::string>& reserved, const std::set<std::string>& temporary)
{
    if (reserved.contains(path.native()) || temporary.contains(path.native()))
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

std::filesystem::path first_free(std::filesystem::path path, const std::set<std::string>& reserved, const std::set<std::string>& temporary)
{
    if (holds_nul(path))
        return path;
    while (is_taken(path, reserved, temporary)) {
        std::string name = next_stem(path.stem().native());
        std::string extension = path.extension().native();
        // The extension keeps its dot; "file." has the extension "." and becomes "file-1.".
        name += extension;
        path = path.parent_path() / name;
    }
    return path;
}

// The hidden temporary file for a final name: "." + name + "." + 8 random hex digits + ".part",
// in the same folder so that the rename never crosses file systems. A final name too long for
// that is shortened (at a UTF-8 character boundary) so the temporary name still fits.
std::filesystem::path temporary_name_for(const std::filesystem::path& final_path)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    uint32_t value = random();
    std::string suffix = ".";
    for (int shift = 28; shift >= 0; shift -= 4)
        suffix += digits[(value >> shift) & 0xF];
    suffix += ".part";
    std::string name = final_path.filename().native();
    size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return final_path.parent_path() / ("." + name + suffix);
}

// Renames without replacing anything at `to`. File systems without RENAME_NOREPLACE get a hard
// link and an unlink, which fail the same way when `to` exists; the few with neither (some
// network shares) get a check just before a plain rename. Answers 0 or the errno.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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
    // Never destroyed: a download's worker may still be running while the process exits.
    static auto* registry = new DownloadNameRegistry;
    return *registry;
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
    , m_temporary(std::exchange(other.m_temporary, {}))
{
}

NameReservation& NameReservation::operator=(NameReservation&& other) noexcept
{
    if (this != &other) {
        release();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_path = std::move(other.m_path);
        m_temporary = std::exchange(other.m_temporary, {});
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
    if (!m_temporary.empty()) {
        m_registry->m_partial.erase(m_temporary.native());
        m_registry->m_abandoned.erase(m_temporary.native());
        m_temporary.clear();
    }
    m_registry = nullptr;
}

NameReservation::Hold NameReservation::hold_partial_file(const std::filesystem::path& temporary)
{
    if (!m_registry)
        return Hold::Quitting;
    std::lock_guard lock(m_registry->m_mutex);
    if (m_registry->m_quitting)
        return Hold::Quitting;
    if (m_registry->m_paths.contains(temporary.native()))
        return Hold::Taken;
    m_registry->m_partial.insert(temporary.native());
    m_temporary = temporary;
    return Hold::Held;
}

bool NameReservation::abandoned() const
{
    if (!m_registry || m_temporary.empty())
        return false;
    std::lock_guard lock(m_registry->m_mutex);
    return m_registry->m_abandoned.contains(m_temporary.native());
}

void NameReservation::move_to_next_free_name()
{
    NameReservation next = reserve_free(m_path, *m_registry);
    std::lock_guard lock(m_registry->m_mutex);
    m_registry->m_paths.erase(m_path.native());
    m_path = std::move(next.m_path);
    next.m_registry = nullptr;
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
    reservation.m_path = first_free(path, registry.m_paths, registry.m_partial);
    registry.m_paths.insert(reservation.m_path.native());
    reservation.m_registry = &registry;
    return reservation;
}

std::string check_file_or_append(const std::filesystem::path& path, const DownloadNameRegistry& registry)
{
    std::filesystem::path free;
    {
        std::lock_guard lock(registry.m_mutex);
        free = first_free(path, registry.m_paths, registry.m_partial);
    }
    return to_valid_utf8(free.native());
}

Result<CreatedFile> create_download_file(const std::filesystem::path& path, DownloadNameRegistry& registry)
{
    // The C interfaces end a name at NUL: "a\0b" would create "a". Such a name is refused.
    if (holds_nul(path))
        return make_error("file name contains a NUL character", ErrorKind::InvalidInput);
    // The final name is made only at the end; one the folder cannot hold fails now, not then.
    if (path.filename().native().size() > NAME_MAX)
        return errno_error("", ENAMETOOLONG);

    NameReservation name = NameReservation::reserve_free(path, registry);
    for (int attempt = 0; attempt < max_create_attempts;) {
        std::filesystem::path temporary = temporary_name_for(name.path());
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        int error = errno;
        if (fd < 0) {
            if (error == EINTR)
                continue;
            if (error != EEXIST)
                return errno_error("", error);
            ++attempt;
            continue;
        }
        switch (name.hold_partial_file(temporary)) {
        case NameReservation::Hold::Held:
            return CreatedFile {fd, std::move(name), std::move(temporary)};
        case NameReservation::Hold::Quitting:
            ::close(fd);
            ::unlink(temporary.c_str());
            return make_error("the application is quitting");
        case NameReservation::Hold::Taken:
            ::close(fd);
            ::unlink(temporary.c_str());
            ++attempt;
            continue;
        }
    }
    return make_error("no free download filename", ErrorKind::AlreadyExists);
}

void note_written(CreatedFile& file, size_t size)
{
    constexpr uint64_t step = uint64_t(8) << 20;
    file.written += size;
    while (file.written - file.handed >= step) {
        // Errors show at the flush before publishing; where the system cannot do this, that
        // flush does all of it.
        (void)::sync_file_range(file.fd, off64_t(file.handed), off64_t(step), SYNC_FILE_RANGE_WRITE);
        if (file.handed >= step)
            (void)::sync_file_range(file.fd, off64_t(file.handed - step), off64_t(step),
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        file.handed += step;
    }
}

Result<std::filesystem::path> publish_download_file(CreatedFile& file)
{
    // The data reaches the disk before the name does: after a crash the final name holds either
    // nothing or the whole file.
    if (file.fd >= 0) {
        int error = ::fsync(file.fd) == 0 ? 0 : errno;
        if (::close(std::exchange(file.fd, -1)) != 0 && error == 0)
            error = errno;
        if (error != 0)
            return errno_error("", error);
    }
    DownloadNameRegistry& registry = *file.name.m_registry;
    for (int attempt = 0; attempt < max_create_attempts;) {
        int error = 0;
        {
            // Under the lock, so that a quit either deletes the temporary file or sees it placed.
            std::lock_guard lock(registry.m_mutex);
            if (registry.m_quitting)
                return make_error("the application is quitting");
            error = rename_no_replace(file.temporary, file.name.path());
            if (error == 0)
                registry.m_partial.erase(file.temporary.native());
        }
        if (error == 0) {
            std::filesystem::path saved = file.name.path();
            flush_parent_folder(saved);
            file.temporary.clear();
            file.name.release();
            return saved;
        }
        if (error == EINTR)
            continue;
        if (error != EEXIST)
            return errno_error("", error);
        // Another program made a file under the name since it was picked.
        file.name.move_to_next_free_name();
        ++attempt;
    }
    return make_error("no free download filename", ErrorKind::AlreadyExists);
}

void discard_download_file(CreatedFile& file)
{
    if (file.fd >= 0)
        ::close(std::exchange(file.fd, -1));
    if (!file.temporary.empty() && !file.name.abandoned() && ::unlink(file.temporary.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "[Trov] Failed to remove partial download %s: %s\n", file.temporary.c_str(), errno_error("", errno).message.c_str());
    }
    file.name.release();
    file.temporary.clear();
}

} // namespace trov
