#pragma once

// The passkeys' work with OpenSSL and PAM: key pairs, wrapping, signatures, digests and the
// password check. It is built as a module of its own that the program opens when a passkey
// ceremony first needs it, so that neither library is loaded while the program starts. The
// functions of keys.h, those of user_verification.h that ask PAM, and sha256_digest call into
// it (module_calls.cpp); the module defines the same functions for itself. This header is all
// that the program and the module share.

#include "base/module.h"
#include "passkey/authenticator_data.h"
#include "passkey/keys.h"
#include "passkey/user_verification.h"

namespace trov::passkey {

// SHA-256 of the bytes, defined in the module.
Sha256 openssl_sha256(std::span<const uint8_t> bytes);

struct PasskeyModule {
    decltype(&passkey::generate_key_pair) generate_key_pair;
    decltype(&passkey::random_secret) random_secret;
    decltype(&passkey::random_bytes) random_bytes;
    decltype(&passkey::wrap_private_key) wrap_private_key;
    decltype(&passkey::unwrap_private_key) unwrap_private_key;
    decltype(&passkey::sign_message) sign_message;
    decltype(&passkey::openssl_sha256) sha256;
    decltype(&passkey::pam_can_verify) pam_can_verify;
    decltype(&passkey::pam_check_password) pam_check_password;
};

inline constexpr const char* passkey_module_file = "passkey.so";
// The entry point carries the version of this interface, so that a module built against
// another version of it is refused rather than misread.
#define TROV_PASSKEY_MODULE_ENTRY trov_passkey_module_1
inline constexpr const char* passkey_module_entry = TROV_SYMBOL_TEXT(TROV_PASSKEY_MODULE_ENTRY);
using PasskeyModuleEntry = const PasskeyModule*();

} // namespace trov::passkey
