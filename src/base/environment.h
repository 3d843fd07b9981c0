#pragma once

#include <functional>
#include <optional>
#include <string>

namespace trov {

// Looks up an environment variable; none when it is unset. Injected, so tests give their own.
using GetEnv = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

} // namespace trov
