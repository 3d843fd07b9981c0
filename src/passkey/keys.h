#pragma once

// The passkeys' own keys: P-256 key pairs made in software. A private key leaves memory only
// wrapped (AES-256-GCM) under the installation's wrapping key, with the relying party and the
// credential id bound as associated data, so a token opens only for the passkey it was made for
// and only in the installation that made it.

#include "base/result.h"
#include "base/secret_bytes.h"
#include "passkey/bytes.h"

#include <span>
#include <string_view>

namespace trov::passkey {

inline constexpr size_t wrapping_key_size = 32;

// A new key pair: the private key in its DER form, and the public key as an uncompressed point
// (0x04, X, Y).
struct NewKeyPair {
    SecretBytes private_key;
    Bytes public_point;
};

Result<NewKeyPair> generate_key_pair();

// 32 random bytes from the system's generator, for wrapping keys.
Result<SecretBytes> random_secret(size_t size);
// Random bytes that need not stay secret, such as credential ids.
Result<Bytes> random_bytes(size_t size);

// The key token of a passkey: a version byte, a fresh 12-byte nonce, the encrypted private key
// and the 16-byte tag.
Result<Bytes> wrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    const SecretBytes& private_key);

// Opens a key token. A token made under another wrapping key, for another passkey, or changed in
// any byte fails with an error whose message begins with "key rebuild".
Result<SecretBytes> unwrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    std::span<const uint8_t> token);

// The DER ECDSA signature (X9.62) over SHA-256 of the message. Fails with a message beginning
// with "signature".
Result<Bytes> sign_message(const SecretBytes& private_key, std::span<const uint8_t> message);

} // namespace trov::passkey
