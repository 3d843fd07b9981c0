#pragma once

// The permissions that the shell's own windows grant to their pages.

#include "app/config.h"
#include "shell/capability.h"

#include <string>
#include <string_view>
#include <vector>

namespace trov {

// The capability document "trov-capability": the page commands and the window shell's commands
// that the shell's windows may call, on the packaged content.
std::string_view trov_capability_document();

// "https://host[:port]/*" for a window address, the host in its normal form, or the setup
// error.
Result<std::string> remote_url_pattern(std::string_view url);

// The patterns of every "web" window configuration, without repeats.
Result<std::vector<std::string>> remote_url_patterns(const TrovConfig&);

// "trov-configured-origins": the same permissions for the configured remote origins.
Result<shell::Capability> remote_capability(const std::vector<std::string>& patterns);

} // namespace trov
