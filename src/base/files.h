#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace trov {

// Reads a whole file. A missing file is an error of kind NotFound.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces a file's content through a temporary file in the same folder and a rename, so a
// reader sees the old content or the new one, never a mix. Creates missing parent folders.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// "Failed to ...: <system error>" from errno.
Error errno_error(const std::string& what, int error_number);

} // namespace trov
