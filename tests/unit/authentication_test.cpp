/*
 * Tests how authentication challenges and certificate errors are handled. The pure helpers are
 * checked with case tables: normal_host, decide_challenge, sign_in_dialog_spec and
 * CertificateExceptions. The SignIn fixture then runs the whole app through AppFixture. It feeds
 * FakeAuthChallenge objects to a FakeWindow's authenticate handler, answers the fake dialogs, and
 * reads the challenge's `delivered` list to see which answer reached the engine. Handlers are
 * installed only for the main window and only when the configuration asks for them, and the last
 * three tests check that.
 */
#include "app/authentication.h"
#include "app/windows.h"
#include "base/url.h"
#include "support/app_fixture.h"
#include "support/fake_requests.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// Every challenge in these tests is Basic on port 443. `retry` marks a challenge that repeats
// after a failed attempt, and the last field stays false throughout.
shell::AuthChallenge::Info basic(std::string host, bool retry = false, std::string realm = "Staff")
{
    return {std::move(host), 443, std::move(realm), shell::AuthScheme::Basic, retry, false};
}

// Each form of a host must reduce to one string before comparing. Letters are lower-cased,
// trailing dots dropped, Unicode labels turned to punycode and IPv6 brackets removed. For example,
// "[2001:DB8::0:1]" loses its brackets, lower-cases its hex and folds the zero group, giving
// "2001:db8::1".
TEST(Authentication, HostsCompareInOneNormalForm)
{
    struct Case {
        const char* host;
        const char* normal;
    };
    const Case cases[] = {
        {"Example.COM", "example.com"},
        {"example.com..", "example.com"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"BÜCHER.example.", "xn--bcher-kva.example"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"[::1]", "::1"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"[2001:DB8::0:1]", "2001:db8::1"},
        {"127.0.0.1", "127.0.0.1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normal_host(c.host), c.normal) << c.host;
}

TEST(Authentication, OnlyTheSitesBasicChallengesAskTheUser)
{
    // The third flag turns on Basic sign-in and the fourth allows certificate exceptions, as the
    // "basic_auth off" case here and the no_override target in the certificate test show.
    AuthTarget both{"bücher.example", "https://bücher.example/", true, true};
    AuthTarget certificates_only{"example.com", "https://example.com/", false, true};
    // The target keeps the bracketed form while the engine reports "::1" bare. Both normalise to
    // "::1", so they match.
    AuthTarget sign_in{"[::1]", "https://[::1]:8443/", true, false};
    auto with_scheme = [](shell::AuthScheme scheme) {
        auto info = basic("example.com");
        info.scheme = scheme;
        return info;
    };
    struct Case {
        const char* what;
        AuthTarget target;
        shell::AuthChallenge::Info challenge;
        ChallengeAnswer expected;
    };
    // The dialog is chosen only when the scheme is Basic, the target's Basic flag is on and the
    // normalised hosts are equal. A retry is still asked, but a subdomain, an empty host or any
    // other scheme falls back to the engine's default answer. An empty target URL shows that only
    // the host is compared.
    const Case cases[] = {
        {"engine reports punycode", both, basic("xn--bcher-kva.example"), ChallengeAnswer::SignIn},
        {"letter case and trailing dots", {"Example.com", "", true, false}, basic("EXAMPLE.com.."), ChallengeAnswer::SignIn},
        {"IPv6 without brackets", sign_in, basic("::1"), ChallengeAnswer::SignIn},
        {"a retry asks again", both, basic("xn--bcher-kva.example", true), ChallengeAnswer::SignIn},
        {"another host", both, basic("cdn.bücher.example"), ChallengeAnswer::Default},
        {"no host", both, basic(""), ChallengeAnswer::Default},
        {"basic_auth off", certificates_only, basic("example.com"), ChallengeAnswer::Default},
        {"digest", {"example.com", "", true, false}, with_scheme(shell::AuthScheme::Digest), ChallengeAnswer::Default},
        {"NTLM", {"example.com", "", true, false}, with_scheme(shell::AuthScheme::Ntlm), ChallengeAnswer::Default},
        {"client certificate", {"example.com", "", true, true}, with_scheme(shell::AuthScheme::ClientCertificate), ChallengeAnswer::Default},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_challenge(c.target, c.challenge), c.expected) << c.what;
}

TEST(Authentication, SignInDialogTexts)
{
    struct Case {
        shell::AuthChallenge::Info challenge;
        const char* title;
        const char* message;
    };
    // The title keeps the host exactly as reported, here "Example.com.", and the realm is inserted
    // verbatim. An empty realm becomes "this server". A retry replaces both texts whatever the
    // realm is.
    const Case cases[] = {
        {basic("Example.com.", false, "Staff <only>"), "Sign In to Example.com.", "Enter the username and password for Staff <only>."},
        {basic("example.com", false, ""), "Sign In to example.com", "Enter the username and password for this server."},
        {basic("example.com", true, "Staff"), "Couldn't Sign In to example.com", "The username or password was incorrect. Try again."},
    };
    for (const auto& c : cases) {
        auto spec = sign_in_dialog_spec(c.challenge);
        EXPECT_EQ(spec.title, c.title);
        EXPECT_EQ(spec.message, c.message);
        // Button order matters: index 0 is the default "Sign In" and index 1 is the cancel action.
        EXPECT_EQ(spec.buttons, (std::vector<std::string>{"Sign In", "Cancel"}));
        EXPECT_EQ(spec.default_button, 0u);
        EXPECT_EQ(spec.cancel_button, 1u);
        ASSERT_EQ(spec.entries.size(), 2u);
        EXPECT_EQ(spec.entries[0].label, "Username:");
        EXPECT_FALSE(spec.entries[0].password);
        EXPECT_EQ(spec.entries[1].label, "Password:");
        EXPECT_TRUE(spec.entries[1].password);
    }
}

// The target allows overrides, but the no_override target does not, so its first call is refused.
// A different host and an empty fingerprint are also refused. "EXAMPLE.com." with "aa" is accepted
// because it normalises to the target host.
TEST(Authentication, CertificatesAreTrustedOncePerHostAndCertificate)
{
    AuthTarget target{"Example.com", "https://example.com/", false, true};
    AuthTarget no_override{"example.com", "https://example.com/", true, false};
    CertificateExceptions exceptions;
    EXPECT_FALSE(exceptions.allow(no_override, {"https://example.com/", "example.com", "aa"}));
    EXPECT_FALSE(exceptions.allow(target, {"https://other.example/", "other.example", "aa"}));
    EXPECT_FALSE(exceptions.allow(target, {"https://example.com/", "example.com", ""})) << "a certificate that cannot be told apart";
    EXPECT_TRUE(exceptions.allow(target, {"https://example.com./", "EXAMPLE.com.", "aa"}));
    // The same certificate failing again does not load the page again.
    EXPECT_FALSE(exceptions.allow(target, {"https://example.com/", "example.com", "aa"}));
    // A host whose certificate keeps changing is trusted a few times, then no longer.
    for (size_t i = 1; i < CertificateExceptions::certificates_per_host; ++i)
        EXPECT_TRUE(exceptions.allow(target, {"https://example.com/", "example.com", "cert" + std::to_string(i)}));
    // With N as certificates_per_host, "aa" and the N-1 certificates from the loop use up the
    // allowance, so this new certificate is refused.
    EXPECT_FALSE(exceptions.allow(target, {"https://example.com/", "example.com", "one more"}));
}

// challenge() makes a FakeAuthChallenge and passes it to the window's authenticate handler when
// one is installed. Without a handler the challenge comes back untouched with nothing delivered.
// The shared pointer lets the test read the answers given later.
class SignIn : public ::testing::Test {
protected:
    std::shared_ptr<FakeAuthChallenge> challenge(FakeWindow& window, shell::AuthChallenge::Info info)
    {
        auto made = std::make_shared<FakeAuthChallenge>(std::move(info));
        auto handler = window.handlers().authenticate;
        if (handler)
            handler(made);
        return made;
    }
    FakeDialogs& dialogs() { return fixture.platform().fake_dialogs; }

    AppFixture fixture;
};

TEST_F(SignIn, TheMainWindowLoadsItsPageWithItsHandlersAndSignsInThroughTheDialog)
{
    // The configured URL has an upper-case host, and the check on current_url below shows the
    // window loads it normalised.
    fixture.trov_json = trov_json_with({{"url", "https://Example.com/app"}, {"url_type", "web"}}, {{"basic_auth", true}});
    fixture.run([&](shell::App&) {
        auto main = fixture.window("trov");
        ASSERT_TRUE(main->handlers().authenticate);
        EXPECT_EQ(main->current_url, "https://example.com/app");

        auto first = challenge(*main, basic("example.com", false, "Staff"));
        const auto* shown = dialogs().current();
        ASSERT_NE(shown, nullptr);
        // The dialog is attached to the window that received the challenge, named by its label.
        EXPECT_EQ(shown->parent, "trov");
        EXPECT_EQ(shown->spec.title, "Sign In to example.com");
        // press returns whether an open dialog had that button. The typed fields reach the
        // challenge as "credential:user:password".
        ASSERT_TRUE(dialogs().press("Sign In", {"ann", "wrong"}));
        EXPECT_EQ(first->delivered, (std::vector<std::string>{"credential:ann:wrong"}));

        auto retry = challenge(*main, basic("example.com", true, "Staff"));
        EXPECT_EQ(dialogs().current()->spec.title, "Couldn't Sign In to example.com");
        ASSERT_TRUE(dialogs().press("Cancel"));
        EXPECT_EQ(retry->delivered, (std::vector<std::string>{"cancel"}));

        // Another host gets the server's own answer, without a dialog.
        auto other = challenge(*main, basic("cdn.example.com"));
        EXPECT_EQ(other->delivered, (std::vector<std::string>{"none"}));
        // Only the first two challenges opened a dialog; the one for the other host got "none"
        // without a dialog.
        EXPECT_EQ(dialogs().shown().size(), 2u);
    });
}

// The page cannot finish loading before the user signs in: the main window is revealed with
// the dialog, not three seconds later by the fallback. A window the start keeps in the tray stays
// there; its dialog waits for it.
TEST_F(SignIn, TheSignInRevealsTheMainWindowUnlessItStartsInTheTray)
{
    for (bool start_to_tray : {false, true}) {
        SCOPED_TRACE(start_to_tray);
        // Each pass uses its own fixture, which shadows the member, so the tray setting of one
        // pass cannot leak into the other.
        AppFixture fixture;
        fixture.trov_json = trov_json_with({{"url", "https://example.com/"}, {"url_type", "web"}, {"start_to_tray", start_to_tray}},
            {{"basic_auth", true}});
        fixture.run([&](shell::App&) {
            fixture.settle();
            auto main = fixture.window("trov");
            ASSERT_FALSE(main->visible);
            auto made = std::make_shared<FakeAuthChallenge>(basic("example.com"));
            main->handlers().authenticate(made);
            fixture.settle();
            EXPECT_EQ(main->visible, !start_to_tray);
            EXPECT_EQ(fixture.platform().fake_dialogs.open_count(), 1u);
            // Waiting five seconds runs past the fallback reveal, and the tray case must still be
            // hidden afterwards.
            fixture.settle(std::chrono::seconds(5));
            EXPECT_EQ(main->visible, !start_to_tray);
        });
    }
}

TEST_F(SignIn, ACancelledLoadOrAClosedWindowEndsTheDialogWithOneAnswer)
{
    fixture.trov_json = trov_json_with({{"url", "https://example.com/"}, {"url_type", "web"}}, {{"basic_auth", true}});
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");

        auto cancelled = challenge(*main, basic("example.com"));
        ASSERT_EQ(dialogs().open_count(), 1u);
        // Abandoning the challenge from the engine side closes its dialog at once. Nothing is
        // delivered, and the challenge is released exactly once.
        cancelled->abandon();
        EXPECT_EQ(dialogs().open_count(), 0u);
        fixture.settle();
        EXPECT_TRUE(cancelled->delivered.empty());
        EXPECT_EQ(cancelled->released, 1);

        auto open = challenge(*main, basic("example.com"));
        // Closing the window answers its open dialog with "cancel". A later press finds no dialog,
        // so the challenge still holds that single answer.
        ASSERT_TRUE(main->close().ok());
        fixture.settle();
        EXPECT_EQ(open->delivered, (std::vector<std::string>{"cancel"}));
        EXPECT_FALSE(dialogs().press("Sign In", {"late", "late"}));
        EXPECT_EQ(open->delivered.size(), 1u);
    });
}

TEST_F(SignIn, CertificatesOnlyForTheConfiguredHostAndOnlyTheMainWindow)
{
    fixture.trov_json = trov_json_with(
        {{"url", "https://example.com/"}, {"url_type", "web"}, {"ignore_certificate_errors", true}}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        fixture.settle();
        auto main = fixture.window("trov");
        auto trust = main->handlers().certificate_error;
        ASSERT_TRUE(trust);
        // The trust handler accepts a failing certificate only for the configured host.
        EXPECT_TRUE(trust({"https://example.com/", "example.com", "ab"}));
        EXPECT_FALSE(trust({"https://example.org/", "example.org", "ab"}));
        // Basic challenges are not asked about without basic_auth.
        auto challenged = challenge(*main, basic("example.com"));
        EXPECT_EQ(challenged->delivered, (std::vector<std::string>{"none"}));

        open_additional_window_safe(app);
        fixture.settle();
        auto other = fixture.window("trov-1");
        ASSERT_TRUE(other);
        // A second window opened at run time gets neither handler.
        EXPECT_FALSE(other->handlers().certificate_error);
        EXPECT_FALSE(other->handlers().authenticate);
    });
}

TEST_F(SignIn, AnAddressWithoutAHostStillLoads)
{
    // A data URL has no host, so no authenticate handler is installed even with basic_auth on, and
    // the address loads unchanged.
    fixture.trov_json = trov_json_with({{"url", "data:text/html,hello"}, {"url_type", "web"}}, {{"basic_auth", true}});
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        EXPECT_EQ(main->spec.url, "data:text/html,hello");
        EXPECT_EQ(main->current_url, "data:text/html,hello");
        EXPECT_FALSE(main->handlers().authenticate);
    });
}

} // namespace
