/*
 * Implements the module's key work with OpenSSL: random bytes, P-256 key pairs, wrapping a private
 * key into a token and opening it again, and ECDSA signatures. wrap_private_key seals a key pair's
 * DER private key under AES-256-GCM with a fresh nonce, and binds it through associated data to
 * its rp id and credential id. unwrap_private_key reverses this and checks that the result parses
 * as an EC key. sign_message rebuilds the key from that DER for each signature. Every failure
 * becomes an InvalidData error that names the step, with OpenSSL's queued reason when there is
 * one.
 */
#include "passkey/keys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace trov::passkey {

namespace {

// The first byte of every token and of its associated data; unwrap_private_key refuses a token
// that starts with anything else.
constexpr uint8_t token_version = 1;
// The GCM nonce length in bytes, drawn fresh for each wrap and stored in the token right after the
// version byte.
constexpr size_t nonce_size = 12;
// The length of the GCM tag, stored as the token's last bytes.
constexpr size_t tag_size = 16;

// Deleters that let unique_ptr free OpenSSL objects on every return path, including the early
// failure returns.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL's last error, for a failure line; the queue is emptied so later calls start clean.
std::string openssl_reason()
{
    // ERR_get_error takes the oldest queued error, and clearing the rest keeps stale entries from
    // becoming the reason of a later failure.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    // ERR_error_string_n truncates the text to the buffer and terminates it.
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Every failure here is InvalidData, whatever its cause, with a message of the form "step:
// detail".
Error failure(std::string_view step, std::string_view detail)
{
    return make_error(std::string(step) + ": " + std::string(detail), ErrorKind::InvalidData);
}

// The associated data of a token: the token version, the rp id with its length, and the
// credential id, so that no two passkeys share it.
Bytes associated_data(std::string_view rp_id, std::span<const uint8_t> credential_id)
{
    // The length is 3 fixed bytes plus both ids; e.g. rp id "a.com" (5 bytes) and a 16-byte
    // credential id give 24 bytes, with bytes 1 and 2 holding 0x00 0x05.
    Bytes data(3 + rp_id.size() + credential_id.size());
    data[0] = token_version;
    // The rp id length, big-endian in two bytes, marks where the rp id ends, so the same bytes
    // split into rp id and credential id at another place give different data.
    data[1] = uint8_t(rp_id.size() >> 8);
    data[2] = uint8_t(rp_id.size() & 0xff);
    std::copy(rp_id.begin(), rp_id.end(), data.begin() + 3);
    std::copy(credential_id.begin(), credential_id.end(), data.begin() + 3 + long(rp_id.size()));
    return data;
}

Result<Pkey> private_key_from_der(const SecretBytes& der)
{
    // d2i functions advance the cursor they are given, so a copy of the data pointer is passed.
    const unsigned char* cursor = der.data();
    Pkey key(d2i_AutoPrivateKey(nullptr, &cursor, long(der.size())));
    // Rejects both DER that does not parse and a key of any type other than EC.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return failure("key rebuild", "the private key is not a P-256 key");
    return key;
}

} // namespace

Result<SecretBytes> random_secret(size_t size)
{
    SecretBytes out(size);
    // RAND_priv_bytes draws from OpenSSL's private generator, used for secret values; random_bytes
    // below uses the public one for values such as nonces.
    if (RAND_priv_bytes(out.data(), int(size)) != 1)
        return failure("random bytes", openssl_reason());
    return out;
}

Result<Bytes> random_bytes(size_t size)
{
    Bytes out(size);
    if (RAND_bytes(out.data(), int(size)) != 1)
        return failure("random bytes", openssl_reason());
    return out;
}

Result<NewKeyPair> generate_key_pair()
{
    // Generates an EC key on the named curve P-256 in one call; a null return leaves the reason in
    // the error queue.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        return failure("key creation", openssl_reason());

    NewKeyPair pair;
    // An uncompressed P-256 point is 65 bytes: the 0x04 prefix, then 32 bytes each of X and Y, so
    // any other size or prefix is refused.
    pair.public_point.resize(65);
    size_t point_size = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, pair.public_point.data(),
            pair.public_point.size(), &point_size)
            != 1
        || point_size != 65 || pair.public_point[0] != 0x04)
        return failure("public key export", openssl_reason());

    // The first call, with a null output, only measures the DER length; the second writes through
    // a cursor that OpenSSL advances and must return the same length.
    int der_size = i2d_PrivateKey(key.get(), nullptr);
    if (der_size <= 0)
        return failure("key creation", openssl_reason());
    pair.private_key = SecretBytes(size_t(der_size));
    unsigned char* cursor = pair.private_key.data();
    if (i2d_PrivateKey(key.get(), &cursor) != der_size)
        return failure("key creation", openssl_reason());
    return pair;
}

Result<Bytes> wrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    const SecretBytes& private_key)
{
    if (wrapping_key.size() != wrapping_key_size)
        return failure("key wrap", "the wrapping key is not 32 bytes");
    // TROV_TRY returns early with the error if the nonce cannot be drawn.
    Bytes nonce = TROV_TRY(random_bytes(nonce_size));
    Bytes aad = associated_data(rp_id, credential_id);

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    // Token layout: the version byte, the 12-byte nonce, ciphertext as long as the private key
    // (GCM adds no padding), then the 16-byte tag; a 100-byte key gives a 129-byte token.
    Bytes token {token_version};
    token.insert(token.end(), nonce.begin(), nonce.end());
    size_t body = token.size();
    token.resize(body + private_key.size() + tag_size);
    int written = 0;
    int final_written = 0;
    // An update with null output feeds the associated data, which must come before the plaintext;
    // GCM's final step writes no bytes, and the tag can be read only after it.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, wrapping_key.data(), nonce.data()) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &written, aad.data(), int(aad.size())) != 1
        || EVP_EncryptUpdate(context.get(), token.data() + body, &written, private_key.data(), int(private_key.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), token.data() + body + written, &final_written) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tag_size), token.data() + body + private_key.size()) != 1)
        return failure("key wrap", openssl_reason());
    return token;
}

Result<SecretBytes> unwrap_private_key(const SecretBytes& wrapping_key, std::string_view rp_id, std::span<const uint8_t> credential_id,
    std::span<const uint8_t> token)
{
    if (wrapping_key.size() != wrapping_key_size)
        return failure("key rebuild", "the wrapping key is not 32 bytes");
    // At least one byte of ciphertext must lie between the 13-byte header and the tag, so tokens
    // of 29 bytes or fewer are refused before any slicing.
    if (token.size() <= 1 + nonce_size + tag_size || token[0] != token_version)
        return failure("key rebuild", "the key token has an unknown form");
    std::span<const uint8_t> nonce = token.subspan(1, nonce_size);
    std::span<const uint8_t> sealed = token.subspan(1 + nonce_size, token.size() - 1 - nonce_size - tag_size);
    std::span<const uint8_t> tag = token.last(tag_size);
    Bytes aad = associated_data(rp_id, credential_id);

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    SecretBytes der(sealed.size());
    int written = 0;
    int final_written = 0;
    // The tag is copied because the control call takes a non-const pointer, while the token is a
    // const span.
    Bytes expected_tag(tag.begin(), tag.end());
    // The tag must be set before DecryptFinal_ex, which is where GCM checks it; a wrong key, an
    // altered token or a different rp id or credential id all fail there.
    bool opened = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, wrapping_key.data(), nonce.data()) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &written, aad.data(), int(aad.size())) == 1
        && EVP_DecryptUpdate(context.get(), der.data(), &written, sealed.data(), int(sealed.size())) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tag_size), expected_tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), der.data() + written, &final_written) == 1;
    // The failure message below carries no OpenSSL reason, so the queued errors are dropped on
    // both outcomes to keep them from later calls.
    ERR_clear_error();
    if (!opened)
        return failure("key rebuild", "the key token does not open under this installation's wrapping key");
    // Checked here so that a token that opens but holds no usable key fails at the same step.
    TROV_TRY(private_key_from_der(der));
    return der;
}

Result<Bytes> sign_message(const SecretBytes& private_key, std::span<const uint8_t> message)
{
    // The key is parsed from DER for every signature, and its parse message is kept under the
    // "signature" step.
    auto key = private_key_from_der(private_key);
    if (!key.ok())
        return failure("signature", key.error().message);
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    size_t size = 0;
    // With a null output buffer EVP_DigestSign reports the largest signature size; the second call
    // writes the DER-encoded ECDSA signature and sets size to its real length, which can be
    // smaller, hence the resize.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &size, message.data(), message.size()) != 1)
        return failure("signature", openssl_reason());
    Bytes signature(size);
    if (EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
        return failure("signature", openssl_reason());
    signature.resize(size);
    return signature;
}

} // namespace trov::passkey
