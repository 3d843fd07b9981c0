#pragma once

// File names of downloads: a safe name from a suggested one, the first free name in the folder,
// and the file written under a temporary name and moved to its final name once complete. Names
// that a running download has picked count as taken until that download ends, so two downloads
// never share a file even before either file exists on disk.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace trov {

// The last piece of a suggested name (split at "/" and "\") that is not empty after trimming
// Unicode white space, trimmed; "download" when there is none or it is "." or "..".
std::string sanitize_download_filename(std::string_view suggested);

class DownloadNameRegistry;
struct CreatedFile;

// The first free name for a path: the path itself, then the name with -1, -2, ... before the
// extension (a trailing "-N" of the stem counts up). A name is taken when anything exists under
// it (a dangling symbolic link too), when a running download has reserved it in `registry`, or
// when it names a download's temporary file.
// Answers the path as text; bytes that are not UTF-8 become U+FFFD.
std::string check_file_or_append(const std::filesystem::path& path, const DownloadNameRegistry& registry);

// Paths that running downloads have picked, and the temporary files they are writing. One
// registry serves the whole process; tests may make their own.
class DownloadNameRegistry {
public:
    static DownloadNameRegistry& process_wide();

    bool is_reserved(const std::filesystem::path&) const;
    size_t size() const;

    // Deletes the temporary files that running downloads are still writing, at quit. Those
    // downloads then stop and can no longer keep a file (NameReservation::abandoned,
    // publish_download_file), and no download may hold a file from now on. Answers how many
    // files were deleted.
    size_t remove_partial_files();

private:
    friend class NameReservation;
    friend std::string check_file_or_append(const std::filesystem::path&, const DownloadNameRegistry&);
    friend Result<std::filesystem::path> publish_download_file(CreatedFile&);
    mutable std::mutex m_mutex;
    std::set<std::string> m_paths;
    // Temporary files that downloads are writing. They count as taken names too.
    std::set<std::string> m_partial;
    // Temporary files that remove_partial_files deleted.
    std::set<std::string> m_abandoned;
    bool m_quitting = false;
};

// A picked final name, held until the download that picked it ends, together with the
// temporary file the download writes for it. Move-only; releases on destruction.
class NameReservation {
public:
    NameReservation() = default;
    NameReservation(NameReservation&&) noexcept;
    NameReservation& operator=(NameReservation&&) noexcept;
    NameReservation(const NameReservation&) = delete;
    NameReservation& operator=(const NameReservation&) = delete;
    ~NameReservation();

    // Picks the first free name for `path` (as `check_file_or_append` does, counting reserved
    // names as taken) and reserves it, both under the registry's lock.
    static NameReservation reserve_free(const std::filesystem::path& path, DownloadNameRegistry& = DownloadNameRegistry::process_wide());

    bool active() const { return m_registry != nullptr; }
    const std::filesystem::path& path() const { return m_path; }
    void release();

    enum class Hold {
        Held,
        // The application quits: the caller deletes its file.
        Quitting,
        // Another download reserved this very name as its final name: the caller picks another.
        Taken,
    };
    // The temporary file for this name is being written; remove_partial_files may delete it
    // until it is published or released.
    Hold hold_partial_file(const std::filesystem::path& temporary);
    // remove_partial_files deleted the temporary file of this name.
    bool abandoned() const;

private:
    friend Result<std::filesystem::path> publish_download_file(CreatedFile&);
    // Gives up the final name for the next free one; the temporary file stays held.
    void move_to_next_free_name();

    DownloadNameRegistry* m_registry = nullptr;
    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
};

// A download's file while its body arrives. The body goes into a hidden temporary file in the
// folder of the final name ("." + final name + "." + random + ".part"), and the final name stays
// reserved meanwhile: a file under a final name is always complete, even after a crash. The owner
// writes to `fd`, then publishes or discards the file.
struct CreatedFile {
    int fd = -1;
    NameReservation name;
    std::filesystem::path temporary;
    // How much of the body the file holds, and how much of it the disk has been handed.
    uint64_t written = 0;
    uint64_t handed = 0;
};

// Reserves the free name for `path` (or the next free name) and creates its temporary file:
// exclusively, never through a symbolic link, mode 0666 before the umask. Tries at most 100
// names; after that the error is "no free download filename" of kind AlreadyExists. The error
// text is the system's reason, without a prefix.
Result<CreatedFile> create_download_file(const std::filesystem::path& path, DownloadNameRegistry& = DownloadNameRegistry::process_wide());

// Notes `size` more bytes written to the file. Hands what was written to the disk in steps of a
// few MiB while the body still arrives, waiting only for the step before, so that writing to
// the disk keeps pace with the transfer: the flush before publishing then has little left to do,
// and a large download does not fill memory with data not yet on the disk.
void note_written(CreatedFile&, size_t size);

// Flushes and closes the complete file and renames it to its final name, never replacing a file:
// when something appeared under that name meanwhile, the file takes the next free name, as the
// free-name rule hands out names. Then flushes the folder, releases the name and answers the
// final path. On failure the file is left for `discard_download_file`; `name.abandoned()` then
// tells whether the application's quit removed it.
Result<std::filesystem::path> publish_download_file(CreatedFile&);

// Closes and deletes the temporary file, then gives up the name.
void discard_download_file(CreatedFile&);

} // namespace trov
