// The passkey functions that need OpenSSL or PAM, as calls into the passkey module
// (module/passkey_module.h), which is opened on the first call. Where it cannot be opened, every
// call fails with the reason, and PAM counts as unable to verify anyone.

#include "passkey/module/passkey_module.h"

#include <cstdio>

namespace trov::passkey {

namespace {

Result<const PasskeyModule*> open_module()
{
    auto entry = module_function<PasskeyModuleEntry>(passkey_module_file, passkey_module_entry);
    if (!entry.ok()) {
        std::fprintf(stderr, "[Trov] Passkeys are unavailable: %s\n", entry.error().message.c_str());
        return entry.error();
    }
    return (*entry)();
}

Result<const PasskeyModule*> module()
{
    static const Result<const PasskeyModule*> opened = open_module();
    return opened;
}

} // namespace

Result<NewKeyPair> generate_key_pair()
{
    return TROV_TRY(module())->generate_key_pair();
}

Result<SecretBytes> random_secret(size_t size)
{
    return TROV_TRY(module())->random_secret(size);
}

Result<Bytes> random_bytes(size_t size)
{
    return TROV_TRY(module())->random_bytes(size);
}

Result<Bytes> wrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    const SecretBytes& private_key)
{
    return TROV_TRY(module())->wrap_private_key(wrapping_key, rp_id, credential_id, private_key);
}

Result<SecretBytes> unwrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    std::span<const uint8_t> token)
{
    return TROV_TRY(module())->unwrap_private_key(wrapping_key, rp_id, credential_id, token);
}

Result<Bytes> sign_message(const SecretBytes& private_key, std::span<const uint8_t> message)
{
    return TROV_TRY(module())->sign_message(private_key, message);
}

Result<Sha256> sha256_digest(std::span<const uint8_t> bytes)
{
    return TROV_TRY(module())->sha256(bytes);
}

bool pam_can_verify(std::string_view service, std::string_view user)
{
    auto opened = module();
    return opened.ok() && (*opened)->pam_can_verify(service, user);
}

Status pam_check_password(std::string_view service, std::string_view user, SecretBytes password)
{
    auto opened = module();
    if (!opened.ok()) {
        password.wipe();
        return make_error("user verification: " + opened.error().message);
    }
    return (*opened)->pam_check_password(service, user, std::move(password));
}

} // namespace trov::passkey
