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

} // namespace trov::extensions
