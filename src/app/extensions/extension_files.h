#pragma once

// The files of an extension folder, reached only through paths that stay inside it: a path of
// the manifest or of a request may not be an address of its own, climb with "..", hold a
// backslash or a NUL, or pass through a link that leads out of the folder.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trov::extensions {

// A manifest path relative to the extension folder, leading "/" dropped and "." segments
// removed; none when it is empty, an absolute address, or leaves the folder.
std::optional<std::string> relative_path(std::string_view text);

// Reads a file of the folder by a path that `relative_path` accepted. A file that is not there,
// or that a link puts outside the folder, is an error of kind NotFound.
Result<std::string> read_extension_file(const std::filesystem::path& folder, std::string_view relative);

// The address of a page of the extension: the base URL followed by the page's path,
// percent-encoded, and its query and fragment. None when the page is no path of the extension.
std::optional<std::string> page_address(std::string_view base_url, std::string_view page);

// The media type the extension's files are served with, by their extension.
std::string media_type_for(std::string_view path);

} // namespace trov::extensions
