#pragma once

// A check of the user that compares the password with one of the test's own, where PAM cannot
// or need not be asked.

#include "app/passkey/authenticator.h"

#include <string>

namespace trov::testing {

class FakeVerifier final : public passkey::UserVerifier {
public:
    explicit FakeVerifier(std::string password = "correct horse")
        : user_password(std::move(password))
    {
    }
    bool available() override { return can_verify; }
    Status verify(SecretBytes password) override
    {
        ++checks;
        return password.text() == user_password ? Status() : make_error("wrong password", ErrorKind::PermissionDenied);
    }

    std::string user_password;
    bool can_verify = true;
    int checks = 0;
};

} // namespace trov::testing
