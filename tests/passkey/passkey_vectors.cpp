// Writes one creation and one assertion, as the page would receive them, for a check by a
// WebAuthn library that this project did not write (cross_check.py). The key is a fresh P-256
// key from OpenSSL; the signature is made over the assertion's authenticator data and the hash
// of its client data, exactly as the relying party will check it.

#include "passkey/authenticator_data.h"
#include "passkey/base64.h"
#include "passkey/client_data.h"
#include "passkey/messages.h"
#include "passkey/rp_id.h"

#include <cstdio>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>

using namespace trov::passkey;

namespace {

// These deleters let std::unique_ptr release the key and the digest context with their matching
// OpenSSL free calls.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reports the failing step on stderr and exits with status 1. Since stdout is written only at the
// end of main, a failure leaves no partial output.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "passkey_vectors: %s\n", what);
    std::exit(1);
}

// A RAND_bytes failure ends the program instead of returning unfilled bytes.
Bytes random_bytes(size_t size)
{
    Bytes out(size);
    if (RAND_bytes(out.data(), int(size)) != 1)
        fail("no random bytes");
    return out;
}

// 65 bytes fit an uncompressed P-256 point. The vector is trimmed to the length OpenSSL reports,
// and main then checks the form with PublicKeyPoint::from_bytes.
Bytes public_point(EVP_PKEY* key)
{
    Bytes point(65);
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1)
        fail("cannot export the public key");
    point.resize(length);
    return point;
}

// The first EVP_DigestSign call, with a null buffer, yields the maximum length. The second writes
// the DER signature, which can be shorter, hence the final resize.
Bytes sign(EVP_PKEY* key, const Bytes& message)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        fail("cannot start signing");
    size_t length = 0;
    if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1)
        fail("cannot size the signature");
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1)
        fail("cannot sign");
    signature.resize(length);
    return signature;
}

} // namespace

// Builds one key, then a creation reply and an assertion reply for the same origin, rp id and
// credential id, so the checker can verify the assertion with the key from the creation.
int main()
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        fail("cannot make a P-256 key");
    auto point = PublicKeyPoint::from_bytes(public_point(key.get()));
    if (!point.ok())
        fail("the exported key is not an uncompressed point");

    // The relying party id is given as a capitalised parent domain of the origin's host, and the
    // resolved value is what gets printed as rpId.
    Origin origin {"https", "login.example.com", 8443};
    auto rp_id = resolve_rp_id(origin, std::string("Example.com"));
    if (!rp_id.ok())
        fail("the relying party was refused");

    std::string create_challenge = base64url_encode(random_bytes(32));
    auto create_client_data = client_data_json("webauthn.create", create_challenge, origin);
    if (!create_client_data.ok())
        fail("no client data for the creation");
    // The credential id is filled with random bytes of its fixed size, and it is later sent
    // base64url-encoded as the assertion's id.
    CredentialId credential_id;
    Bytes id_bytes = random_bytes(credential_id.size());
    std::copy(id_bytes.begin(), id_bytes.end(), credential_id.begin());
    auto created = make_create_reply(*rp_id, credential_id, *point, *create_client_data, true);
    if (!created.ok())
        fail("no creation reply");
    std::string create_reply = create_reply_text(*created);

    std::string get_challenge = base64url_encode(random_bytes(32));
    auto get_client_data = client_data_json("webauthn.get", get_challenge, origin);
    if (!get_client_data.ok())
        fail("no client data for the assertion");
    auto assertion_data = assertion_auth_data(*rp_id);
    auto client_data_hash = sha256_digest(*get_client_data);
    if (!assertion_data.ok() || !client_data_hash.ok())
        fail("no authenticator data or client data hash for the assertion");
    Bytes auth_data = *assertion_data;
    // The signed message is the authenticator data followed by the SHA-256 of the client data
    // JSON.
    Bytes message = auth_data;
    message.insert(message.end(), client_data_hash->begin(), client_data_hash->end());
    std::string get_reply = get_reply_text(GetReply {
        .id = base64url_encode(credential_id),
        .client_data = *get_client_data,
        .authenticator_data = auth_data,
        .signature = sign(key.get(), message),
        .user_handle = base64url_encode(random_bytes(16)),
    });

    // Prints one JSON object on stdout, with the two reply texts embedded as raw JSON values
    // rather than as strings.
    std::printf("{\"rpId\":\"%s\",\"origin\":\"%s\",\"createChallenge\":\"%s\",\"getChallenge\":\"%s\",\"create\":%s,\"get\":%s}\n",
        rp_id->c_str(), origin_text(origin).c_str(), create_challenge.c_str(), get_challenge.c_str(), create_reply.c_str(),
        get_reply.c_str());
    return 0;
}
