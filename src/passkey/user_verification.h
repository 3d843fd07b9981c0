#pragma once

// User verification: the user's login password, checked through PAM as screen lockers check it.
// Whatever the system's PAM stack holds (a fingerprint module, for one) takes part.

#include "base/result.h"
#include "base/secret_bytes.h"

#include <string>
#include <string_view>

namespace trov::passkey {

// The PAM service whose authentication stack checks the password: the one a console login uses.
inline constexpr std::string_view pam_service = "login";

// The login name of the user running the program.
Result<std::string> current_user_name();

// Whether PAM can be asked about this user at all: the library starts for the service and the
// user. Asks for no password and records no attempt.
bool pam_can_verify(std::string_view service, std::string_view user);

// Checks the password; blocks, since modules may wait after a wrong password. The password is
// wiped before this returns. A wrong password fails with ErrorKind::PermissionDenied.
Status pam_check_password(std::string_view service, std::string_view user, SecretBytes password);

} // namespace trov::passkey
