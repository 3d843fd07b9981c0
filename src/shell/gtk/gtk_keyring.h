#pragma once

// The login keyring through libsecret (the Secret Service of the desktop session).

#include "shell/keyring.h"

namespace trov::shell::gtk {

class GtkKeyring final : public Keyring {
public:
    KeyringLookup lookup(const std::string& name) override;
    Status store(const std::string& name, const std::string& label, const SecretBytes& secret) override;
};

} // namespace trov::shell::gtk
