/*
 * Checks the two base64 codecs. Each vector is encoded and decoded with both the URL alphabet,
 * which has no padding, and the standard alphabet, which is padded. Two tables then fix which
 * texts each decoder accepts: the URL decoder takes missing padding and trailing '=' runs of
 * several lengths, while the standard decoder demands exact padding. A sweep over all byte values
 * round-trips both codecs.
 */
#include "passkey/base64.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::passkey;

namespace {

// One known input with its URL-alphabet text, unpadded, and its standard text, padded to a
// multiple of four characters.
struct Vector {
    Bytes bytes;
    const char* url;
    const char* standard;
};

class Base64Vectors : public testing::TestWithParam<Vector> { };

// Runs both directions for both alphabets, so a vector fails if either encoder's output or either
// decoder's result is off.
TEST_P(Base64Vectors, EncodeAndDecodeBothWays)
{
    const auto& v = GetParam();
    EXPECT_EQ(base64url_encode(v.bytes), v.url);
    EXPECT_EQ(base64_encode(v.bytes), v.standard);
    auto url = base64url_decode(v.url);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(*url, v.bytes);
    auto standard = base64_decode(v.standard);
    ASSERT_TRUE(standard.ok()) << standard.error().message;
    EXPECT_EQ(*standard, v.bytes);
}

// The last two vectors use bytes whose six-bit groups reach 62 and 63: 0xFB 0xFF 0xBF splits into
// 111110 111111 111110 111111, which is where '-' '_' and '+' '/' appear.
INSTANTIATE_TEST_SUITE_P(Rfc4648AndAlphabets, Base64Vectors,
    testing::Values(Vector {{}, "", ""}, Vector {{'f'}, "Zg", "Zg=="}, Vector {{'f', 'o'}, "Zm8", "Zm8="},
        Vector {{'f', 'o', 'o'}, "Zm9v", "Zm9v"}, Vector {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy", "Zm9vYmFy"},
        // The two characters where the alphabets differ.
        Vector {{0xFB, 0xFF, 0xBF}, "-_-_", "+/+/"}, Vector {{0xFF, 0xFF}, "__8", "//8="}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.standard); });

struct DecodeCase {
    const char* text;
    bool accepted;
};

class Base64urlStrictness : public testing::TestWithParam<DecodeCase> { };

TEST_P(Base64urlStrictness, DecodesOnlyCanonicalText)
{
    EXPECT_EQ(base64url_decode(GetParam().text).ok(), GetParam().accepted) << GetParam().text;
}

// Accepted: missing padding, trailing '=' runs of several lengths, and a text of '=' alone.
// Refused: '=' before data, a single leftover character, a final character with nonzero unused
// bits ("AR", "AQJ"), standard-alphabet characters, white space and non-ASCII bytes.
INSTANTIATE_TEST_SUITE_P(Cases, Base64urlStrictness,
    testing::Values(DecodeCase {"AQID", true}, DecodeCase {"AQ", true}, DecodeCase {"AQ==", true},
        DecodeCase {"AQ=", true}, DecodeCase {"AQ=====", true}, DecodeCase {"AQI=", true},
        DecodeCase {"", true}, DecodeCase {"====", true},
        DecodeCase {"A=Q", false}, DecodeCase {"AQ=Q", false}, DecodeCase {"A", false}, DecodeCase {"AQIDB", false},
        DecodeCase {"AQIDB==", false}, DecodeCase {"AR", false}, DecodeCase {"AQJ", false},
        DecodeCase {"AQ+/", false}, DecodeCase {"AQ I", false}, DecodeCase {"AQ\nI", false},
        DecodeCase {"AQI\xC3\xA9", false}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.text); });

TEST(Base64url, TrailingEqualsDecodeLikeTheTextWithout)
{
    EXPECT_EQ(*base64url_decode("Zm9vYg=="), *base64url_decode("Zm9vYg"));
}

TEST(Base64url, AllByteValuesRoundTrip)
{
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(uint8_t(i));
    // Lengths step by 37, giving 0, 37, 74 and on to 222. Because 37 leaves remainder 1 modulo 3,
    // the lengths cycle through remainders 0, 1 and 2 and so cover every padding case.
    for (size_t length = 0; length <= all.size(); length += 37) {
        Bytes part(all.begin(), all.begin() + length);
        EXPECT_EQ(*base64url_decode(base64url_encode(part)), part);
        EXPECT_EQ(*base64_decode(base64_encode(part)), part);
    }
}

class StandardBase64Strictness : public testing::TestWithParam<DecodeCase> { };

TEST_P(StandardBase64Strictness, RequiresCanonicalPadding)
{
    EXPECT_EQ(base64_decode(GetParam().text).ok(), GetParam().accepted) << GetParam().text;
}

// Unlike the URL decoder, text must be padded to a multiple of four with exactly the '=' count its
// data needs. Padding may only come at the end, and only '+' and '/' serve as the last two
// symbols.
INSTANTIATE_TEST_SUITE_P(Cases, StandardBase64Strictness,
    testing::Values(DecodeCase {"AQID", true}, DecodeCase {"AQ==", true}, DecodeCase {"AQI=", true},
        DecodeCase {"", true}, DecodeCase {"+/8=", true},
        DecodeCase {"AQ", false}, DecodeCase {"AQ=", false}, DecodeCase {"AQI", false}, DecodeCase {"A===", false},
        DecodeCase {"====", false}, DecodeCase {"AQ==AQID", false}, DecodeCase {"A=ID", false},
        DecodeCase {"AR==", false}, DecodeCase {"AQJ=", false}, DecodeCase {"-_8=", false},
        DecodeCase {"AQID\n", false}, DecodeCase {"AQ===", false}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.text); });

} // namespace
