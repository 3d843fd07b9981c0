/*
 * Computes the SHA-256 digest of a byte span with OpenSSL's one-shot SHA256 call.
 */
#include "passkey/module/passkey_module.h"

#include <openssl/sha.h>

namespace trov::passkey {

Sha256 openssl_sha256(std::span<const uint8_t> bytes)
{
    Sha256 digest;
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

} // namespace trov::passkey
