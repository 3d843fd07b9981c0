#pragma once

// Requests that a web view's engine hands to the shell and then waits on: a page's script
// dialogs and a server's HTTP authentication challenges. The shell may answer them much later,
// from a dialog. Each is answered at most once: later answers change nothing. When the engine
// stops waiting first (the page went away, the load was cancelled), the backend abandons the
// request; the shell is told so that it can take its dialog down.

#include "shell/dialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trov::shell {

class PendingRequest {
public:
    virtual ~PendingRequest() = default;

    // Answered or abandoned: nothing more reaches the engine.
    bool settled() const { return m_settled; }
    bool abandoned() const { return m_abandoned; }

    // Runs `handler` once when the request is abandoned before it was answered; at once when
    // that has already happened.
    void on_abandoned(std::function<void()> handler);

    // Called by the backend when the engine no longer waits for the answer.
    void abandon();

protected:
    // Claims the one answer: false when the request is already settled.
    bool settle();
    // The backend's own part of abandoning: let go of the engine's request.
    virtual void release() { }

private:
    bool m_settled = false;
    bool m_abandoned = false;
    std::function<void()> m_on_abandoned;
};

// Closes the dialog that asks the user about `request` once the engine abandons the request.
void close_when_abandoned(PendingRequest& request, const std::shared_ptr<DialogHandle>& dialog);

// A page's alert, confirm, prompt or before-unload confirmation.
class ScriptDialog : public PendingRequest {
public:
    enum class Kind { Alert, Confirm, Prompt, BeforeUnload };

    ScriptDialog(Kind kind, std::string message, std::string default_text, std::string host = {})
        : m_kind(kind)
        , m_message(std::move(message))
        , m_default_text(std::move(default_text))
        , m_host(std::move(host))
    {
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    // The prompt's initial text.
    const std::string& default_text() const { return m_default_text; }
    // The host of the document that the window showed when the page asked, as it committed:
    // never an address that a load under way already names. Empty for a document without one.
    const std::string& host() const { return m_host; }

    // An alert ignores both values; a confirm gets `accepted`; a prompt gets `text` when
    // accepted and null otherwise.
    void answer(bool accepted, const std::optional<std::string>& text = std::nullopt)
    {
        if (settle())
            deliver(accepted, text);
    }

protected:
    virtual void deliver(bool accepted, const std::optional<std::string>& text) = 0;

private:
    Kind m_kind;
    std::string m_message;
    std::string m_default_text;
    std::string m_host;
};

enum class AuthScheme { Basic, Digest, Ntlm, Negotiate, ClientCertificate, Other };

// A server's demand for a credential.
class AuthChallenge : public PendingRequest {
public:
    struct Info {
        // As the engine reports it: IDNA ASCII form, an IPv6 address without brackets.
        std::string host;
        uint16_t port = 0;
        std::string realm;
        AuthScheme scheme = AuthScheme::Other;
        // The credential given before was refused.
        bool retry = false;
        // The challenge comes from a proxy, not from the site.
        bool proxy = false;
    };

    explicit AuthChallenge(Info info)
        : m_info(std::move(info))
    {
    }
    const Info& info() const { return m_info; }

    // Answers with a credential that lives in memory for this session only.
    void authenticate(const std::string& user, const std::string& password)
    {
        if (settle())
            deliver_credential(user, password);
    }
    // Goes on without a credential: the server's own refusal is shown.
    void continue_without_credential()
    {
        if (settle())
            deliver_none();
    }
    // Cancels the load.
    void cancel()
    {
        if (settle())
            deliver_cancel();
    }

protected:
    virtual void deliver_credential(const std::string& user, const std::string& password) = 0;
    virtual void deliver_none() = 0;
    virtual void deliver_cancel() = 0;

private:
    Info m_info;
};

// A certificate that the engine refused for the main resource of a load.
struct CertificateError {
    // The address whose load failed.
    std::string url;
    // Its host, as the engine reports it.
    std::string host;
    // SHA-256 of the certificate, in hexadecimal: tells certificates apart.
    std::string fingerprint;
};

struct HistoryState {
    bool can_go_back = false;
    bool can_go_forward = false;
    bool operator==(const HistoryState&) const = default;
};

} // namespace trov::shell
