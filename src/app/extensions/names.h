#pragma once

// How an extension is named on the web: every extension has an origin of its own under the
// "webkit-extension" scheme, whose host is derived from the extension's id.

#include <string>
#include <string_view>

namespace trov::extensions {

inline constexpr std::string_view extension_scheme = "webkit-extension";

// The id itself when it is a valid host label of lower-case letters, digits and inner "-";
// otherwise "x" followed by its first 28 bytes in lower-case hexadecimal.
std::string page_host(std::string_view id);

// "webkit-extension://<page host>/".
std::string base_url(std::string_view id);

// The base name of an extension's files in the storage folder, made from the whole id, so that
// two extensions never share one however alike their ids: "id_" and the id in lower-case
// hexadecimal, or for an id longer than 100 bytes "id_sha256_" and the SHA-256 of the id in
// hexadecimal. No page host has such a name ("_" is no letter of a label), so files named by the
// page host, as they were before, are never taken for these.
std::string storage_name(std::string_view id);

} // namespace trov::extensions
