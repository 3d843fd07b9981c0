/*
 * Implements the authenticator: a PAM-backed check of the user's password, and the key work that
 * makes and uses passkey keys under the installation's wrapping key. Each key call first loads or
 * creates the wrapping key from the keyring, the store path and the label. It then generates and
 * wraps a private key, or unwraps one to sign. make_key also reopens its new token and signs with
 * it before handing it back. The availability answer is cached after the first ask.
 */
#include "app/passkey/authenticator.h"

#include "passkey/keys.h"
#include "passkey/user_verification.h"

#include <algorithm>

namespace trov::passkey {

namespace {

// Both calls look up the current user name each time. A failed lookup makes available false and
// makes verify return the lookup's own error.
class PamUserVerifier final : public UserVerifier {
public:
    bool available() override
    {
        auto user = current_user_name();
        return user.ok() && pam_can_verify(pam_service, *user);
    }
    Status verify(SecretBytes password) override
    {
        auto user = current_user_name();
        if (!user.ok())
            return user.error();
        return pam_check_password(pam_service, *user, std::move(password));
    }
};

} // namespace

std::unique_ptr<UserVerifier> pam_user_verifier()
{
    return std::make_unique<PamUserVerifier>();
}

Authenticator::Authenticator(std::unique_ptr<UserVerifier> verifier, shell::Keyring* keyring, std::string keyring_label)
    : m_verifier(std::move(verifier))
    , m_keyring(keyring)
    , m_keyring_label(std::move(keyring_label))
{
}

bool Authenticator::available()
{
    // Only the first call reaches the verifier; every later call returns the stored answer, even
    // if the machine changed meanwhile.
    if (!m_available)
        m_available = m_verifier->available();
    return *m_available;
}

Result<SecretBytes> Authenticator::wrapping_key(const std::filesystem::path& store_path, bool passkeys_exist)
{
    auto key = load_or_create_wrapping_key(WrappingKeySource {m_keyring, store_path, m_keyring_label}, passkeys_exist);
    // The "key rebuild: " prefix lets the handler log "Passkey key rebuild failed: ..."; the error
    // kind is kept unchanged.
    if (!key.ok())
        return make_error("key rebuild: " + key.error().message, key.error().kind);
    return key;
}

Result<MadeKey> Authenticator::make_key(const std::filesystem::path& store_path, bool passkeys_exist, std::string_view rp_id)
{
    SecretBytes wrapping = TROV_TRY(wrapping_key(store_path, passkeys_exist));
    NewKeyPair pair = TROV_TRY(generate_key_pair());
    // Sixteen random bytes become the credential id, copied into the fixed-size id array.
    Bytes id = TROV_TRY(random_bytes(16));
    MadeKey made;
    std::copy(id.begin(), id.end(), made.credential_id.begin());
    made.public_point = std::move(pair.public_point);
    made.token = TROV_TRY(wrap_private_key(wrapping, rp_id, made.credential_id, pair.private_key));
    // The proof that the stored form of the key works: it opens and signs as a sign-in will.
    SecretBytes reopened = TROV_TRY(unwrap_private_key(wrapping, rp_id, made.credential_id, made.token));
    // The public point serves as a test message; the signature is thrown away and only a failure
    // matters.
    TROV_TRY(sign_message(reopened, made.public_point));
    return made;
}

Result<Bytes> Authenticator::sign(const std::filesystem::path& store_path, std::string_view rp_id, std::span<const uint8_t> credential_id,
    std::span<const uint8_t> token, std::span<const uint8_t> message)
{
    // Signing uses a passkey that is already stored, so passkeys_exist is passed as true.
    SecretBytes wrapping = TROV_TRY(wrapping_key(store_path, true));
    SecretBytes key = TROV_TRY(unwrap_private_key(wrapping, rp_id, credential_id, token));
    return sign_message(key, message);
}

} // namespace trov::passkey
