/*
 * Stands in for the login keyring, with secrets held in a map. Both lookup and store take the
 * mutex, and the public flags decide the outcome before the map is consulted: service first, then
 * locked. Tests read lookups, secrets and labels to see what the shell asked for and stored.
 */
#pragma once

// An in-memory login keyring, whose service can be made absent, locked or unwilling to store.

#include "shell/keyring.h"

#include <map>
#include <mutex>
#include <string>

namespace trov::testing {

class FakeKeyring final : public shell::Keyring {
public:
    using Outcome = shell::KeyringLookup::Outcome;

    shell::KeyringLookup lookup(const std::string& name) override
    {
        std::lock_guard lock(m_mutex);
        // Counted before any flag is checked, so a lookup against an absent or locked service
        // still counts.
        ++lookups;
        shell::KeyringLookup found;
        if (!service) {
            found.outcome = Outcome::NoService;
        } else if (locked) {
            found.outcome = Outcome::Failed;
            found.error = "the keyring stays locked";
        } else if (auto it = secrets.find(name); it != secrets.end()) {
            found.outcome = Outcome::Found;
            found.secret = SecretBytes::from_text(it->second);
        } else {
            found.outcome = Outcome::Absent;
        }
        return found;
    }

    Status store(const std::string& name, const std::string& label, const SecretBytes& secret) override
    {
        std::lock_guard lock(m_mutex);
        // Any one of the three flags refuses, and then nothing is written.
        if (!service || locked || refuse_store)
            return make_error("the keyring refuses to store");
        secrets[name] = std::string(secret.text());
        labels[name] = label;
        return {};
    }

    bool service = true;
    bool locked = false;
    bool refuse_store = false;
    int lookups = 0;
    std::map<std::string, std::string> secrets;
    std::map<std::string, std::string> labels;

private:
    std::mutex m_mutex;
};

} // namespace trov::testing
