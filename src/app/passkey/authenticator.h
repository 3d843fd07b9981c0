#pragma once

// The authenticator behind the ceremonies: user verification and the passkeys' keys. Every call
// but `available` blocks (PAM, the keyring, key work) and runs on a worker thread.

#include "app/passkey/wrapping_key.h"
#include "base/result.h"
#include "base/secret_bytes.h"
#include "passkey/authenticator_data.h"
#include "passkey/bytes.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace trov::passkey {

// Checks that the person at the keyboard is the user.
class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    // Whether verification can work on this machine at all.
    virtual bool available() = 0;
    // The password is wiped when this returns. A wrong password is ErrorKind::PermissionDenied.
    virtual Status verify(SecretBytes password) = 0;
};

// The user's login password, checked through PAM.
std::unique_ptr<UserVerifier> pam_user_verifier();

// A new passkey's key: the public point, the wrapped private key and the credential id.
struct MadeKey {
    Bytes public_point;
    Bytes token;
    CredentialId credential_id {};
};

class Authenticator {
public:
    Authenticator(std::unique_ptr<UserVerifier>, shell::Keyring*, std::string keyring_label);

    // Asked once; later calls answer the first answer.
    bool available();

    Status verify_user(SecretBytes password) { return m_verifier->verify(std::move(password)); }

    // Makes a key for a new passkey of the store at `store_path`, wraps it under the
    // installation's wrapping key (made on first use) and proves that the token opens and signs.
    Result<MadeKey> make_key(const std::filesystem::path& store_path, bool passkeys_exist, std::string_view rp_id);

    // Signs with a stored passkey's key.
    Result<Bytes> sign(const std::filesystem::path& store_path, std::string_view rp_id, std::span<const uint8_t> credential_id,
        std::span<const uint8_t> token, std::span<const uint8_t> message);

private:
    Result<SecretBytes> wrapping_key(const std::filesystem::path& store_path, bool passkeys_exist);

    std::unique_ptr<UserVerifier> m_verifier;
    shell::Keyring* m_keyring;
    std::string m_keyring_label;
    std::optional<bool> m_available;
};

} // namespace trov::passkey
