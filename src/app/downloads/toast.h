#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trov {

// The page action that a finished-download toast invokes when clicked.
inline constexpr std::string_view reveal_download_action = "reveal_download";

// The script that shows a toast in the page: `trovToast(<message>);`, or with the page command
// that a click on the toast invokes, `trovToast(<message>, <action>);`. Both texts are written as
// JavaScript string literals, so any text shows as itself and never reaches the page as code.
std::string toast_script(std::string_view message, std::optional<std::string_view> action = std::nullopt);

} // namespace trov
