/*
 * Looks up the login name of the process's real user ID with the reentrant password-database call
 * and a fixed stack buffer; any lookup failure, including a buffer too small for the entry, counts
 * as no name.
 */
#include "passkey/user_verification.h"

#include <pwd.h>
#include <unistd.h>

namespace trov::passkey {

Result<std::string> current_user_name()
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name)
        return make_error("the user running the program has no name", ErrorKind::NotFound);
    return std::string(found->pw_name);
}

} // namespace trov::passkey
