// Passkeys end to end in WebKitGTK: pages on http://localhost create passkeys and sign in with
// them through the shell's dialogs and the real PAM path (a test service), and two relying-party
// libraries nobody here wrote verify what the pages got.
#include "base/files.h"
#include "dialog_support.h"
#include "engine_support.h"
#include "passkey_support.h"
#include "passkey/base64.h"
#include "passkey/store.h"
#include "passkey/user_verification.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;
using Json = nlohmann::json;

namespace {

// The one password in the passdb that PasskeysInEngine writes, and what verify_saving types unless
// told otherwise.
constexpr const char* password = "engine-password";

// The test's own PAM password file (see tests/passkey/CMakeLists.txt).
class PasskeysInEngine : public RelyingPartyTest {
protected:
    // The PAM_WRAPPER check comes first so a run outside ctest stops at once. The passdb goes
    // under the root that RelyingPartyTest::SetUp has just made.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("PAM_WRAPPER"), nullptr) << "run through ctest, which preloads pam_wrapper";
        RelyingPartyTest::SetUp();
        auto user = passkey::current_user_name();
        ASSERT_TRUE(user.ok());
        std::ofstream(root / "passdb") << *user << ":" << password << ":login\n";
        ::setenv("PAM_MATRIX_PASSWD", (root / "passdb").c_str(), 1);
    }
};

// Types the password into the verification dialog over `window` and presses Continue.
void verify_saving(GtkWindow* window, const std::string& typed = password)
{
    verify(window, "Save a Passkey", asking_to("save a passkey for localhost"), typed);
}

// With one matching account the verification dialog opens directly; after the picker it opens once
// an account is chosen.
void verify_signing_in(GtkWindow* window)
{
    verify(window, "Sign In with a Passkey", asking_to("sign in to localhost"), password);
}

// std::system returns a wait status. A normal exit gives the process's exit code; anything else,
// such as death by a signal, gives -1, which never equals the 0 expected below.
int run_verifier(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a passkey for ann, signs in with one account, makes a second for bob, and signs in again
// by choosing ann in the picker. It then writes every ceremony to a file and hands the file to two
// external verifiers.
TEST_F(PasskeysInEngine, CreateAndSignInWithOneAndTwoAccountsVerifiedByTwoLibraries)
{
    // Everything a relying party needs to check the responses: rp id, page origin, and for each
    // ceremony the challenge sent and the response's toJSON form.
    Json ceremonies = {{"rpId", "localhost"}, {"origin", "http://localhost:" + std::to_string(server.port())}};
    on_relying_party([&](WebKitWebView* web, GtkWindow* window) {
        // localhost counts as a secure context, so the API is present there.
        EXPECT_EQ(run_script(web, "[typeof PublicKeyCredential, typeof navigator.credentials.create, window.isSecureContext]"),
            "[\"function\",\"function\",true]");
        EXPECT_EQ(run_script(web, "(() => { try { new PublicKeyCredential(); return 'made'; } catch (e) { return e.message; } })()"),
            "\"Illegal constructor\"");
        // The platform authenticator reports itself usable, so later requests get to the dialogs.
        start(web, "PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable()");
        EXPECT_EQ(answer(web), "ok:true");

        focus(window);

        start(web, "navigator.credentials.create({ publicKey: createOptions('registration-of-ann', 'ann') }).then((c) => c.toJSON())");
        verify_saving(window);
        Json registration = ok_value(answer(web));
        // The challenge is stored as base64url of the same bytes createOptions sent, since bytes()
        // is UTF-8 and the text is ASCII.
        ceremonies["registration"] = {{"challenge", passkey::base64url_encode(passkey::to_bytes("registration-of-ann"))}, {"response", registration}};
        EXPECT_EQ(registration["authenticatorAttachment"], "platform");

        // One account: straight to verification.
        focus(window);
        start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('first-sign-in-challenge'), rpId: 'localhost' } }).then((c) => c.toJSON())");
        verify_signing_in(window);
        Json first = ok_value(answer(web));
        EXPECT_EQ(first["id"], registration["id"]);
        // "YW5u" is base64url of the bytes of "ann", the user id createOptions gave.
        EXPECT_EQ(first["response"]["userHandle"], "YW5u");

        focus(window);

        // A page's names are text, never markup.
        start(web, "navigator.credentials.create({ publicKey: createOptions('registration-of-bob', '<b>bob</b> & co') }).then((c) => c.toJSON())");
        // The user name "<b>bob</b> & co" carries markup characters so the picker can be checked
        // for literal text.
        verify_saving(window);
        Json bob = ok_value(answer(web));

        // Two accounts: the picker, answered by choosing ann.
        focus(window);
        // The request names no rpId and no allowed credentials, so both stored accounts qualify
        // and the picker opens instead of verification.
        start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('second-sign-in-challenge') } }).then((c) => c.toJSON())");
        auto [picker, choices] = wait_for_picker(window);
        ASSERT_TRUE(choices);
        std::vector<std::string> labels;
        GtkListBoxRow* ann_row = nullptr;
        // gtk_list_box_get_row_at_index returns null past the last row, which ends the loop. A row
        // whose child is not a label is recorded as "?".
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(choices, i); ++i) {
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(row));
            labels.emplace_back(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?");
            if (labels.back() == "ann")
                ann_row = row;
        }
        EXPECT_EQ(labels.size(), 2u);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "<b>bob</b> & co"), labels.end());
        // Neither the dialog nor any row label may interpret markup, so bob's name is shown as
        // typed.
        EXPECT_FALSE(dialog_uses_markup(picker));
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(choices, i); ++i)
            EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(row))))) << labels.at(size_t(i));
        ASSERT_TRUE(ann_row) << "the picker shows each account by its name";
        gtk_list_box_select_row(choices, ann_row);
        ASSERT_TRUE(press_dialog_button(picker, "Continue"));
        verify_signing_in(window);
        Json second = ok_value(answer(web));
        EXPECT_EQ(second["id"], registration["id"]);
        // Choosing ann's row must sign in with ann's credential, not bob's.
        EXPECT_NE(second["id"], bob["id"]);

        ceremonies["authentications"] = {
            {{"challenge", passkey::base64url_encode(passkey::to_bytes("first-sign-in-challenge"))}, {"response", first}},
            {{"challenge", passkey::base64url_encode(passkey::to_bytes("second-sign-in-challenge"))}, {"response", second}},
        };
    });

    // Read after the program has exited: two passkeys are saved.
    auto saved = passkey::read_passkey_store(store());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->passkeys.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(store().parent_path() / "passkeys.key")) << "the wrapping key is in the login keyring";

    auto file = root / "ceremonies.json";
    std::ofstream(file) << ceremonies.dump(2);
    // TROV_FIDO2_VERIFIER and TROV_SIMPLEWEBAUTHN_VERIFIER are build definitions. Each verifier
    // reads the same ceremonies.json, and an exit code of 0 counts as a pass.
    EXPECT_EQ(run_verifier(std::string(TROV_FIDO2_VERIFIER) + " " + file.string()), 0);
    EXPECT_EQ(run_verifier("node " + std::string(TROV_SIMPLEWEBAUTHN_VERIFIER) + " " + file.string()), 0);
}

// A wrong password keeps the dialog open with a retry line. A canceled request saves nothing, so
// only ann's passkey is left.
TEST_F(PasskeysInEngine, VerificationGoesThroughPam)
{
    on_relying_party([&](WebKitWebView* web, GtkWindow* window) {

        // A wrong password asks again; the right one then passes.
        focus(window);
        start(web, "navigator.credentials.create({ publicKey: createOptions('c1', 'ann') }).then(() => 'created')");
        verify_saving(window, "not the password");
        // The reopened dialog's message is the asking sentence followed by the retry line; the
        // loop waits until that exact text appears.
        ASSERT_TRUE(wait_until([&] {
            GtkDialog* again = find_dialog(window);
            if (!again)
                return false;
            auto texts = dialog_texts(again);
            return texts.size() > 1 && texts[1] == asking_to("save a passkey for localhost") + "\nThe password was not correct. Try again.";
        }));
        verify_saving(window);
        EXPECT_EQ(answer(web), "ok:\"created\"");

        // Cancel refuses, and nothing is kept.
        focus(window);
        start(web, "navigator.credentials.create({ publicKey: createOptions('c2', 'bob') })");
        GtkDialog* dialog = wait_for_dialog(window);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(press_dialog_button(dialog, "Cancel"));
        // Cancel rejects with NotAllowedError and this message.
        EXPECT_EQ(answer(web), "error:NotAllowedError: The operation either timed out or was not allowed.");
    });
    // Only the first request's passkey, for ann, is stored.
    auto saved = passkey::read_passkey_store(store());
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->passkeys.size(), 1u);
    EXPECT_EQ(saved->passkeys[0].user_name, "ann");
}

// Neither a same-origin frame nor a sandboxed frame gets the API, and direct posts to the internal
// channel from either frame get an error instead of a dialog.
TEST_F(PasskeysInEngine, FramesAreRefused)
{
    server.on("/frame.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>frame</p>"});
    on_relying_party([&](WebKitWebView* web, GtkWindow*) {
        run_script(web,
            "for (const [id, sandbox] of [['same', null], ['boxed', 'allow-scripts']]) {"
            "  const frame = document.createElement('iframe'); frame.id = id; frame.src = 'frame.html';"
            "  if (sandbox) frame.setAttribute('sandbox', sandbox);"
            "  document.body.append(frame);"
            "} 0");
        // Only the same-origin frame is waited on, because only its contentDocument is reachable
        // from the top frame.
        ASSERT_TRUE(wait_until([&] {
            return run_script(web, "document.getElementById('same').contentDocument?.readyState === 'complete'") == "true";
        }));
        // Nothing is installed below the top frame.
        EXPECT_EQ(run_script(web, "typeof document.getElementById('same').contentWindow.PublicKeyCredential"), "\"undefined\"");
        // A frame that posts to the channel itself carries no token and is refused.
        start(web, "document.getElementById('same').contentWindow.__TROV_SHELL_INTERNALS__.post('trovPasskey',"
                   " JSON.stringify({ kind: 'get', id: 1, publicKey: { challenge: 'AAAA' } }))");
        // The post resolves rather than rejects, and its value is JSON text naming NotAllowedError
        // with an empty message, so start records it under "ok:".
        EXPECT_EQ(answer(web), "ok:\"{\\\"error\\\":\\\"NotAllowedError\\\",\\\"message\\\":\\\"\\\"}\"");
        // The sandboxed frame is of another origin: it reports what it got to the top frame.
        run_script(web,
            "const boxed = document.createElement('iframe'); boxed.setAttribute('sandbox', 'allow-scripts');"
            "boxed.srcdoc = `<script>const s = window.__TROV_SHELL_INTERNALS__;"
            " parent.postMessage(typeof PublicKeyCredential + ':' + typeof navigator.credentials, '*');"
            " s.post('trovPasskey', JSON.stringify({ kind: 'create', id: 1, publicKey: { challenge: 'AAAA', user: { id: 'AAAA' } } }))"
            "  .then((r) => parent.postMessage(r, '*'), (e) => parent.postMessage('rejected ' + e, '*'));</` + `script>`;"
            "window.__boxedAnswers = []; window.addEventListener('message', (e) => window.__boxedAnswers.push(e.data));"
            "document.body.append(boxed); 0");
        // The sandboxed frame sends two messages, the type check and then the channel's reply, so
        // the wait is for exactly two entries.
        ASSERT_TRUE(wait_until([&] { return run_script(web, "window.__boxedAnswers.length") == "2"; }));
        EXPECT_EQ(run_script(web, "window.__boxedAnswers"), "[\"undefined:undefined\",\"{\\\"error\\\":\\\"NotAllowedError\\\",\\\"message\\\":\\\"\\\"}\"]");
        // find_dialog with no window looks for a dialog anywhere, and none may have opened.
        EXPECT_EQ(find_dialog(), nullptr);
    });
}

// Three ways a pending creation ends without the user: abort, time-out and leaving the page. After
// each one, a new request must get a response.
TEST_F(PasskeysInEngine, AbortTimeOutAndPageHideCancelAndFreeTheSlot)
{
    on_relying_party([&](WebKitWebView* web, GtkWindow* window) {
        // No passkey is ever saved in this test, so a sign-in request is answered by the "No
        // Passkey" notice. Seeing that notice shows the earlier request no longer holds the slot.
        auto next_request_is_admitted = [&] {
            focus(window);
            start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('next') } })");
            GtkDialog* notice = wait_for_dialog(window);
            EXPECT_TRUE(notice);
            if (!notice)
                return;
            EXPECT_EQ(dialog_texts(notice).front(), "No Passkey for localhost");
            EXPECT_TRUE(press_dialog_button(notice, "OK"));
            EXPECT_EQ(answer(web), "error:NotAllowedError: The operation either timed out or was not allowed.");
        };

        focus(window);
        // The AbortController is kept on window so a later script can abort the request while its
        // dialog is open.
        start(web, "(() => { window.__abort = new AbortController();"
                   " return navigator.credentials.create({ publicKey: createOptions('a', 'ann'), signal: window.__abort.signal }); })()");
        ASSERT_TRUE(wait_for_dialog(window));
        run_script(web, "window.__abort.abort(); 0");
        EXPECT_EQ(answer(web), "error:AbortError: The operation was aborted.");
        EXPECT_TRUE(wait_until([&] { return find_dialog(window) == nullptr; })) << "the cancel closed the dialog";
        next_request_is_admitted();

        // The shortest time-out a page can ask for.
        focus(window);
        start(web, "navigator.credentials.create({ publicKey: createOptions('t', 'ann', { timeout: 1 }) })");
        ASSERT_TRUE(wait_for_dialog(window));
        // This answer may take up to 45 seconds instead of the default 30.
        EXPECT_EQ(answer(web, std::chrono::seconds(45)), "error:NotAllowedError: The operation either timed out or was not allowed.");
        EXPECT_TRUE(wait_until([&] { return find_dialog(window) == nullptr; })) << "the cancel closed the dialog";
        next_request_is_admitted();

        // Leaving the page.
        focus(window);
        start(web, "navigator.credentials.create({ publicKey: createOptions('h', 'ann') })");
        ASSERT_TRUE(wait_for_dialog(window));
        // other.html has the same origin, so the dialog must close because the page left, not
        // because the origin changed.
        run_script(web, "location.href = 'other.html'; 0");
        auto other = wait_for_page("trov", localhost("/other.html"));
        ASSERT_TRUE(other);
        EXPECT_TRUE(wait_until([&] { return find_dialog(window) == nullptr; }));
        next_request_is_admitted();
    });
    auto saved = passkey::read_passkey_store(store());
    // Whichever way the store reads, it holds no passkey.
    EXPECT_TRUE(!saved.ok() || saved->passkeys.empty());
}

TEST_F(PasskeysInEngine, APageThatKeepsPostingWhileAnotherSiteLoadsGetsNothingSignedForIt)
{
    // The site whose passkey the other page wants, slow to arrive so that the old page runs on
    // while the web view already names the new address.
    trov::testing::HttpResponse slow {200, "OK", {{"Content-Type", "text/html"}}, std::string(relying_party_page) + std::string(4000, ' ')};
    // The body, more than 4000 bytes in 500-byte pieces with 150 ms between them, takes well over
    // a second to arrive.
    slow.piece_size = 500;
    slow.pause = std::chrono::milliseconds(150);
    server.on("/slow.html", slow);
    const std::string attacker = "http://127.0.0.1:" + std::to_string(server.port()) + "/rp.html";
    run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            (void)main->load_url(attacker);
            auto page = wait_for_page("trov", attacker);
            ASSERT_TRUE(page);
            WebKitWebView* web = page->webview();
            // Every few milliseconds: a sign-in for localhost, which this origin may not ask for.
            run_script(web,
                "window.__seen = {}; setInterval(() => navigator.credentials.get({ publicKey: { challenge: bytes('x'), rpId: 'localhost' } })"
                ".then(() => { window.__seen.signed = true; }, (e) => { window.__seen[e.name] = (window.__seen[e.name] || 0) + 1; }), 5); 0");
            // More than three SecurityErrors show the timer is running and being refused before
            // the load starts.
            ASSERT_TRUE(wait_until([&] { return run_script(web, "(window.__seen.SecurityError || 0) > 3") == "true"; }));

            (void)page->load_url(localhost("/slow.html"));
            bool dialog_seen = false;
            // The wait ends once the old document's location.href reports the new address.
            // run_script returns JSON, so the address is compared in JSON form. A dialog seen at
            // any point during the wait is remembered.
            wait_until([&] {
                dialog_seen = dialog_seen || find_dialog() != nullptr;
                return run_script(web, "location.href") == Json(localhost("/slow.html")).dump();
            });
            EXPECT_FALSE(dialog_seen) << "no verification was ever asked for localhost";
            EXPECT_EQ(find_dialog(), nullptr);
        },
        private_instance());
    // No request ever got far enough to create the passkey store.
    EXPECT_FALSE(std::filesystem::exists(store()));
}

} // namespace
