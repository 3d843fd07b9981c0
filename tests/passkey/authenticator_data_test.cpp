/*
 * Checks passkey byte formats against fixed hex: CBOR heads of each size, SHA-256 of the relying
 * party id, authenticator data for assertion and creation, the COSE key, attestation object,
 * SubjectPublicKeyInfo and the assembled create reply. The tests share a known point whose X and Y
 * are the bytes 01 to 20 and 21 to 40, and a 16-byte credential id. Expected hex is built from
 * pieces, so the creation data contains the COSE key, and the attestation object contains the
 * creation data. from_hex and to_hex move between test text and bytes.
 */
#include "passkey/authenticator_data.h"
#include "passkey/cbor.h"

#include <gtest/gtest.h>

#include <string>

using namespace trov;
using namespace trov::passkey;

namespace {

// Spaces are skipped and digits are read in pairs; an odd last digit is dropped.
Bytes from_hex(std::string_view hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ')
            digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Lowercase, high nibble first: 0xc1 gives "c1".
std::string to_hex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// CBOR heads and values.

struct CborCase {
    const char* name;
    Cbor value;
    const char* hex;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const CborCase& c, std::ostream* out) { *out << c.name; }

class CborEncoding : public testing::TestWithParam<CborCase> { };

TEST_P(CborEncoding, MatchesTheKnownBytes)
{
    EXPECT_EQ(to_hex(cbor_encode(GetParam().value)), GetParam().hex);
}

// A head is the major type in the top 3 bits plus a 5-bit field: 0 to 23 fit inline (23 is 17), 24
// to 27 announce 1, 2, 4 or 8 following bytes (18, 19, 1a, 1b). A negative n encodes -1-n under
// type 1: -25 gives 24, hence 38 18, and INT64_MIN gives 7fff...ff. negative_integer(0) comes out
// as unsigned 0. Text "none" is 64 plus 4 bytes, and the two-pair map is a2 with its pairs in
// insertion order, not sorted.
INSTANTIATE_TEST_SUITE_P(Cases, CborEncoding,
    testing::Values(CborCase {"Zero", Cbor::unsigned_integer(0), "00"},
        CborCase {"TwentyThree", Cbor::unsigned_integer(23), "17"},
        CborCase {"TwentyFour", Cbor::unsigned_integer(24), "1818"},
        CborCase {"TwoFiftyFive", Cbor::unsigned_integer(255), "18ff"},
        CborCase {"TwoFiftySix", Cbor::unsigned_integer(256), "190100"},
        CborCase {"LargestTwoByte", Cbor::unsigned_integer(65535), "19ffff"},
        CborCase {"SmallestFourByte", Cbor::unsigned_integer(65536), "1a00010000"},
        CborCase {"SmallestEightByte", Cbor::unsigned_integer(0x100000000ull), "1b0000000100000000"},
        CborCase {"LargestUnsigned", Cbor::unsigned_integer(UINT64_MAX), "1bffffffffffffffff"},
        CborCase {"MinusOne", Cbor::negative_integer(-1), "20"},
        CborCase {"MinusSeven", Cbor::negative_integer(-7), "26"},
        CborCase {"MinusTwentyFour", Cbor::negative_integer(-24), "37"},
        CborCase {"MinusTwentyFive", Cbor::negative_integer(-25), "3818"},
        CborCase {"MinusTwoFiftySeven", Cbor::negative_integer(-257), "390100"},
        CborCase {"SmallestNegative", Cbor::negative_integer(INT64_MIN), "3b7fffffffffffffff"},
        CborCase {"NegativeHoldingZero", Cbor::negative_integer(0), "00"},
        CborCase {"EmptyBytes", Cbor::bytes({}), "40"},
        CborCase {"Bytes", Cbor::bytes({1, 2, 3}), "43010203"},
        CborCase {"Text", Cbor::text("none"), "646e6f6e65"},
        CborCase {"EmptyMap", Cbor::map({}), "a0"},
        CborCase {"MapKeepsInsertionOrder", Cbor::map({{Cbor::integer(3), Cbor::integer(1)}, {Cbor::integer(1), Cbor::integer(3)}}),
            "a203010103"}),
    [](const testing::TestParamInfo<CborCase>& info) { return info.param.name; });

// Byte strings are type 2: 24 bytes need 58 18 plus 24 bytes, 26 in all; 256 bytes need 59 01 00
// plus 256, 259 in all.
TEST(CborEncoding, ByteStringHeadsByLength)
{
    Bytes short_string = cbor_encode(Cbor::bytes(Bytes(24, 0)));
    EXPECT_EQ(to_hex(std::span(short_string).first(2)), "5818");
    EXPECT_EQ(short_string.size(), 26u);
    Bytes long_string = cbor_encode(Cbor::bytes(Bytes(256, 0)));
    EXPECT_EQ(to_hex(std::span(long_string).first(3)), "590100");
    EXPECT_EQ(long_string.size(), 259u);
}

// Authenticator data, COSE key, attestation object and public key of a known key.

const char* const example_rp_hash = "a379a6f6eeafb9a55e378c118034e2751e682fab9f2d30ab13d2125586ce1947";
const char* const x_hex = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
const char* const y_hex = "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40";

PublicKeyPoint known_point()
{
    // 04 marks an uncompressed point, 65 bytes in all; the dereference relies on from_bytes
    // accepting it.
    return *PublicKeyPoint::from_bytes(from_hex(std::string("04") + x_hex + y_hex));
}

const CredentialId credential_id = {0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf};

// A map of five pairs (a5). The keys 01 and 03 and the CBOR negatives 20, 21, 22 stand for -1, -2,
// -3; X and Y follow 58 20, a 32-byte string head. Size: 1 + 3×2 + 2×(3+32) = 77.
std::string expected_cose_key()
{
    return std::string("a5010203262001215820") + x_hex + "225820" + y_hex;
}

// 32-byte id hash, flags 45, a zero 4-byte counter, 16 zero bytes, a 2-byte length 0010 = 16, the
// id, then the COSE key: 32+1+4+16+2+16+77 = 148.
std::string expected_creation_auth_data()
{
    return std::string(example_rp_hash) + "45" + "00000000" + std::string(32, '0') + "0010"
        + "c0965aa5e23cb74395fa1141a5a22e99" + expected_cose_key();
}

TEST(Sha256, KnownDigest)
{
    // The second digest is of no bytes at all, checking that an empty span is accepted.
    auto digest = sha256_digest(to_bytes("example.com"));
    auto empty = sha256_digest({});
    ASSERT_TRUE(digest.ok() && empty.ok());
    EXPECT_EQ(to_hex(*digest), example_rp_hash);
    EXPECT_EQ(to_hex(*empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(AuthenticatorData, AssertionIs37Bytes)
{
    // Just the hash, flags 05 and a zero counter: 32+1+4 = 37 bytes.
    auto data = assertion_auth_data("example.com");
    ASSERT_TRUE(data.ok()) << data.error().message;
    EXPECT_EQ(to_hex(*data), std::string(example_rp_hash) + "05" + "00000000");
}

TEST(AuthenticatorData, CoseKeyOfAKnownPoint)
{
    Bytes key = cose_key(known_point());
    ASSERT_EQ(key.size(), 77u);
    EXPECT_EQ(to_hex(key), expected_cose_key());
}

TEST(AuthenticatorData, CreationIs148Bytes)
{
    auto data = creation_auth_data("example.com", credential_id, known_point());
    ASSERT_TRUE(data.ok()) << data.error().message;
    ASSERT_EQ(data->size(), 148u);
    EXPECT_EQ(to_hex(*data), expected_creation_auth_data());
    // The relying party recognises both kinds by the same hash.
    auto assertion = assertion_auth_data("example.com");
    ASSERT_TRUE(assertion.ok()) << assertion.error().message;
    // Only the first 32 bytes, the id hash, are compared; the flags differ between the two kinds.
    EXPECT_TRUE(std::equal(assertion->begin(), assertion->begin() + 32, data->begin()));
}

TEST(AuthenticatorData, AttestationObjectKeepsItsOrder)
{
    auto auth_data = creation_auth_data("example.com", credential_id, known_point());
    ASSERT_TRUE(auth_data.ok()) << auth_data.error().message;
    Bytes object = attestation_object(*auth_data);
    // A map of three pairs (a3) whose values include the empty map a0 and, last, 58 94: a byte
    // string of 0x94 = 148 bytes, the creation data.
    EXPECT_EQ(to_hex(object),
        "a3" "63666d74" "646e6f6e65" "6761747453746d74" "a0" "6861757468446174615894" + expected_creation_auth_data());
}

TEST(AuthenticatorData, SubjectPublicKeyInfo)
{
    // A fixed 26-byte prefix followed by the 65-byte point: 26 + 65 = 91.
    Bytes info = subject_public_key_info(known_point());
    ASSERT_EQ(info.size(), 91u);
    EXPECT_EQ(to_hex(info), std::string("3059301306072a8648ce3d020106082a8648ce3d030107034200") + "04" + x_hex + y_hex);
}

TEST(PublicKeyPointTest, RefusesAnythingButAnUncompressedPoint)
{
    // Only length and first byte are checked here: 65 bytes of 04 are accepted even though such a
    // point is not otherwise looked at.
    EXPECT_TRUE(PublicKeyPoint::from_bytes(Bytes(65, 4)).ok());
    Bytes compressed(33, 0);
    compressed[0] = 0x02;
    EXPECT_FALSE(PublicKeyPoint::from_bytes(compressed).ok());
    Bytes wrong_prefix(65, 0);
    wrong_prefix[0] = 0x05;
    EXPECT_FALSE(PublicKeyPoint::from_bytes(wrong_prefix).ok());
    EXPECT_FALSE(PublicKeyPoint::from_bytes(Bytes(66, 4)).ok());
    EXPECT_FALSE(PublicKeyPoint::from_bytes(Bytes(64, 4)).ok());
    EXPECT_FALSE(PublicKeyPoint::from_bytes({}).ok());
}

TEST(CreateReplyValues, BuiltFromTheKeyAndClientData)
{
    Bytes client_data = to_bytes(R"({"type":"webauthn.create"})");
    // The true passed last comes back as cred_props.
    auto made = make_create_reply("example.com", credential_id, known_point(), client_data, true);
    ASSERT_TRUE(made.ok()) << made.error().message;
    const CreateReply& reply = *made;
    EXPECT_EQ(to_hex(reply.credential_id), "c0965aa5e23cb74395fa1141a5a22e99");
    EXPECT_EQ(reply.client_data, client_data);
    EXPECT_EQ(to_hex(reply.authenticator_data), expected_creation_auth_data());
    EXPECT_EQ(reply.attestation_object, attestation_object(reply.authenticator_data));
    EXPECT_EQ(reply.public_key, subject_public_key_info(known_point()));
    EXPECT_TRUE(reply.cred_props);
}

} // namespace
