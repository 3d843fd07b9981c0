/*
 * Answers a window's HTTP authentication challenges and certificate errors for one configured
 * site. install_authentication sets two handlers on the window. The challenge handler uses
 * decide_challenge, shows the dialog from sign_in_dialog_spec and lets answer_sign_in settle the
 * challenge. The certificate handler asks one CertificateExceptions object kept for that window.
 */
#include "app/authentication.h"

#include "app/lifecycle.h"
#include "base/url.h"

#include <cstdio>

namespace trov {

ChallengeAnswer decide_challenge(const AuthTarget& target, const shell::AuthChallenge::Info& challenge)
{
    // An empty challenge host never matches, even when the target host is empty too.
    if (challenge.host.empty() || normal_host(challenge.host) != normal_host(target.host))
        return ChallengeAnswer::Default;
    if (target.basic_auth && challenge.scheme == shell::AuthScheme::Basic)
        return ChallengeAnswer::SignIn;
    return ChallengeAnswer::Default;
}

shell::DialogSpec sign_in_dialog_spec(const shell::AuthChallenge::Info& challenge)
{
    shell::DialogSpec spec;
    // E.g. a second attempt at host "example.com" gives "Couldn't Sign In to example.com".
    spec.title = (challenge.retry ? "Couldn't Sign In to " : "Sign In to ") + challenge.host;
    if (challenge.retry)
        spec.message = "The username or password was incorrect. Try again.";
    else if (!challenge.realm.empty())
        spec.message = "Enter the username and password for " + challenge.realm + ".";
    else
        spec.message = "Enter the username and password for this server.";
    spec.entries = {{"Username:", "", false}, {"Password:", "", true}};
    spec.buttons = {"Sign In", "Cancel"};
    spec.default_button = 0;
    spec.cancel_button = 1;
    return spec;
}

void answer_sign_in(shell::AuthChallenge& challenge, const shell::DialogAnswer& answer)
{
    // Only the first button with both entries present gives a credential; a closed dialog or any
    // other answer cancels.
    if (answer.button == 0u && answer.entries.size() == 2)
        challenge.authenticate(answer.entries[0], answer.entries[1]);
    else
        challenge.cancel();
}

bool CertificateExceptions::allow(const AuthTarget& target, const shell::CertificateError& error)
{
    if (!target.ignore_certificate_errors || error.fingerprint.empty())
        return false;
    std::string host = normal_host(error.host);
    if (host.empty() || host != normal_host(target.host))
        return false;
    // A repeated host and fingerprint pair is refused, so the same failure cannot reload forever.
    // The fifth distinct fingerprint for one host is refused by the limit of 4.
    if (m_trusted.contains({host, error.fingerprint}) || m_per_host[host] >= certificates_per_host)
        return false;
    m_trusted.emplace(host, error.fingerprint);
    ++m_per_host[host];
    return true;
}

void install_authentication(shell::App& app, const std::shared_ptr<shell::Window>& window, const AuthTarget& target)
{
    // The handler holds a weak pointer so that storing it on the window does not keep the window
    // alive.
    std::weak_ptr<shell::Window> weak = window;
    window->handlers().authenticate = [&app, weak, target](std::shared_ptr<shell::AuthChallenge> challenge) {
        auto window = weak.lock();
        if (!window || decide_challenge(target, challenge->info()) == ChallengeAnswer::Default) {
            challenge->continue_without_credential();
            return;
        }
        reveal_to_ask(app, *window);
        auto shown = app.dialogs().show(window.get(), sign_in_dialog_spec(challenge->info()),
            [challenge](shell::DialogAnswer answer) { answer_sign_in(*challenge, answer); });
        // The challenge is still answered when the dialog fails, so the load does not wait on it.
        if (!shown.ok()) {
            std::fprintf(stderr, "[Trov] Failed to show the sign-in dialog: %s\n", shown.error().message.c_str());
            challenge->continue_without_credential();
            return;
        }
        // The load was cancelled meanwhile: its dialog goes.
        shell::close_when_abandoned(*challenge, *shown);
    };
    // One exceptions object per installed window, shared by every copy of the handler through the
    // shared pointer.
    auto exceptions = std::make_shared<CertificateExceptions>();
    window->handlers().certificate_error = [exceptions, target](const shell::CertificateError& error) {
        return exceptions->allow(target, error);
    };
}

} // namespace trov
