#pragma once

// The user's login keyring: small secrets that the desktop keeps for this user and unlocks with
// the session. Calls block on the keyring service: make them off the main thread.

#include "base/result.h"
#include "base/secret_bytes.h"

#include <string>

namespace trov::shell {

struct KeyringLookup {
    enum class Outcome {
        // The keyring holds the secret.
        Found,
        // The keyring answered and holds no such secret.
        Absent,
        // No keyring service answers on this desktop.
        NoService,
        // The keyring answered but the secret cannot be read (for example it stays locked).
        Failed,
    };
    Outcome outcome = Outcome::NoService;
    SecretBytes secret;
    std::string error;
};

class Keyring {
public:
    virtual ~Keyring() = default;
    // The secret stored under this name for this application.
    virtual KeyringLookup lookup(const std::string& name) = 0;
    // Stores or replaces it; `label` is what the user sees in the keyring's manager.
    virtual Status store(const std::string& name, const std::string& label, const SecretBytes& secret) = 0;
};

} // namespace trov::shell
