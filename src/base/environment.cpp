/*
 * Reads a variable with std::getenv and copies its value, giving none when it is unset.
 */
#include "base/environment.h"

#include <cstdlib>

namespace trov {

std::optional<std::string> process_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace trov
