#pragma once

// What the passkey ceremonies work with, kept apart so that start-up can name it cheaply.

#include "shell/app.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trov::passkey {

class Authenticator;
class UserVerifier;

struct PasskeyServices {
    std::shared_ptr<Authenticator> authenticator;
    shell::Dialogs* dialogs = nullptr;
    // The user's language, read when a text is made (see language.h).
    std::function<uint8_t()> language;
    // The locale whose regional format dates follow, read when a date is written; by default
    // the usual one of the language.
    std::function<std::string()> date_locale;
    // The application's name, which the verification dialog names as the one that asks.
    std::string product_name;
    // Seconds since 1970 by the system clock, for the time a passkey is saved.
    std::function<uint64_t()> now_seconds;
    // Runs blocking work away from the main thread: by default on a short-lived thread.
    std::function<void(std::function<void()>)> run_off_main;
    // Where failures are reported, one line each; by default standard error.
    std::function<void(const std::string&)> log;
};

// The services of the running program: PAM, the platform's keyring and dialogs, worker threads.
PasskeyServices default_passkey_services(shell::App&);
// The same with another check of the user (tests, where PAM cannot be asked).
PasskeyServices passkey_services_verified_by(shell::App&, std::unique_ptr<UserVerifier>);

} // namespace trov::passkey
