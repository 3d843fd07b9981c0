#pragma once

// What `plugin:shell|open` may hand to the user's programs.

#include <optional>
#include <string>
#include <string_view>

namespace trov::shell {

// The address to open for a page's text: a web, mail or telephone address, taken only as it
// stands (no white space, control character or line separator anywhere, no invalid UTF-8, so
// nothing the desktop would trim, cut or read differently), with the attachment fields of a
// mailto address dropped, since mail clients attach the local files they name. None for
// anything else: files, programs and other schemes.
std::optional<std::string> external_address(std::string_view text);

} // namespace trov::shell
