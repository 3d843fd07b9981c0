#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace trov {

// Reads a whole file. A missing file is an error of kind NotFound.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads a file the program keeps its own state in. Only a regular file of at most `max_size`
// bytes is read, and it is opened without blocking: a FIFO never stalls the program and a link
// to /dev/zero never fills its memory. A missing file is an error of kind NotFound; any other
// kind of file, one over the limit, and a symbolic link unless `follow_links` are errors of kind
// InvalidData that say why.
Result<std::string> read_state_file(const std::filesystem::path& path, size_t max_size, bool follow_links = true);

// Replaces a file's content through a temporary file in the same folder and a rename, so a
// reader sees the old content or the new one, never a mix. Creates missing parent folders.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// How `write_file_atomic` goes about a write, for files that need more than the form above; the
// defaults are what that form does.
struct AtomicWriteOptions {
    // The new file's permission bits, less the umask. With a fixed `temporary` the file ends
    // with exactly these bits, whatever an earlier write left there.
    unsigned mode = 0644;
    // A fixed temporary file in the same folder, for files whose temporary has a known name,
    // instead of a fresh random name. What an interrupted write left there is reused when it is
    // a plain file and replaced when it is a symbolic or hard link, so the write never reaches
    // another file. Writers of the same file must take turns.
    std::filesystem::path temporary;
    // Also flushes the folder after the rename, so that the rename itself survives a crash.
    bool flush_folder = false;
    // Error messages name the failed step and its file ("open /a/b.tmp: Is a directory")
    // instead of giving the system's message alone.
    bool describe_errors = false;
};

Status write_file_atomic(const std::filesystem::path& path, std::string_view content, const AtomicWriteOptions& options);

// Flushes the folder that holds `path` to disk, so that a finished rename into it survives a
// crash. Flushing only makes the rename durable; when it fails nothing that was written is lost,
// so a failure is ignored.
void flush_parent_folder(const std::filesystem::path& path);

// "Failed to ...: <system error>" from errno.
Error errno_error(const std::string& what, int error_number);

} // namespace trov
