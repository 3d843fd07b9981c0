#pragma once

// The byte formats a relying party verifies: authenticator data for a creation and for an
// assertion, the COSE form of the public key, the attestation object ("none" attestation) and
// the SubjectPublicKeyInfo form of the key. This authenticator reports a sign count that is
// always 0 and an all-zero AAGUID.

#include "base/result.h"
#include "passkey/bytes.h"
#include "passkey/messages.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace trov::passkey {

using Sha256 = std::array<uint8_t, 32>;

// Fails only where the passkey module, which does the hashing, cannot be opened.
Result<Sha256> sha256_digest(std::span<const uint8_t> bytes);

// The credential ids this authenticator makes are 16 random bytes.
using CredentialId = std::array<uint8_t, 16>;

// An uncompressed P-256 point: 0x04, then X and Y of 32 bytes each. The only way to get one is
// `from_bytes`, so every format below is built from a checked key.
class PublicKeyPoint {
public:
    // Refuses anything but 65 bytes that start with 0x04.
    static Result<PublicKeyPoint> from_bytes(std::span<const uint8_t> bytes);

    std::span<const uint8_t, 65> bytes() const { return m_bytes; }
    std::span<const uint8_t, 32> x() const { return std::span<const uint8_t, 65>(m_bytes).subspan<1, 32>(); }
    std::span<const uint8_t, 32> y() const { return std::span<const uint8_t, 65>(m_bytes).subspan<33, 32>(); }

private:
    std::array<uint8_t, 65> m_bytes {};
};

// Flags of the authenticator data.
inline constexpr uint8_t flag_user_present = 0x01;
inline constexpr uint8_t flag_user_verified = 0x04;
inline constexpr uint8_t flag_attested_credential_data = 0x40;

// SHA-256 of the rp id, flags 0x05, sign count 0: 37 bytes.
Result<Bytes> assertion_auth_data(std::string_view rp_id);

// The COSE_Key map of an ES256 key: {1: 2, 3: -7, -1: 1, -2: X, -3: Y}, 77 bytes.
Bytes cose_key(const PublicKeyPoint& point);

// SHA-256 of the rp id, flags 0x45, sign count 0, the zero AAGUID, the credential id with its
// length and the COSE key: 148 bytes.
Result<Bytes> creation_auth_data(std::string_view rp_id, const CredentialId& credential_id, const PublicKeyPoint& point);

// {"fmt": "none", "attStmt": {}, "authData": <creation authenticator data>}.
Bytes attestation_object(std::span<const uint8_t> creation_auth_data);

// The DER SubjectPublicKeyInfo of a P-256 key: a fixed 26-byte prefix and the point, 91 bytes.
Bytes subject_public_key_info(const PublicKeyPoint& point);

// Every value of a create reply, built from the new key and the ceremony's client data.
Result<CreateReply> make_create_reply(std::string_view rp_id, const CredentialId& credential_id, const PublicKeyPoint& point,
    Bytes client_data, bool cred_props);

} // namespace trov::passkey
