/*
 * Checks how resolve_rp_id picks a relying party id from an origin and an optional requested id,
 * and also checks the helpers around it: public_suffix_length, is_ip_address_host and
 * client_data_json. Each RpIdCase row goes through the parameterized ResolveRpId test. That test
 * either compares the resolved id or requires an error that reply_error_of maps to
 * ReplyError::Security. The https and http helpers build Origin values whose port defaults to 0,
 * which client_data_json leaves out of the origin it writes. The rows cover lower-casing, label
 * boundaries, listed and private suffixes, final dots, loopback over the plain scheme, and address
 * hosts, where only the whole address is accepted.
 */
#include "passkey/client_data.h"
#include "passkey/errors.h"
#include "passkey/rp_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace trov;
using namespace trov::passkey;

namespace {

// One parameter row. Its name also becomes the test name through the lambda given to
// INSTANTIATE_TEST_SUITE_P, so each name must be unique and made only of letters, digits and
// underscores.
struct RpIdCase {
    const char* name;
    Origin origin;
    // Empty when the page asks for no rp id, in which case the host itself is expected back.
    std::optional<std::string> requested;
    // The resolved rp id, or none for SecurityError.
    std::optional<std::string> expected;
};

// gtest finds this overload by argument-dependent lookup, so a failing row is reported by its name
// instead of a dump of the struct's bytes.
void PrintTo(const RpIdCase& c, std::ostream* out) { *out << c.name; }

class ResolveRpId : public testing::TestWithParam<RpIdCase> { };

TEST_P(ResolveRpId, AgainstTheOrigin)
{
    const auto& c = GetParam();
    // The result is checked with ok(); the value is read with operator* and the failure with
    // error().
    auto rp_id = resolve_rp_id(c.origin, c.requested);
    if (c.expected) {
        // The ASSERT stops the test before a failed result is dereferenced. The streamed message
        // is built only when the assertion fails, so error() is read only on failure.
        ASSERT_TRUE(rp_id.ok()) << rp_id.error().message;
        EXPECT_EQ(*rp_id, *c.expected);
    } else {
        // gtest evaluates the streamed *rp_id only in the failure branch, which is exactly when
        // the result holds a value.
        ASSERT_FALSE(rp_id.ok()) << *rp_id;
        // Rejections are compared by their reply category, not by message text, so every refused
        // row must map to Security.
        EXPECT_EQ(reply_error_of(rp_id.error()), ReplyError::Security);
    }
}

Origin https(const char* host, uint16_t port = 0)
{
    return Origin {"https", host, port};
}

Origin http(const char* host, uint16_t port = 0)
{
    return Origin {"http", host, port};
}

// A named empty optional, so rows read "none" in both the requested and the expected column.
const std::optional<std::string> none;

// The name lambda gives tests such as Cases/ResolveRpId.AgainstTheOrigin/HostItself.
INSTANTIATE_TEST_SUITE_P(Cases, ResolveRpId,
    testing::Values(
        // Without a requested id the host is the rp id, lower-cased.
        RpIdCase {"HostItself", https("login.example.com"), none, "login.example.com"},
        RpIdCase {"HostLowerCased", https("Login.Example.COM"), none, "login.example.com"},
        RpIdCase {"PublicSuffixHostItself", https("com"), none, "com"},
        RpIdCase {"RequestedEqualToHost", https("example.com"), "example.com", "example.com"},
        RpIdCase {"OneLabelBelow", https("login.example.com"), "example.com", "example.com"},
        RpIdCase {"SeveralLabelsBelow", https("a.b.login.example.com"), "login.example.com", "login.example.com"},
        RpIdCase {"RequestedUpperCase", https("login.example.com"), "EXAMPLE.Com", "example.com"},
        RpIdCase {"HostUpperCase", https("LOGIN.EXAMPLE.COM"), "example.com", "example.com"},
        RpIdCase {"BareTopLevelLabel", https("example.com"), "com", none},
        RpIdCase {"NotAtLabelBoundary", https("badexample.com"), "example.com", none},
        RpIdCase {"UnrelatedName", https("example.com"), "example.org", none},
        RpIdCase {"ChildOfHost", https("example.com"), "login.example.com", none},
        RpIdCase {"EmptyRequested", https("example.com"), "", none},
        // Under a two-label public suffix.
        RpIdCase {"RegistrableUnderTwoLabelSuffix", https("www.shop.example.co.uk"), "example.co.uk", "example.co.uk"},
        RpIdCase {"TwoLabelSuffixItself", https("example.co.uk"), "co.uk", none},
        RpIdCase {"TopLabelOfTwoLabelSuffix", https("example.co.uk"), "uk", none},
        // Privately registered suffixes count too: one user's pages cannot claim the whole host.
        RpIdCase {"PrivateSuffix", https("alice.github.io"), "github.io", none},
        RpIdCase {"BelowPrivateSuffix", https("www.alice.github.io"), "alice.github.io", "alice.github.io"},
        // A last label the list does not know counts as a suffix of its own.
        RpIdCase {"UnlistedTopLevelLabel", https("a.example.internal"), "example.internal", "example.internal"},
        RpIdCase {"UnlistedTopLevelLabelItself", https("example.internal"), "internal", none},
        // A final dot is part of the suffix.
        RpIdCase {"TrailingDot", https("login.example.com."), "example.com.", "example.com."},
        RpIdCase {"TrailingDotSuffix", https("example.com."), "com.", none},
        // With a final dot, suffixes of several labels are still whole suffixes.
        RpIdCase {"TrailingDotTwoLabelSuffix", https("evil.co.uk."), "co.uk.", none},
        RpIdCase {"TrailingDotOtherTwoLabelSuffix", https("evil.com.au."), "com.au.", none},
        RpIdCase {"TrailingDotPrivateSuffix", https("evil.github.io."), "github.io.", none},
        RpIdCase {"TrailingDotWildcardSuffix", https("evil.b.kawasaki.jp."), "b.kawasaki.jp.", none},
        RpIdCase {"TrailingDotRegistrableUnderTwoLabelSuffix", https("www.example.co.uk."), "example.co.uk.", "example.co.uk."},
        RpIdCase {"TrailingDotBelowPrivateSuffix", https("www.alice.github.io."), "alice.github.io.", "alice.github.io."},
        RpIdCase {"TrailingDotBelowWildcardSuffix", https("www.evil.b.kawasaki.jp."), "evil.b.kawasaki.jp.", "evil.b.kawasaki.jp."},
        RpIdCase {"TrailingDotWildcardException", https("www.city.kawasaki.jp."), "city.kawasaki.jp.", "city.kawasaki.jp."},
        // Loopback over the plain scheme.
        RpIdCase {"LocalhostWithPort", http("localhost", 8080), none, "localhost"},
        RpIdCase {"LoopbackAddress", http("127.0.0.1", 3000), none, "127.0.0.1"},
        RpIdCase {"LoopbackIpv6", http("[::1]"), none, "[::1]"},
        RpIdCase {"BelowLocalhost", http("app.localhost"), none, "app.localhost"},
        RpIdCase {"BelowLocalhostRequestingLocalhost", http("app.localhost"), "localhost", none},
        RpIdCase {"PlainSchemeElsewhere", http("example.com"), none, none},
        RpIdCase {"PlainSchemeElsewhereWithRequest", http("example.com"), "example.com", none},
        RpIdCase {"PlainSchemeHostCaseSensitive", http("LOCALHOST"), none, none},
        RpIdCase {"OtherScheme", Origin {"file", "", 0}, none, none},
        RpIdCase {"CustomScheme", Origin {"trov", "localhost", 0}, none, none},
        RpIdCase {"HttpsWithoutHost", https(""), none, none},
        // Addresses: only the address itself.
        RpIdCase {"AddressAsRequested", https("1.2.3.4"), "1.2.3.4", "1.2.3.4"},
        RpIdCase {"AddressAbsent", https("1.2.3.4"), none, "1.2.3.4"},
        RpIdCase {"AddressSuffixOfThreeLabels", https("1.2.3.4"), "2.3.4", none},
        RpIdCase {"AddressSuffixOfTwoLabels", https("1.2.3.4"), "3.4", none},
        RpIdCase {"AddressLastLabel", https("1.2.3.4"), "4", none},
        RpIdCase {"HexAddressSuffix", https("1.2.3.0x10"), "3.0x10", none},
        RpIdCase {"Ipv6AsRequested", https("[2001:db8::1]"), "[2001:db8::1]", "[2001:db8::1]"},
        RpIdCase {"Ipv6Suffix", https("[2001:db8::1]"), "db8::1]", none},
        RpIdCase {"LoopbackSuffix", http("127.0.0.1"), "0.0.1", none}),
    [](const testing::TestParamInfo<RpIdCase>& info) { return info.param.name; });

// The length counts the characters of the matching suffix, not its labels. It includes a final dot
// and excludes the dot that joins the suffix to the label before it.
TEST(PublicSuffix, LengthsFollowTheList)
{
    EXPECT_EQ(public_suffix_length("example.com"), 3u);
    // "co.uk" is listed as a whole, so 5 characters, not the 2 of "uk".
    EXPECT_EQ(public_suffix_length("example.co.uk"), 5u);
    EXPECT_EQ(public_suffix_length("example.com."), 4u);
    EXPECT_EQ(public_suffix_length("example.co.uk."), 6u);
    // The host is itself a suffix here, so the whole 6-character string is returned.
    EXPECT_EQ(public_suffix_length("co.uk."), 6u);
    EXPECT_EQ(public_suffix_length("."), 0u);
    // An unlisted last label counts as a suffix of its own: "unlisted" is 8 characters.
    EXPECT_EQ(public_suffix_length("example.unlisted"), 8u);
    EXPECT_EQ(public_suffix_length(""), 0u);
}

TEST(IpAddressHost, RecognisesAddressesOnly)
{
    // Dotted quads, with or without a final dot, and bracketed IPv6 hosts all count as addresses.
    EXPECT_TRUE(is_ip_address_host("1.2.3.4"));
    EXPECT_TRUE(is_ip_address_host("1.2.3.4."));
    EXPECT_TRUE(is_ip_address_host("[::1]"));
    // The expected result shows that a last label reading as a hexadecimal number makes the host
    // an address even when earlier labels are words.
    EXPECT_TRUE(is_ip_address_host("example.0x1f"));
    EXPECT_FALSE(is_ip_address_host("example.com"));
    // A label that merely starts with a digit does not make the host an address.
    EXPECT_FALSE(is_ip_address_host("4ever.com"));
    EXPECT_FALSE(is_ip_address_host("localhost"));
}

TEST(ClientDataJson, WritesTheCanonicalChallengeAndTheOrigin)
{
    // The padded challenge "AQIDBA==" is written without its padding. The origin keeps the host's
    // case, unlike the rp id, and port 0 adds no ":port".
    auto data = client_data_json("webauthn.create", "AQIDBA==", https("Example.com"));
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(as_text(*data),
        R"({"type":"webauthn.create","challenge":"AQIDBA","origin":"https://Example.com","crossOrigin":false})");

    // A non-zero port is appended after the host as ":8080".
    auto with_port = client_data_json("webauthn.get", "AQ", http("localhost", 8080));
    ASSERT_TRUE(with_port.ok());
    EXPECT_EQ(as_text(*with_port),
        R"({"type":"webauthn.get","challenge":"AQ","origin":"http://localhost:8080","crossOrigin":false})");
}

TEST(ClientDataJson, RefusesBadChallengesWithTypeError)
{
    // Rejected inputs are: empty, only padding, padding inside the text, one character (6 bits,
    // not a whole byte), a space, and "AR". "AR" carries 12 bits, of which the last 4 are
    // non-zero, so it is not the canonical form of the one byte it holds; "AQ" above has those
    // bits zero and is accepted.
    for (const char* challenge : {"", "====", "AQ=I", "A", "AQ I", "AR"}) {
        auto data = client_data_json("webauthn.get", challenge, https("example.com"));
        ASSERT_FALSE(data.ok()) << challenge;
        // Malformed challenges map to ReplyError::Type, not Security.
        EXPECT_EQ(reply_error_of(data.error()), ReplyError::Type) << challenge;
    }
}

} // namespace
