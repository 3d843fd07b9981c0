#pragma once

// How the main window answers its own site: a sign-in dialog for the site's HTTP Basic
// challenges when `basic_auth` is set, and trust in the site's certificate whatever its validity
// when `ignore_certificate_errors` is set. Every other host, every other kind of challenge and
// every other window gets the default: no credential (the server's refusal is shown) and the
// engine's certificate checks.

#include "app/window_builder.h"

#include <map>
#include <set>
#include <string>

namespace trov {

enum class ChallengeAnswer { Default, SignIn };

// The page host and the challenge host are compared in one normal form (see `normal_host`).
ChallengeAnswer decide_challenge(const AuthTarget&, const shell::AuthChallenge::Info&);

// "Sign In to {host}", or "Couldn't Sign In to {host}" after a refused credential; a user name
// and a password entry; "Sign In" and "Cancel".
shell::DialogSpec sign_in_dialog_spec(const shell::AuthChallenge::Info&);

// Answers the challenge from the sign-in dialog: "Sign In" gives the credential, anything else
// cancels the load.
void answer_sign_in(shell::AuthChallenge&, const shell::DialogAnswer&);

// The certificates trusted so far. Each host and certificate is trusted once: should the same
// certificate fail again the page is not loaded again. A host whose certificate keeps changing
// is trusted for a few certificates, then no longer, so that its loads cannot go round forever.
class CertificateExceptions {
public:
    static constexpr size_t certificates_per_host = 4;

    // Whether to trust the certificate of this failed load and load it again.
    bool allow(const AuthTarget&, const shell::CertificateError&);

private:
    std::set<std::pair<std::string, std::string>> m_trusted;
    std::map<std::string, size_t> m_per_host;
};

// Installs the window's answers, before its page starts to load.
void install_authentication(shell::App&, const std::shared_ptr<shell::Window>&, const AuthTarget&);

} // namespace trov
