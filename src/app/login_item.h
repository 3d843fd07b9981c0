#pragma once

// The login item: an XDG autostart entry that starts the program when the user logs in,
// kept in line with `launch_at_login` once per start.

#include "base/environment.h"
#include "base/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

// The autostart entry's text for an application identifier and the program's path.
Result<std::string> autostart_entry(std::string_view identifier, std::string_view executable);

// "<config>/autostart/<identifier>.desktop", or none when HOME is not set.
Result<std::optional<std::filesystem::path>> login_item_path(std::string_view identifier, const GetEnv&);

// Writes the entry when it differs (through a temporary file and a rename) or removes it.
Status sync_login_item(const std::filesystem::path& path, bool enabled, std::string_view entry);

// The start-up step: reports failures as one line and never stops start-up.
void maintain_login_item(std::string_view identifier, bool launch_at_login, const GetEnv&);

// The running program's path.
Result<std::filesystem::path> current_executable();

} // namespace trov
