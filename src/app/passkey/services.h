#pragma once

// What the passkey ceremonies work with, kept apart so that start-up can name it cheaply.

#include "shell/app.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trov::passkey {

class Authenticator;

struct PasskeyServices {
    std::shared_ptr<Authenticator> authenticator;
    shell::Dialogs* dialogs = nullptr;
    // The user's language, read when a text is made (see language.h).
    std::function<uint8_t()> language;
    // Seconds since 1970 by the system clock, for the time a passkey is saved.
    std::function<uint64_t()> now_seconds;
    // Runs blocking work away from the main thread: by default on a short-lived thread.
    std::function<void(std::function<void()>)> run_off_main;
    // Where failures are reported, one line each; by default standard error.
    std::function<void(const std::string&)> log;
};

// The services of the running program: PAM, the platform's keyring and dialogs, worker threads.
PasskeyServices default_passkey_services(shell::App&);

} // namespace trov::passkey
