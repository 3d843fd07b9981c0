/*
 * Tests the request parser and the reply writers of the passkey messages. parse_request turns one
 * JSON text into an Envelope holding an id and a request variant (available, cancel, create or
 * get). The tables here fix what it accepts, how missing and null members read, which texts it
 * refuses, and the exact wording of some errors. The writers are checked byte for byte: client
 * data keeps its member order, strings use the standard JSON escapes, reply members come sorted by
 * key, and byte fields are base64url without padding. A final test links both sides, carrying the
 * parsed credProps flag into a create reply.
 */
#include "passkey/messages.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace trov;
using namespace trov::passkey;

namespace {

// A create request whose "publicKey" holds what is given, for cases that vary one member.
std::string create_with(const std::string& members)
{
    // Splices the extra members in before the closing brace of publicKey, so a member given here
    // that repeats challenge or user makes a duplicate key.
    return R"({"kind":"create","id":1,"publicKey":{"challenge":"AAAA","user":{"id":"dXNlcg"})"
        + (members.empty() ? "" : "," + members) + "}}";
}

std::string get_with(const std::string& members)
{
    // The same splice for a get request, which needs only challenge. ChallengeTwice relies on a
    // second challenge making a duplicate.
    return R"({"kind":"get","id":2,"publicKey":{"challenge":"AAAA")" + (members.empty() ? "" : "," + members) + "}}";
}

// A text that must parse, with a check run on the resulting envelope.
struct AcceptedCase {
    const char* name;
    std::string text;
    std::function<void(const Envelope&)> check;
};

// Lets the test runner print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class AcceptedRequests : public testing::TestWithParam<AcceptedCase> { };

TEST_P(AcceptedRequests, Read)
{
    auto envelope = parse_request(GetParam().text);
    ASSERT_TRUE(envelope.ok()) << envelope.error().message;
    GetParam().check(*envelope);
}

// Both helpers throw std::bad_variant_access if the request is of another kind, which fails the
// calling case.
const CreateOptions& create_of(const Envelope& e)
{
    return std::get<CreateRequest>(e.request).public_key;
}

const GetOptions& get_of(const Envelope& e)
{
    return std::get<GetRequest>(e.request).public_key;
}

// Kind may be a name or a number: 2 reads as create and 3 as get, while the refused table turns
// away 4, -1, 2.0, booleans, null and capitalised names. Ids span the full unsigned 64-bit range.
// The deepest accepted nesting is 128 levels, counting the outer object and its 127 arrays.
INSTANTIATE_TEST_SUITE_P(Cases, AcceptedRequests,
    testing::Values(
        AcceptedCase {"ProbeWithoutId", R"({"kind":"available"})",
            [](const Envelope& e) {
                // A request without an id reads as id 0.
                EXPECT_EQ(e.id, 0u);
                EXPECT_TRUE(std::holds_alternative<AvailableRequest>(e.request));
            }},
        AcceptedCase {"CancelSkipsPublicKey", R"({"kind":"cancel","id":3,"publicKey":5})",
            [](const Envelope& e) {
                // For cancel, publicKey is skipped unread, so even a number there is accepted. The
                // next case shows that repeated unknown keys and a repeated publicKey are skipped
                // too, while PublicKeyTwice is refused for get.
                EXPECT_EQ(e.id, 3u);
                EXPECT_TRUE(std::holds_alternative<CancelRequest>(e.request));
            }},
        AcceptedCase {"CancelSkipsRepeatedUnknownKeys", R"({"kind":"cancel","x":1,"x":[{}],"publicKey":1,"publicKey":2})",
            [](const Envelope& e) { EXPECT_TRUE(std::holds_alternative<CancelRequest>(e.request)); }},
        AcceptedCase {"KindByIndex", R"({"kind":2,"publicKey":{"challenge":"AAAA","user":{"id":"dXNlcg"}}})",
            [](const Envelope& e) { EXPECT_TRUE(std::holds_alternative<CreateRequest>(e.request)); }},
        AcceptedCase {"KindIndexOfGet", R"({"kind":3,"publicKey":{"challenge":"AAAA"}})",
            [](const Envelope& e) { EXPECT_TRUE(std::holds_alternative<GetRequest>(e.request)); }},
        AcceptedCase {"LargestId", R"({"id":18446744073709551615,"kind":"available"})",
            [](const Envelope& e) { EXPECT_EQ(e.id, UINT64_MAX); }},
        AcceptedCase {"MinimalCreate", create_with(""),
            [](const Envelope& e) {
                // Absent optional members read as empty strings, empty lists or no value.
                const auto& o = create_of(e);
                EXPECT_EQ(o.challenge, "AAAA");
                EXPECT_FALSE(o.rp.id.has_value());
                EXPECT_EQ(o.user.id, "dXNlcg");
                EXPECT_EQ(o.user.name, "");
                EXPECT_EQ(o.user.display_name, "");
                EXPECT_TRUE(o.pub_key_cred_params.empty());
                EXPECT_TRUE(o.exclude_credentials.empty());
                EXPECT_FALSE(o.authenticator_selection.has_value());
                EXPECT_FALSE(o.extensions.has_value());
                // cred_props_requested is true only for a literal true here: 1, "true" or a
                // non-object extensions all read false. With a repeated credProps the last one
                // wins, unlike repeated top-level keys, which are refused.
                EXPECT_FALSE(o.cred_props_requested());
            }},
        AcceptedCase {"FullCreate",
            R"({"kind":"create","id":7,"publicKey":{"challenge":"Y2g","rp":{"id":"Example.com","name":"Ex"},)"
            R"("user":{"id":"dQ","name":"ann","displayName":"Ann \u00e9","icon":"x"},)"
            R"("pubKeyCredParams":[{"type":"public-key","alg":-7},{"alg":-257}],)"
            R"("excludeCredentials":[{"type":"public-key","id":"AQI","transports":["internal"]}],)"
            R"("authenticatorSelection":{"authenticatorAttachment":"platform","residentKey":"required"},)"
            R"("extensions":{"credProps":true},"attestation":"none","timeout":60000}})",
            [](const Envelope& e) {
                EXPECT_EQ(e.id, 7u);
                const auto& o = create_of(e);
                EXPECT_EQ(o.rp.id, "Example.com");
                EXPECT_EQ(o.user.name, "ann");
                EXPECT_EQ(o.user.display_name, "Ann \xC3\xA9");
                ASSERT_EQ(o.pub_key_cred_params.size(), 2u);
                EXPECT_EQ(o.pub_key_cred_params[0].type, "public-key");
                EXPECT_EQ(o.pub_key_cred_params[0].alg, -7);
                EXPECT_EQ(o.pub_key_cred_params[1].type, "");
                EXPECT_EQ(o.pub_key_cred_params[1].alg, -257);
                ASSERT_EQ(o.exclude_credentials.size(), 1u);
                EXPECT_EQ(o.exclude_credentials[0].id, "AQI");
                ASSERT_TRUE(o.authenticator_selection.has_value());
                EXPECT_EQ(o.authenticator_selection->authenticator_attachment, "platform");
                EXPECT_TRUE(o.cred_props_requested());
            }},
        AcceptedCase {"NullsThatMeanNone",
            create_with(R"("rp":{"id":null},"authenticatorSelection":null,"extensions":null)"),
            [](const Envelope& e) {
                // Null means no value for rp.id, authenticatorSelection and extensions. The
                // refused table still turns away null for rp itself, user.name and the credential
                // lists.
                const auto& o = create_of(e);
                EXPECT_FALSE(o.rp.id.has_value());
                EXPECT_FALSE(o.authenticator_selection.has_value());
                EXPECT_FALSE(o.extensions.has_value());
            }},
        AcceptedCase {"NullAttachment", create_with(R"("authenticatorSelection":{"authenticatorAttachment":null})"),
            [](const Envelope& e) {
                // A null attachment still leaves the selection object present.
                ASSERT_TRUE(create_of(e).authenticator_selection.has_value());
                EXPECT_FALSE(create_of(e).authenticator_selection->authenticator_attachment.has_value());
            }},
        AcceptedCase {"CredPropsOne", create_with(R"("extensions":{"credProps":1})"),
            [](const Envelope& e) { EXPECT_FALSE(create_of(e).cred_props_requested()); }},
        AcceptedCase {"CredPropsString", create_with(R"("extensions":{"credProps":"true"})"),
            [](const Envelope& e) { EXPECT_FALSE(create_of(e).cred_props_requested()); }},
        AcceptedCase {"ExtensionsNotAnObject", create_with(R"("extensions":[true])"),
            [](const Envelope& e) { EXPECT_FALSE(create_of(e).cred_props_requested()); }},
        AcceptedCase {"LastCredPropsCounts", create_with(R"("extensions":{"credProps":false,"credProps":true})"),
            [](const Envelope& e) { EXPECT_TRUE(create_of(e).cred_props_requested()); }},
        AcceptedCase {"LastCredPropsCountsBothWays", create_with(R"("extensions":{"credProps":true,"credProps":false})"),
            [](const Envelope& e) { EXPECT_FALSE(create_of(e).cred_props_requested()); }},
        AcceptedCase {"GetWithNullRpId", get_with(R"("rpId":null,"allowCredentials":[{"id":"AQ","type":"public-key"}])"),
            [](const Envelope& e) {
                // A null rpId means none, and descriptor ids are kept as the text given.
                const auto& o = get_of(e);
                EXPECT_FALSE(o.rp_id.has_value());
                ASSERT_EQ(o.allow_credentials.size(), 1u);
                EXPECT_EQ(o.allow_credentials[0].id, "AQ");
            }},
        AcceptedCase {"GetWithRpId", get_with(R"("rpId":"example.com","userVerification":"required")"),
            [](const Envelope& e) { EXPECT_EQ(get_of(e).rp_id, "example.com"); }},
        AcceptedCase {"TrailingWhiteSpace", "{\"kind\":\"available\"} \r\n\t \n",
            [](const Envelope& e) { EXPECT_TRUE(std::holds_alternative<AvailableRequest>(e.request)); }},
        AcceptedCase {"AlgAtBothEndsOfItsRange",
            create_with(R"("pubKeyCredParams":[{"alg":-9223372036854775808},{"alg":9223372036854775807}])"),
            [](const Envelope& e) {
                // alg takes any signed 64-bit integer, and one past either end is refused.
                EXPECT_EQ(create_of(e).pub_key_cred_params[0].alg, INT64_MIN);
                EXPECT_EQ(create_of(e).pub_key_cred_params[1].alg, INT64_MAX);
            }},
        AcceptedCase {"NestingOf128Levels",
            R"({"kind":"available","deep":)" + std::string(127, '[') + std::string(127, ']') + "}",
            [](const Envelope& e) { EXPECT_TRUE(std::holds_alternative<AvailableRequest>(e.request)); }}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

// A text parse_request must refuse; only the failure is checked, not the message.
struct RefusedCase {
    const char* name;
    std::string text;
};

// Prints both name and text so a failing refusal shows its input.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name << ": " << c.text; }

class RefusedRequests : public testing::TestWithParam<RefusedCase> { };

TEST_P(RefusedRequests, AreInvalid)
{
    auto envelope = parse_request(GetParam().text);
    EXPECT_FALSE(envelope.ok());
}

// Refusals cover duplicates of known keys, a bad or missing kind, missing required members, and
// null where a value is required. They also cover numbers that are fractional, exponent-form, out
// of range or of the wrong type, and wrong container types. The rest are anything other than one
// object followed by white space, malformed JSON inside skipped values, and nesting past 128
// levels.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRequests,
    testing::Values(RefusedCase {"IdTwice", R"({"id":1,"id":1,"kind":"available"})"},
        RefusedCase {"KindTwice", R"({"kind":"available","kind":"available"})"},
        RefusedCase {"PublicKeyTwice", R"({"kind":"get","publicKey":{"challenge":"AA"},"publicKey":{"challenge":"AA"}})"},
        RefusedCase {"ChallengeTwice", get_with(R"("challenge":"AAAA")")},
        RefusedCase {"UserIdTwice", R"({"kind":"create","publicKey":{"challenge":"AA","user":{"id":"a","id":"b"}}})"},
        RefusedCase {"KindFour", R"({"kind":4})"},
        RefusedCase {"KindCapitalised", R"({"kind":"Create"})"},
        RefusedCase {"KindNegative", R"({"kind":-1})"},
        RefusedCase {"KindFraction", R"({"kind":2.0,"publicKey":{"challenge":"AA","user":{"id":"a"}}})"},
        RefusedCase {"KindBoolean", R"({"kind":true})"},
        RefusedCase {"KindNull", R"({"kind":null})"},
        RefusedCase {"KindMissing", R"({"id":1})"},
        RefusedCase {"CreateWithoutPublicKey", R"({"kind":"create"})"},
        RefusedCase {"GetPublicKeyNull", R"({"kind":"get","publicKey":null})"},
        RefusedCase {"CreateWithoutUser", R"({"kind":"create","publicKey":{"challenge":"AA"}})"},
        RefusedCase {"CreateWithoutChallenge", R"({"kind":"create","publicKey":{"user":{"id":"a"}}})"},
        RefusedCase {"UserWithoutId", R"({"kind":"create","publicKey":{"challenge":"AA","user":{}}})"},
        RefusedCase {"RpNull", create_with(R"("rp":null)")},
        RefusedCase {"UserNameNull", R"({"kind":"create","publicKey":{"challenge":"AA","user":{"id":"a","name":null}}})"},
        RefusedCase {"ParamsNull", create_with(R"("pubKeyCredParams":null)")},
        RefusedCase {"ExcludeNull", create_with(R"("excludeCredentials":null)")},
        RefusedCase {"AllowNull", get_with(R"("allowCredentials":null)")},
        RefusedCase {"AlgFraction", create_with(R"("pubKeyCredParams":[{"type":"public-key","alg":-7.0}])")},
        RefusedCase {"AlgExponent", create_with(R"("pubKeyCredParams":[{"type":"public-key","alg":-7e0}])")},
        RefusedCase {"AlgString", create_with(R"("pubKeyCredParams":[{"type":"public-key","alg":"-7"}])")},
        RefusedCase {"AlgMissing", create_with(R"("pubKeyCredParams":[{"type":"public-key"}])")},
        RefusedCase {"AlgBelowRange", create_with(R"("pubKeyCredParams":[{"alg":-9223372036854775809}])")},
        RefusedCase {"AlgAboveRange", create_with(R"("pubKeyCredParams":[{"alg":9223372036854775808}])")},
        RefusedCase {"ParamTypeNumber", create_with(R"("pubKeyCredParams":[{"type":1,"alg":-7}])")},
        RefusedCase {"IdNegative", R"({"id":-1,"kind":"available"})"},
        RefusedCase {"IdFraction", R"({"id":1.5,"kind":"available"})"},
        RefusedCase {"IdAboveRange", R"({"id":18446744073709551616,"kind":"available"})"},
        RefusedCase {"IdString", R"({"id":"1","kind":"available"})"},
        RefusedCase {"IdNull", R"({"id":null,"kind":"available"})"},
        RefusedCase {"ChallengeNumber", R"({"kind":"get","publicKey":{"challenge":5}})"},
        RefusedCase {"UserIdNumber", R"({"kind":"create","publicKey":{"challenge":"AA","user":{"id":12}}})"},
        RefusedCase {"DescriptorWithoutId", get_with(R"("allowCredentials":[{"type":"public-key"}])")},
        RefusedCase {"DescriptorsNotAnArray", get_with(R"("allowCredentials":{"id":"AQ"})")},
        RefusedCase {"SelectionNotAnObject", create_with(R"("authenticatorSelection":"platform")")},
        RefusedCase {"AttachmentNumber", create_with(R"("authenticatorSelection":{"authenticatorAttachment":1})")},
        RefusedCase {"RpIdNumber", get_with(R"("rpId":5)")},
        RefusedCase {"RecordAsArray", R"({"kind":"get","publicKey":["AAAA"]})"},
        RefusedCase {"TopLevelArray", R"([{"kind":"available"}])"},
        RefusedCase {"TopLevelString", R"("available")"},
        RefusedCase {"TrailingCharacters", R"({"kind":"available"} x)"},
        RefusedCase {"TwoValues", R"({"kind":"available"}{"kind":"available"})"},
        RefusedCase {"Empty", ""},
        RefusedCase {"SkippedValueMalformed", R"({"kind":"available","x":[1,]})"},
        RefusedCase {"NestingOf129Levels",
            R"({"kind":"available","deep":)" + std::string(128, '[') + std::string(128, ']') + "}"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Errors name the problem and give a one-based line and column.
TEST(RequestErrors, SayWhatWasWrong)
{
    auto duplicate = parse_request(R"({"id":1,"id":2,"kind":"available"})");
    ASSERT_FALSE(duplicate.ok());
    // Column 12 is the closing quote of the second "id" key.
    EXPECT_EQ(duplicate.error().message, "duplicate field `id` at line 1 column 12");

    auto missing = parse_request(R"({"kind":"create","publicKey":{"challenge":"AA"}})");
    ASSERT_FALSE(missing.ok());
    // Column 47 is the closing brace of the publicKey object, where the parser finds user absent.
    EXPECT_EQ(missing.error().message, "missing field `user` at line 1 column 47");

    auto null_name = parse_request(R"({"kind":"create","publicKey":{"challenge":"AA","user":{"id":"a","name":null}}})");
    ASSERT_FALSE(null_name.ok());
    // Column 72 is the first character of null, the value given for name.
    EXPECT_EQ(null_name.error().message, "invalid type: null, expected a string at line 1 column 72");
}

// Writers.

TEST(ClientDataText, KeepsItsOrderAndIsCompact)
{
    // Members come in the order type, challenge, origin, crossOrigin with no white space, and
    // crossOrigin is written as false.
    EXPECT_EQ(client_data_text({"webauthn.get", "AQID", "https://example.com:8443"}),
        R"({"type":"webauthn.get","challenge":"AQID","origin":"https://example.com:8443","crossOrigin":false})");
}

struct EscapeCase {
    std::string raw;
    std::string written;
};

class WrittenEscapes : public testing::TestWithParam<EscapeCase> { };

TEST_P(WrittenEscapes, FollowTheStandardJsonEscapes)
{
    // Each raw text is passed as the origin and must come out between the quotes exactly as the
    // expected escaping.
    std::string text = client_data_text({"t", "c", GetParam().raw});
    EXPECT_EQ(text, R"({"type":"t","challenge":"c","origin":")" + GetParam().written + R"(","crossOrigin":false})");
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenEscapes,
    testing::Values(EscapeCase {"\"", "\\\""}, EscapeCase {"\\", "\\\\"}, EscapeCase {"/", "/"},
        EscapeCase {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"}, EscapeCase {std::string(1, '\0'), "\\u0000"},
        EscapeCase {"\x01\x1f", "\\u0001\\u001f"}, EscapeCase {"\x1b", "\\u001b"}, EscapeCase {"\x7f", "\x7f"},
        EscapeCase {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        EscapeCase {"<script>", "<script>"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.written); });

TEST(ReplyTexts, ProbeCancelAndErrors)
{
    // Error replies carry the error's name and an empty message.
    EXPECT_EQ(probe_reply_text(true), R"({"available":true})");
    EXPECT_EQ(probe_reply_text(false), R"({"available":false})");
    EXPECT_EQ(cancel_reply_text(), "{}");
    EXPECT_EQ(error_reply_text(ReplyError::NotAllowed), R"({"error":"NotAllowedError","message":""})");
    EXPECT_EQ(error_reply_text(ReplyError::Security), R"({"error":"SecurityError","message":""})");
    EXPECT_EQ(error_reply_text(ReplyError::InvalidState), R"({"error":"InvalidStateError","message":""})");
    EXPECT_EQ(error_reply_text(ReplyError::NotSupported), R"({"error":"NotSupportedError","message":""})");
    EXPECT_EQ(error_reply_text(ReplyError::Type), R"({"error":"TypeError","message":""})");
}

TEST(ReplyTexts, CreateReplyMembersInByteOrder)
{
    // Bytes chosen so each encoding stays short; 0xFB 0xFF gives "-_8", showing the URL alphabet
    // and the missing padding.
    CreateReply reply {
        .credential_id = {0xFB, 0xFF},
        .client_data = {'{', '}'},
        .authenticator_data = {0x01},
        .attestation_object = {0xA3},
        .public_key = {0x30, 0x59},
        .cred_props = false,
    };
    // Members are sorted by key in byte order at both levels. The attachment, the algorithm -7 and
    // the internal transport are not taken from the reply, which has no fields for them.
    EXPECT_EQ(create_reply_text(reply),
        R"({"authenticatorAttachment":"platform","clientExtensionResults":{},"id":"-_8",)"
        R"("response":{"attestationObject":"ow","authenticatorData":"AQ","clientDataJSON":"e30",)"
        R"("publicKey":"MFk","publicKeyAlgorithm":-7,"transports":["internal"]}})");

    reply.cred_props = true;
    // With cred_props set, the extension results become credProps with rk true.
    EXPECT_NE(create_reply_text(reply).find(R"("clientExtensionResults":{"credProps":{"rk":true}},)"), std::string::npos);
}

TEST(ReplyTexts, GetReplySendsStoredTextsAsStored)
{
    GetReply reply {
        .id = "stored-id_as/is",
        .client_data = {'{', '}'},
        .authenticator_data = {0x01, 0x02},
        .signature = {0x30, 0x44},
        .user_handle = "handle\"",
    };
    // id and userHandle are written as the stored text, escaped for JSON but not base64-encoded
    // again, while the byte fields are base64url.
    EXPECT_EQ(get_reply_text(reply),
        R"({"authenticatorAttachment":"platform","clientExtensionResults":{},"id":"stored-id_as/is",)"
        R"("response":{"authenticatorData":"AQI","clientDataJSON":"e30","signature":"MEQ","userHandle":"handle\""}})");
}

} // namespace

namespace {

// The flag read from the request decides the extension results of the reply.
TEST(ReplyTexts, CredPropsFollowsTheRequestedExtension)
{
    struct Case {
        const char* extensions;
        const char* results;
    };
    // Each extensions value goes through parse_request, and the flag it yields is copied into an
    // otherwise default reply. Only a literal true produces credProps; null, a number, a string or
    // an unrelated key leave the results empty.
    for (const Case& c : {Case {R"({"credProps":true})", R"({"credProps":{"rk":true}})"},
             Case {R"({"credProps":1})", "{}"}, Case {R"({"credProps":"true"})", "{}"}, Case {"null", "{}"},
             Case {R"({"other":true})", "{}"}}) {
        auto envelope = parse_request(create_with(std::string(R"("extensions":)") + c.extensions));
        ASSERT_TRUE(envelope.ok()) << c.extensions;
        CreateReply reply;
        reply.cred_props = std::get<CreateRequest>(envelope->request).public_key.cred_props_requested();
        std::string text = create_reply_text(reply);
        // The comma after the results pins them as the whole value of clientExtensionResults
        // rather than a prefix of it.
        EXPECT_NE(text.find(std::string(R"("clientExtensionResults":)") + c.results + ","), std::string::npos)
            << c.extensions << " gave " << text;
    }
}

} // namespace
