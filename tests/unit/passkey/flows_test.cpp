/*
 * Tests the passkey create and get flows end to end through PasskeyBench. It covers request
 * validation, the save, picker and notice dialogs, password verification, and what lands in the
 * passkey store and keyring. It also checks the JSON replies the page receives. create_passkey
 * runs a whole creation and returns its reply. assertion_verifies checks a sign-in reply with
 * OpenSSL against the public key from a creation reply, independently of the shell's own code.
 * f.language 0, 1 and 2 select English, simplified Chinese and traditional Chinese text, as the
 * expected strings show.
 */
#include "passkey_fixture.h"

#include "base/files.h"
#include "passkey/keys.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

using namespace trov;
using namespace trov::testing;
using Json = nlohmann::json;

namespace {

// Verifies an assertion as a relying party does, with the public key of the creation reply.
bool assertion_verifies(const Json& created, const Json& assertion)
{
    // publicKey is base64url DER SubjectPublicKeyInfo, which d2i_PUBKEY parses. value() throws,
    // and so fails the test, if the text is not base64url.
    auto spki = passkey::base64url_decode(created["response"]["publicKey"].get<std::string>()).value();
    const unsigned char* cursor = spki.data();
    // d2i_PUBKEY advances the cursor and returns null on a parse failure; a null key makes the
    // result false below.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, long(spki.size()));
    auto auth_data = passkey::base64url_decode(assertion["response"]["authenticatorData"].get<std::string>()).value();
    auto client_data = passkey::base64url_decode(assertion["response"]["clientDataJSON"].get<std::string>()).value();
    auto signature = passkey::base64url_decode(assertion["response"]["signature"].get<std::string>()).value();
    // The relying party's own hash, independent of the shell's.
    unsigned char hash[SHA256_DIGEST_LENGTH];
    // A WebAuthn assertion signs authenticatorData followed by the SHA-256 of clientDataJSON. The
    // digest is built here, and the concatenation follows in that order.
    SHA256(client_data.data(), client_data.size(), hash);
    passkey::Bytes message = auth_data;
    message.insert(message.end(), hash, hash + sizeof hash);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // EVP_DigestVerify with EVP_sha256 hashes the whole message itself. The && chain skips the
    // init when the key failed to parse.
    bool ok = key && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(context, signature.data(), signature.size(), message.data(), message.size()) == 1;
    // The context and key are freed on every path; EVP_PKEY_free accepts null.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

// The store stays empty while the save dialog waits, and it holds the passkey by the time the
// reply exists, so the save comes before the page learns of it. credProps requested as boolean
// true reports rk true.
TEST(PasskeyCreate, SavesThePasskeyBeforeThePageLearnsOfIt)
{
    PasskeyBench f;
    auto answer = f.post(PasskeyBench::create_request(1, {{"extensions", {{"credProps", true}}}}));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    const auto& dialog = f.dialogs().current()->spec;
    EXPECT_EQ(dialog.title, "Save a Passkey");
    EXPECT_TRUE(dialog.message.starts_with("Test wants to save a passkey for example.com.\n")) << dialog.message;
    ASSERT_EQ(dialog.entries.size(), 1u);
    EXPECT_TRUE(dialog.entries[0].password);
    EXPECT_EQ(dialog.buttons, (std::vector<std::string> {"Continue", "Cancel"}));
    EXPECT_EQ(dialog.cancel_button, 1u);
    EXPECT_TRUE(f.stored().empty());

    ASSERT_TRUE(f.type_password());
    ASSERT_TRUE(answer->has_value());
    Json reply = Json::parse(**answer);
    EXPECT_EQ(reply["clientExtensionResults"], Json({{"credProps", {{"rk", true}}}}));
    auto client_data = Json::parse(passkey::as_text(passkey::base64url_decode(reply["response"]["clientDataJSON"].get<std::string>()).value()));
    EXPECT_EQ(client_data["origin"], "https://login.example.com");
    EXPECT_EQ(client_data["type"], "webauthn.create");

    auto saved = f.stored();
    ASSERT_EQ(saved.size(), 1u);
    // Each stored field comes from the request or the bench: the user's handle and names, the
    // reply's credential id, and the bench clock for created.
    EXPECT_EQ(saved[0].id, reply["id"]);
    EXPECT_EQ(saved[0].rp_id, "example.com");
    EXPECT_EQ(saved[0].user_handle, "dXNlci0x");
    EXPECT_EQ(saved[0].user_name, "ada");
    EXPECT_EQ(saved[0].display_name, "Ada Lovelace");
    EXPECT_EQ(saved[0].created, f.now);
    // The stored key is the wrapped token, never the private key itself.
    auto token = passkey::base64_decode(saved[0].key).value();
    // The key field is standard Base64 rather than base64url, and the decoded token's first byte
    // is checked to be 1.
    EXPECT_EQ(token[0], 1);
    // The first creation puts exactly one wrapping key into the keyring.
    EXPECT_EQ(f.keyring.secrets.size(), 1u) << "the wrapping key went to the keyring";
    EXPECT_FALSE(f.handler->busy());
}

// Every validation failure is answered before any dialog is shown, and the store file is never
// created. The user id limit is 64 bytes: 65 is refused here while 64 passes in EdgesThatPass. Of
// the COSE algorithms, only ES256 (-7) with the exact type "public-key" is accepted; RS256 (-257)
// alone is not supported.
TEST(PasskeyCreate, FailuresAnswerTheirErrorAndSaveNothing)
{
    struct Case {
        const char* name;
        Json changes;
        const char* error;
    };
    const Case cases[] = {
        {"an rp id the origin may not use", {{"rp", {{"id", "example.org"}}}}, "SecurityError"},
        {"an rp id that is a public suffix", {{"rp", {{"id", "com"}}}}, "SecurityError"},
        {"a user id that is not base64url", {{"user", {{"id", "a+b/"}}}}, "TypeError"},
        {"an empty user id", {{"user", {{"id", ""}}}}, "TypeError"},
        {"a user id of 65 bytes", {{"user", {{"id", passkey::base64url_encode(passkey::Bytes(65, 1))}}}}, "TypeError"},
        {"only RS256", {{"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -257}}}}}, "NotSupportedError"},
        {"ES256 of another type", {{"pubKeyCredParams", {{{"type", "public key"}, {"alg", -7}}}}}, "NotSupportedError"},
        {"a cross-platform authenticator", {{"authenticatorSelection", {{"authenticatorAttachment", "cross-platform"}}}}, "NotAllowedError"},
        {"a challenge that is not base64url", {{"challenge", "not base64!"}}, "TypeError"},
        {"an empty challenge", {{"challenge", ""}}, "TypeError"},
    };
    for (const auto& c : cases) {
        PasskeyBench f;
        auto answer = f.post(PasskeyBench::create_request(1, c.changes));
        f.settle();
        EXPECT_EQ(PasskeyBench::error_of(answer), c.error) << c.name;
        // shown() counts every dialog ever shown, which is stricter than open_count: a dialog that
        // opened and closed would also fail this check.
        EXPECT_EQ(f.dialogs().shown().size(), 0u) << c.name << ": no dialog before the checks pass";
        EXPECT_FALSE(std::filesystem::exists(f.store)) << c.name;
        EXPECT_FALSE(f.handler->busy()) << c.name;
    }
}

// Edge cases that must succeed: an empty pubKeyCredParams, ES256 listed after RS256, a user id of
// exactly 64 bytes, and an explicit platform attachment. An rp id is accepted in a different
// letter case from the origin's host. credProps given as the string "true" is also accepted.
TEST(PasskeyCreate, EdgesThatPass)
{
    const Json cases[] = {
        {{"pubKeyCredParams", Json::array()}},
        {{"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -257}}, {{"type", "public-key"}, {"alg", -7}}}}},
        {{"user", {{"id", passkey::base64url_encode(passkey::Bytes(64, 1))}}}},
        {{"authenticatorSelection", {{"authenticatorAttachment", "platform"}}}},
        {{"rp", {{"id", "LOGIN.Example.COM"}}}},
        {{"extensions", {{"credProps", "true"}}}},
    };
    for (const auto& changes : cases) {
        PasskeyBench f;
        auto answer = f.post(PasskeyBench::create_request(1, changes));
        f.settle();
        ASSERT_TRUE(f.type_password()) << changes.dump();
        EXPECT_EQ(PasskeyBench::error_of(answer), "(success)") << changes.dump();
        // Only the credProps case has extensions. Because that value is a string rather than
        // boolean true, the extension results come back empty.
        if (changes.contains("extensions")) {
            EXPECT_EQ(Json::parse(**answer)["clientExtensionResults"], Json::object());
        }
    }
}

// An excludeCredentials id that matches a passkey stored for this rp id shows a notice instead of
// the save dialog. After OK is pressed, the request is answered InvalidStateError. The check
// against example.org shows that an excluded id not stored for that relying party still leads to
// the normal save dialog.
TEST(PasskeyCreate, AnExcludedPasskeyOfThisSiteShowsTheNoticeThenInvalidState)
{
    PasskeyBench f;
    Json first = f.create_passkey("dXNlci0x", "ada");
    const std::string id = first["id"];

    // Stored for another relying party, an excluded id blocks nothing.
    PasskeyBench other;
    other.origin.host = "example.org";
    auto unrelated = other.post(PasskeyBench::create_request(1, {{"rp", {{"id", "example.org"}}}, {"excludeCredentials", {{{"id", "AAAA"}}}}}));
    other.settle();
    EXPECT_TRUE(other.dialogs().current()->spec.message.starts_with("Test wants to save a passkey for example.org.\n"));

    // The same excluded request is repeated in each language. The notice has an empty message and
    // a single button, and the answer is held until that button is pressed.
    for (uint8_t language : {0, 1, 2}) {
        f.language = language;
        auto answer = f.post(PasskeyBench::create_request(2, {{"excludeCredentials", {{{"type", "public-key"}, {"id", id}}}}}));
        f.settle();
        ASSERT_EQ(f.dialogs().open_count(), 1u);
        const auto& notice = f.dialogs().current()->spec;
        const char* titles[] = {"This App Already Has a Passkey for example.com", "这个应用里已经有 example.com 的通行密钥",
            "這個應用程式裡已經有 example.com 的通行密鑰"};
        const char* buttons[] = {"OK", "好", "好"};
        EXPECT_EQ(notice.title, titles[language]);
        EXPECT_EQ(notice.message, "");
        EXPECT_EQ(notice.buttons, std::vector<std::string> {buttons[language]});
        EXPECT_FALSE(answer->has_value()) << "the answer waits for the notice";
        ASSERT_TRUE(f.dialogs().press(0));
        f.settle();
        EXPECT_EQ(PasskeyBench::error_of(answer), "InvalidStateError");
    }
    // The single check is the one from create_passkey; none of the three excluded creations
    // reached verification.
    EXPECT_EQ(f.verifier->checks, 1) << "no verification for a refused creation";
}

// A wrong password reopens the dialog with a retry line appended to the message. After
// verification_attempts wrong passwords in a row, the dialog closes and the request is answered
// NotAllowedError.
TEST(PasskeyCreate, AWrongPasswordMayBeTypedAgainTwice)
{
    PasskeyBench f;
    auto answer = f.post(PasskeyBench::create_request(1));
    f.settle();
    ASSERT_TRUE(f.type_password("wrong"));
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    EXPECT_EQ(f.dialogs().current()->spec.message, "Test wants to save a passkey for example.com.\nThe password was not correct. Try again.");
    ASSERT_TRUE(f.type_password());
    EXPECT_EQ(PasskeyBench::error_of(answer), "(success)");

    // A different user id keeps this creation from replacing the first. The store still holding
    // one passkey shows that the refused creation saved nothing.
    auto refused = f.post(PasskeyBench::create_request(2, {{"user", {{"id", "dXNlci0y"}}}}));
    f.settle();
    for (int i = 0; i < passkey::verification_attempts; ++i)
        ASSERT_TRUE(f.type_password("wrong")) << i;
    EXPECT_EQ(f.dialogs().open_count(), 0u);
    EXPECT_EQ(PasskeyBench::error_of(refused), "NotAllowedError");
    EXPECT_EQ(f.stored().size(), 1u);
    EXPECT_FALSE(f.handler->busy());
}

// A creation with the same user handle replaces the earlier record in its position (index 0),
// while another handle is appended. The replacement gets a new credential id.
TEST(PasskeyCreate, ASecondCreationForTheSameAccountReplacesTheFirst)
{
    PasskeyBench f;
    Json first = f.create_passkey("dXNlci0x", "ada", 1);
    f.now += 10;
    Json second = f.create_passkey("dXNlci0x", "ada", 2);
    Json other = f.create_passkey("dXNlci0y", "ada", 3);
    auto saved = f.stored();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].id, second["id"]);
    EXPECT_EQ(saved[1].id, other["id"]);
    EXPECT_NE(first["id"], second["id"]);
}

// A store that cannot be parsed fails the creation with NotAllowedError and a single log line, and
// the file is left byte for byte as it was.
TEST(PasskeyCreate, AStoreThatCannotBeReadOrWrittenIsLeftAsItIs)
{
    PasskeyBench f;
    ASSERT_TRUE(write_file_atomic(f.store, "{\"passkeys\": [", 0600).ok());
    auto unreadable = f.post(PasskeyBench::create_request(1));
    f.settle();
    EXPECT_EQ(PasskeyBench::error_of(unreadable), "NotAllowedError");
    EXPECT_EQ(read_file(f.store).value_or(""), "{\"passkeys\": [");
    EXPECT_EQ(f.log, std::vector<std::string> {"[Trov] The passkey store could not be parsed"});

    // The store breaks while the user verifies: the re-read before the save catches it.
    PasskeyBench g;
    auto answer = g.post(PasskeyBench::create_request(1));
    g.settle();
    // The store is rewritten while the password dialog is open, so the fault is caught only by the
    // re-read done just before saving, and that content is not overwritten.
    ASSERT_TRUE(write_file_atomic(g.store, "[]", 0600).ok());
    ASSERT_TRUE(g.type_password());
    EXPECT_EQ(PasskeyBench::error_of(answer), "NotAllowedError");
    EXPECT_EQ(read_file(g.store).value_or(""), "[]");
}

TEST(PasskeyCreate, AWrappingKeyThatCannotBeReachedFailsWithoutMakingAnother)
{
    PasskeyBench f;
    f.create_passkey("dXNlci0x", "ada");
    // With the keyring locked after a wrapping key exists, the creation fails after verification.
    // The keyring is unchanged, no passkey is added, and no passkeys.key file is written beside
    // the store.
    const auto kept = f.keyring.secrets;
    f.keyring.locked = true;
    auto answer = f.post(PasskeyBench::create_request(2, {{"user", {{"id", "dXNlci0y"}}}}));
    f.settle();
    ASSERT_TRUE(f.type_password());
    EXPECT_EQ(PasskeyBench::error_of(answer), "NotAllowedError");
    EXPECT_EQ(f.keyring.secrets, kept);
    EXPECT_EQ(f.stored().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.store.parent_path() / "passkeys.key"));
}

// With one candidate, the flow goes straight to the password dialog with no picker.
TEST(PasskeyGet, SignsWithTheOnlyCandidateWithoutAPicker)
{
    PasskeyBench f;
    Json created = f.create_passkey("dXNlci0x", "ada");
    auto answer = f.post(PasskeyBench::get_request(2));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    EXPECT_TRUE(f.dialogs().current()->spec.message.starts_with("Test wants to sign in to example.com.\n"));
    ASSERT_TRUE(f.type_password());
    ASSERT_EQ(PasskeyBench::error_of(answer), "(success)");
    Json assertion = Json::parse(**answer);
    EXPECT_EQ(assertion["id"], created["id"]);
    EXPECT_EQ(assertion["response"]["userHandle"], "dXNlci0x");
    EXPECT_TRUE(assertion_verifies(created, assertion));
    auto auth_data = passkey::base64url_decode(assertion["response"]["authenticatorData"].get<std::string>()).value();
    // Authenticator data starts with the 32-byte rp id hash, so byte 32 is the flags byte; 0x05
    // sets the UP (0x01) and UV (0x04) bits.
    EXPECT_EQ(auth_data[32], 0x05) << "user present and user verified";
}

// The clock is advanced between creations so that the picker's order can be traced. grace (created
// last) comes first, then the newer ada, then the older, so the list runs newest first and starts
// with the first choice selected. The two entries with the same name get different suffixes after
// the name so they can be told apart.
TEST(PasskeyGet, SeveralCandidatesGoThroughThePicker)
{
    PasskeyBench f;
    f.now = 1700000000;
    Json older = f.create_passkey("dXNlci0x", "ada", 1);
    f.now += 3600;
    Json newer = f.create_passkey("dXNlci0y", "ada", 2);
    f.now += 60;
    Json other = f.create_passkey("dXNlci0z", "grace", 3);

    auto answer = f.post(PasskeyBench::get_request(4));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    const auto picker = f.dialogs().current()->spec;
    EXPECT_EQ(picker.title, "Sign In to example.com");
    ASSERT_EQ(picker.choices.size(), 3u);
    EXPECT_EQ(picker.choices[0], "grace");
    EXPECT_TRUE(picker.choices[1].starts_with("ada \xC2\xB7 ")) << picker.choices[1];
    EXPECT_TRUE(picker.choices[2].starts_with("ada \xC2\xB7 ")) << picker.choices[2];
    EXPECT_NE(picker.choices[1], picker.choices[2]);
    EXPECT_EQ(picker.selected_choice, 0u);
    EXPECT_EQ(picker.buttons, (std::vector<std::string> {"Continue", "Cancel"}));

    // The older "ada", third in the list.
    ASSERT_TRUE(f.dialogs().press(0, {}, 2));
    f.settle();
    ASSERT_TRUE(f.type_password());
    Json assertion = Json::parse(**answer);
    EXPECT_EQ(assertion["id"], older["id"]);
    EXPECT_TRUE(assertion_verifies(older, assertion));
    // The signature fails against the newer ada's key, so it was made with the chosen passkey's
    // own key.
    EXPECT_FALSE(assertion_verifies(newer, assertion));

    // allowCredentials narrows the candidates to one: no picker.
    auto narrowed = f.post(PasskeyBench::get_request(5, {{"allowCredentials", {{{"type", "public-key"}, {"id", other["id"]}}}}}));
    f.settle();
    EXPECT_TRUE(f.dialogs().current()->spec.message.starts_with("Test wants to sign in to example.com.\n"));
    ASSERT_TRUE(f.type_password());
    EXPECT_EQ(Json::parse(**narrowed)["id"], other["id"]);
}

// Each failure ends with no dialog open and the slot free. The challenge is checked even when no
// candidate exists, so a bad challenge gets TypeError rather than the missing-passkey notice.
TEST(PasskeyGet, FailuresAnswerTheirError)
{
    struct Case {
        const char* name;
        std::function<Answer(PasskeyBench&)> run;
        const char* error;
    };
    const Case cases[] = {
        {"a store that is not JSON",
            [](auto& f) {
                EXPECT_TRUE(write_file_atomic(f.store, "nonsense", 0600).ok());
                return f.post(PasskeyBench::get_request(1));
            },
            "NotAllowedError"},
        {"an rp id of another site", [](auto& f) { return f.post(PasskeyBench::get_request(1, {{"rpId", "example.org"}})); }, "SecurityError"},
        {"a plain http origin",
            [](auto& f) {
                f.origin = {"http", "example.com", 0};
                return f.post(PasskeyBench::get_request(1));
            },
            "SecurityError"},
        {"a bad challenge, even without a candidate", [](auto& f) { return f.post(PasskeyBench::get_request(1, {{"challenge", "=x"}})); },
            "TypeError"},
        {"the picker cancelled",
            [](auto& f) {
                f.create_passkey("dXNlci0x", "ada", 1);
                f.create_passkey("dXNlci0y", "bob", 2);
                auto answer = f.post(PasskeyBench::get_request(3));
                f.settle();
                f.dialogs().escape();
                return answer;
            },
            "NotAllowedError"},
        {"verification cancelled",
            [](auto& f) {
                f.create_passkey("dXNlci0x", "ada", 1);
                auto answer = f.post(PasskeyBench::get_request(3));
                f.settle();
                // Button 1 is Cancel in the Continue/Cancel pair, so this cancels the password
                // dialog.
                f.dialogs().press(1);
                return answer;
            },
            "NotAllowedError"},
        {"a stored key that is not Base64",
            [](auto& f) {
                f.create_passkey("dXNlci0x", "ada", 1);
                auto store = passkey::read_passkey_store(f.store).value();
                store.passkeys[0].key = "not base64";
                EXPECT_TRUE(passkey::write_passkey_store(f.store, store).ok());
                return f.post(PasskeyBench::get_request(2));
            },
            "NotAllowedError"},
        {"a token from another installation",
            [](auto& f) {
                f.create_passkey("dXNlci0x", "ada", 1);
                // Replacing the keyring secret with 32 other bytes makes the stored token
                // impossible to unwrap, as if it came from another installation. The failure is
                // logged once, with the rebuild prefix.
                f.keyring.secrets.begin()->second = std::string(32, 'x');
                auto answer = f.post(PasskeyBench::get_request(2));
                f.settle();
                f.type_password();
                EXPECT_TRUE(f.log.size() == 1 && f.log[0].starts_with("[Trov] Passkey key rebuild failed: ")) << (f.log.empty() ? "" : f.log[0]);
                return answer;
            },
            "NotAllowedError"},
        {"a tampered token",
            [](auto& f) {
                f.create_passkey("dXNlci0x", "ada", 1);
                auto store = passkey::read_passkey_store(f.store).value();
                auto token = passkey::base64_decode(store.passkeys[0].key).value();
                // Flipping one bit at offset 20 of the decoded token must make the get fail rather
                // than sign with a damaged key.
                token[20] ^= 1;
                store.passkeys[0].key = passkey::base64_encode(token);
                EXPECT_TRUE(passkey::write_passkey_store(f.store, store).ok());
                auto answer = f.post(PasskeyBench::get_request(2));
                f.settle();
                f.type_password();
                return answer;
            },
            "NotAllowedError"},
    };
    for (const auto& c : cases) {
        PasskeyBench f;
        auto answer = c.run(f);
        f.settle();
        EXPECT_EQ(PasskeyBench::error_of(answer), c.error) << c.name;
        EXPECT_FALSE(f.handler->busy()) << c.name;
        EXPECT_EQ(f.dialogs().open_count(), 0u) << c.name;
    }
}

// When no stored passkey can be used, a notice in the user's language explains that passkeys saved
// elsewhere don't work in this app. After OK is pressed, the request is answered NotAllowedError.
TEST(PasskeyGet, NoCandidateShowsTheMissingPasskeyNoticeInTheUsersLanguage)
{
    struct Case {
        uint8_t language;
        const char* title;
        const char* message;
        const char* button;
    };
    const Case cases[] = {
        {0, "No Passkey for example.com",
            "Passkeys saved elsewhere can't be used in this app. Sign in another way, then add a passkey in the site's settings.", "OK"},
        {1, "这个应用里没有 example.com 的通行密钥", "其他地方保存的通行密钥在这里用不了，可以先用其他方式登录，再到网站设置里添加通行密钥。", "好"},
        {2, "這個應用程式裡沒有 example.com 的通行密鑰", "其他地方儲存的通行密鑰在這裡無法使用，可以先用其他方式登入，再到網站設定裡加入通行密鑰。", "好"},
    };
    for (const auto& c : cases) {
        PasskeyBench f;
        f.language = c.language;
        // A passkey of another account, not allowed by the request, is no candidate.
        f.create_passkey("dXNlci0x", "ada");
        // The allowed id matches no stored passkey, so the stored passkey for ada is filtered out
        // and no candidate is left.
        auto answer = f.post(PasskeyBench::get_request(2, {{"allowCredentials", {{{"id", "AAAAAAAAAAAAAAAAAAAAAA"}}}}}));
        f.settle();
        ASSERT_EQ(f.dialogs().open_count(), 1u);
        const auto& notice = f.dialogs().current()->spec;
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.message, c.message);
        EXPECT_EQ(notice.buttons, std::vector<std::string> {c.button});
        ASSERT_TRUE(f.dialogs().press(0));
        f.settle();
        EXPECT_EQ(PasskeyBench::error_of(answer), "NotAllowedError");
    }
}

} // namespace
