/*
 * Builds the WebAuthn byte structures of a passkey reply from a relying-party id, a 16-byte
 * credential id and a checked P-256 point. auth_data_head makes the 37-byte start that every
 * authenticator data shares: the rp id hash, the flags and a zero sign count. creation_auth_data
 * extends that start with the AAGUID, the length-prefixed credential id and the COSE key, and
 * attestation_object wraps the result. make_create_reply calls these in order and fills one
 * CreateReply, whose authenticator data holds the same bytes that the attestation object embeds.
 */
#include "passkey/authenticator_data.h"

#include "passkey/cbor.h"

#include <algorithm>

namespace trov::passkey {

namespace {

// COSE values written into the key map: key type EC2, algorithm ES256, curve P-256.
constexpr uint8_t cose_key_type_ec2 = 2;
constexpr int64_t cose_algorithm_es256 = -7;
constexpr uint8_t cose_curve_p256 = 1;

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING header with no unused bits }.
constexpr std::array<uint8_t, 26> spki_prefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00,
};

Result<Bytes> auth_data_head(std::string_view rp_id, uint8_t flags)
{
    // If hashing fails, the error is returned and no partial head is built; on success the head is
    // 32 + 1 + 4 = 37 bytes.
    Sha256 rp_id_hash = TROV_TRY(sha256_digest(to_bytes(rp_id)));
    Bytes out(rp_id_hash.begin(), rp_id_hash.end());
    out.push_back(flags);
    // The sign count: this authenticator keeps none, so it is always 0.
    out.insert(out.end(), 4, 0);
    return out;
}

} // namespace

Result<PublicKeyPoint> PublicKeyPoint::from_bytes(std::span<const uint8_t> bytes)
{
    // A 33-byte compressed key, or 65 bytes that start with anything but 0x04, is refused; passing
    // this check is what lets the copy below fill exactly 65 bytes.
    if (bytes.size() != 65 || bytes[0] != 0x04)
        return make_error("the public key is not an uncompressed P-256 point", ErrorKind::InvalidData);
    PublicKeyPoint point;
    std::copy(bytes.begin(), bytes.end(), point.m_bytes.begin());
    return point;
}

Result<Bytes> assertion_auth_data(std::string_view rp_id)
{
    // The flags are 0x01 | 0x04 = 0x05, with no attested-credential-data bit, because an assertion
    // carries no key.
    return auth_data_head(rp_id, flag_user_present | flag_user_verified);
}

Bytes cose_key(const PublicKeyPoint& point)
{
    // The pairs are written in the order given, because the encoder does not sort; X and Y are 32
    // bytes each.
    return cbor_encode(Cbor::map({
        {Cbor::integer(1), Cbor::integer(cose_key_type_ec2)},
        {Cbor::integer(3), Cbor::integer(cose_algorithm_es256)},
        {Cbor::integer(-1), Cbor::integer(cose_curve_p256)},
        {Cbor::integer(-2), Cbor::bytes(Bytes(point.x().begin(), point.x().end()))},
        {Cbor::integer(-3), Cbor::bytes(Bytes(point.y().begin(), point.y().end()))},
    }));
}

Result<Bytes> creation_auth_data(std::string_view rp_id, const CredentialId& credential_id, const PublicKeyPoint& point)
{
    Bytes out = TROV_TRY(auth_data_head(rp_id, flag_user_present | flag_user_verified | flag_attested_credential_data));
    // The AAGUID: all zero, as an authenticator that does not attest its make.
    out.insert(out.end(), 16, 0);
    // The credential id length is written as two big-endian bytes, so 16 becomes 0x00 0x10.
    out.push_back(static_cast<uint8_t>(credential_id.size() >> 8));
    out.push_back(static_cast<uint8_t>(credential_id.size()));
    out.insert(out.end(), credential_id.begin(), credential_id.end());
    // The COSE key comes last, giving 37 + 16 + 2 + 16 + 77 = 148 bytes.
    Bytes key = cose_key(point);
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

Bytes attestation_object(std::span<const uint8_t> creation_auth_data)
{
    return cbor_encode(Cbor::map({
        {Cbor::text("fmt"), Cbor::text("none")},
        {Cbor::text("attStmt"), Cbor::map({})},
        {Cbor::text("authData"), Cbor::bytes(Bytes(creation_auth_data.begin(), creation_auth_data.end()))},
    }));
}

Bytes subject_public_key_info(const PublicKeyPoint& point)
{
    // Sized once and filled in place: growing a vector made from the prefix trips a false
    // out-of-bounds warning of GCC 12.
    Bytes out(spki_prefix.size() + point.bytes().size());
    // copy returns the position just past the 26-byte prefix, which is where the 65-byte point
    // goes, for 91 bytes in all.
    auto rest = std::copy(spki_prefix.begin(), spki_prefix.end(), out.begin());
    std::copy(point.bytes().begin(), point.bytes().end(), rest);
    return out;
}

Result<CreateReply> make_create_reply(std::string_view rp_id, const CredentialId& credential_id, const PublicKeyPoint& point,
    Bytes client_data, bool cred_props)
{
    // This is the only step that can fail, so an error leaves no reply half built.
    Bytes auth_data = TROV_TRY(creation_auth_data(rp_id, credential_id, point));
    CreateReply reply;
    reply.credential_id.assign(credential_id.begin(), credential_id.end());
    reply.client_data = std::move(client_data);
    // This must come before the move on the next line; the other order would embed a moved-from
    // buffer in the attestation object.
    reply.attestation_object = attestation_object(auth_data);
    reply.authenticator_data = std::move(auth_data);
    reply.public_key = subject_public_key_info(point);
    reply.cred_props = cred_props;
    return reply;
}

} // namespace trov::passkey
