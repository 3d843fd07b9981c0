/*
 * Exercises the passkey key functions end to end: a P-256 pair is generated, and its private key
 * is wrapped into a token bound to a wrapping key, a relying party id and a credential id. The
 * token is then unwrapped and the key used to sign, with each signature checked by a separate
 * OpenSSL verifier that sees only the public point. Further tests require a fresh nonce for every
 * wrap and refusal of any token opened with a changed binding or changed bytes. Others require
 * refusal to sign with bytes that are no key, and that SecretBytes empties on move and on wipe.
 */
#include "passkey/authenticator_data.h"
#include "passkey/keys.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <functional>
#include <memory>
#include <string>

using namespace trov;
using namespace trov::passkey;

namespace {

// Sixteen bytes of one fill value; the binding test flips one bit of the last byte to name a
// different credential.
const Bytes credential_id(16, 0x2a);

// A wrapping key of the expected size made of one repeated byte, so fills 1 and 2 stand for two
// installations.
SecretBytes wrapping_key(uint8_t fill)
{
    return SecretBytes(Bytes(wrapping_key_size, fill));
}

// Verifies a DER signature with the public point alone, as a relying party does.
bool verifies(std::span<const uint8_t> point, std::span<const uint8_t> message, std::span<const uint8_t> signature)
{
    // Builds an EC public key on prime256v1 from the raw point, then checks a DER signature over
    // the SHA-256 of the message. If the point is refused, key stays null and the result is false
    // without starting the verifier. Every object is freed in the reverse order of creation.
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(from);
    EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = key && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(context, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return ok;
}

TEST(PasskeyKeys, AWrappedKeyOpensAndSignsForItsPasskey)
{
    auto pair = generate_key_pair();
    ASSERT_TRUE(pair.ok()) << pair.error().message;
    ASSERT_TRUE(PublicKeyPoint::from_bytes(pair->public_point).ok());

    auto token = wrap_private_key(wrapping_key(1), "example.com", credential_id, pair->private_key);
    ASSERT_TRUE(token.ok()) << token.error().message;
    // The private key itself never appears in the token.
    std::string token_text(as_text(*token));
    // Both token and private key are viewed as text, so find looks for the key bytes as one
    // contiguous run inside the token.
    EXPECT_EQ(token_text.find(std::string(as_text(pair->private_key.bytes()))), std::string::npos);

    auto opened = unwrap_private_key(wrapping_key(1), "example.com", credential_id, *token);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_TRUE(std::ranges::equal(opened->bytes(), pair->private_key.bytes()));

    Bytes message = to_bytes("authenticator data and client data hash");
    auto signature = sign_message(*opened, message);
    ASSERT_TRUE(signature.ok()) << signature.error().message;
    EXPECT_EQ((*signature)[0], 0x30) << "a DER SEQUENCE";
    EXPECT_TRUE(verifies(pair->public_point, message, *signature));
    // A signature over one message must not verify for another, which shows the verifier does not
    // simply return true.
    EXPECT_FALSE(verifies(pair->public_point, to_bytes("another message"), *signature));
}

TEST(PasskeyKeys, EveryWrapUsesAFreshNonce)
{
    auto pair = generate_key_pair();
    ASSERT_TRUE(pair.ok());
    auto first = wrap_private_key(wrapping_key(1), "example.com", credential_id, pair->private_key);
    auto second = wrap_private_key(wrapping_key(1), "example.com", credential_id, pair->private_key);
    ASSERT_TRUE(first.ok() && second.ok());
    // Two wraps of the same key under the same inputs must differ as whole tokens and in bytes 1
    // to 12, which the test treats as the nonce, in line with the "a changed nonce" case that
    // flips the top bit of byte 5.
    EXPECT_NE(*first, *second);
    EXPECT_NE(Bytes(first->begin() + 1, first->begin() + 13), Bytes(second->begin() + 1, second->begin() + 13));
}

TEST(PasskeyKeys, ATokenOpensOnlyForItsInstallationAndItsPasskey)
{
    auto pair = generate_key_pair();
    ASSERT_TRUE(pair.ok());
    const Bytes token = wrap_private_key(wrapping_key(1), "example.com", credential_id, pair->private_key).value();

    struct Case {
        const char* name;
        std::function<void(SecretBytes& key, std::string& rp_id, Bytes& id, Bytes& token)> change;
    };
    // Each case alters one input: the binding (wrapping key, relying party id, credential id), the
    // token's bytes or length, or the wrapping key's length.
    const Case cases[] = {
        {"another installation's wrapping key", [](auto& key, auto&, auto&, auto&) { key = wrapping_key(2); }},
        {"another relying party", [](auto&, auto& rp_id, auto&, auto&) { rp_id = "example.org"; }},
        {"a relying party one label up", [](auto&, auto& rp_id, auto&, auto&) { rp_id = "com"; }},
        {"another credential id", [](auto&, auto&, auto& id, auto&) { id[15] ^= 1; }},
        {"a changed version byte", [](auto&, auto&, auto&, auto& t) { t[0] = 2; }},
        {"a changed nonce", [](auto&, auto&, auto&, auto& t) { t[5] ^= 0x80; }},
        {"a changed sealed key", [](auto&, auto&, auto&, auto& t) { t[20] ^= 1; }},
        {"a changed tag", [](auto&, auto&, auto&, auto& t) { t.back() ^= 1; }},
        {"a cut token", [](auto&, auto&, auto&, auto& t) { t.resize(t.size() - 1); }},
        {"a token with a byte added", [](auto&, auto&, auto&, auto& t) { t.push_back(0); }},
        {"a bare header", [](auto&, auto&, auto&, auto& t) { t.resize(29); }},
        {"an empty token", [](auto&, auto&, auto&, auto& t) { t.clear(); }},
        {"a short wrapping key", [](auto& key, auto&, auto&, auto&) { key = SecretBytes(Bytes(16, 1)); }},
    };
    // Every case starts from fresh copies of the good inputs, so exactly one thing differs. All
    // failures must report the same "key rebuild" prefix, whether the token was malformed or the
    // binding was wrong.
    for (const auto& c : cases) {
        SecretBytes key = wrapping_key(1);
        std::string rp_id = "example.com";
        Bytes id = credential_id;
        Bytes changed = token;
        c.change(key, rp_id, id, changed);
        auto opened = unwrap_private_key(key, rp_id, id, changed);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_TRUE(opened.error().message.starts_with("key rebuild")) << c.name << ": " << opened.error().message;
    }
}

TEST(PasskeyKeys, SigningRefusesBytesThatAreNoKey)
{
    // Forty bytes of 7 do not form a private key the signer accepts, and the error must come from
    // the signing step, prefixed "signature".
    auto signature = sign_message(SecretBytes(Bytes(40, 7)), to_bytes("message"));
    ASSERT_FALSE(signature.ok());
    EXPECT_TRUE(signature.error().message.starts_with("signature")) << signature.error().message;
}

TEST(PasskeyKeys, SecretBytesAreWipedWhenReplacedOrMoved)
{
    SecretBytes secret = SecretBytes::from_text("hunter2");
    // The moved-from object must be left empty rather than holding a second copy of the secret.
    SecretBytes moved = std::move(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(moved.text(), "hunter2");
    moved.wipe();
    EXPECT_TRUE(moved.empty());
}

} // namespace
