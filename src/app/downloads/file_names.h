#pragma once

// File names of downloads: a safe name from a suggested one, the first free name in the folder,
// and the exclusive creation of the file. Names that a running download has picked count as
// taken until that download ends, so two downloads never share a file even before either file
// exists on disk.

#include "base/result.h"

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

// The first free name for a path: the path itself, then the name with -1, -2, ... before the
// extension (a trailing "-N" of the stem counts up). A name is taken when anything exists under
// it (a dangling symbolic link too) or when a running download has reserved it in `registry`.
// Answers the path as text; bytes that are not UTF-8 become U+FFFD.
std::string check_file_or_append(const std::filesystem::path& path, const DownloadNameRegistry& registry);

// Paths that running downloads have picked. One registry serves the whole process; tests may
// make their own.
class DownloadNameRegistry {
public:
    static DownloadNameRegistry& process_wide();

    bool is_reserved(const std::filesystem::path&) const;
    size_t size() const;

    // Deletes the files that running downloads are still writing, at quit: a file under its
    // final name is always complete. Those downloads then stop and can no longer keep a file
    // (NameReservation::abandoned, complete), and no download may hold a file from now on.
    // Answers how many files were deleted.
    size_t remove_partial_files();

private:
    friend class NameReservation;
    friend std::string check_file_or_append(const std::filesystem::path&, const DownloadNameRegistry&);
    mutable std::mutex m_mutex;
    std::set<std::string> m_paths;
    // Reserved paths under which a download is writing its file.
    std::set<std::string> m_partial;
    // Reserved paths whose file remove_partial_files deleted.
    std::set<std::string> m_abandoned;
    bool m_quitting = false;
};

// A picked path, held until the download that picked it ends. Move-only; releases on destruction.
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

    // A file is being written under this name; remove_partial_files may delete it until
    // `complete`. Answers false once remove_partial_files has run: the caller deletes its file.
    bool hold_partial_file();
    // remove_partial_files deleted the file of this name.
    bool abandoned() const;
    // The file under this name is complete: releases the name and answers true, unless the file
    // was abandoned meanwhile (it is gone then, and the name is released all the same).
    bool complete();

private:
    DownloadNameRegistry* m_registry = nullptr;
    std::filesystem::path m_path;
};

// A file created for a download, open for writing, with its name reserved. The owner closes `fd`.
struct CreatedFile {
    int fd = -1;
    NameReservation name;
};

// Creates a new file for `path` (or the next free name): exclusively, never through a symbolic
// link and never truncating a file, mode 0666 before the umask. Tries at most 100 names; after
// that the error is "no free download filename" of kind AlreadyExists. The error text is the
// system's reason, without a prefix.
Result<CreatedFile> create_download_file(const std::filesystem::path& path, DownloadNameRegistry& = DownloadNameRegistry::process_wide());

} // namespace trov
