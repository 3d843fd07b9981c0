#pragma once

// Binds every page message to the document that sent it, and to the address of that document as
// the document itself knows it.
//
// The web view's address cannot say which document runs: once the shell starts a load (Home,
// Back, Forward, Reload, restoring a window), `webkit_web_view_get_uri` names the target while
// the old document still runs, and when a page's own navigation commits while such a load is
// pending, it still names the shell's target at WEBKIT_LOAD_COMMITTED. So at each commit in a
// web view's main frame the binding voids the old document's token at once, notes the address
// of the back-forward list's current item (the engine sets it from the document that commits)
// and hands a fresh commit key to the reporter of the shell's private script world in the top
// frame (scripts/document_reporter.js). Whichever document the key reaches answers with it and
// with the address it knows itself by, taken when it started (or was shown again from the
// back-forward cache) before any page script ran; pages cannot reach that world. The document is
// bound only when its address agrees with the noted one: it gets a fresh token as the reply to
// its report, which reaches only that document's private world. Where the two disagree nothing
// is bound until the next commit, and every message with that document's token is refused.
//
// Same-document navigations (fragments, history.pushState) commit nothing: the document, its
// address and its token stay. Every channel of this backend (page commands, window features,
// passkeys, extension pages) resolves its messages here.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trov::shell::gtk {

class GtkShellWindow;

// The document bound in a web view's main frame.
struct CommittedDocument {
    // Its address, as it reported it and the engine committed it.
    std::string url;
    // WebKit's security origin of that address: lower-case scheme, host as WebKit gives it, and
    // the port, 0 when it is the scheme's default or there is none.
    std::string scheme;
    std::string host;
    uint16_t port = 0;
};

class DocumentBinding {
public:
    // Which documents may be bound at all; every document when unset.
    using Admission = std::function<bool(const CommittedDocument&)>;
    // Told after each report: the document is bound (`token()` set) or refused (empty).
    using Reported = std::function<void(const DocumentBinding&, const std::string& address)>;

    DocumentBinding();
    ~DocumentBinding();
    DocumentBinding(const DocumentBinding&) = delete;
    DocumentBinding& operator=(const DocumentBinding&) = delete;

    // Adds the reporter to the top frame of every document of this content manager, in the
    // private script `world`, with its native handler.
    static void install(WebKitUserContentManager*, const char* world);

    void set_admission(Admission admission) { m_admission = std::move(admission); }
    void set_reported(Reported reported) { m_reported = std::move(reported); }

    // At WEBKIT_LOAD_COMMITTED: voids the current token and asks the document now shown, in
    // `world`, for its report.
    void commit(WebKitWebView*, const char* world, const std::weak_ptr<GtkShellWindow>&);

    // Empty while no document is bound.
    const std::string& token() const { return m_token; }
    const CommittedDocument& document() const { return m_document; }
    // Between a commit and its document's report: the document as the engine noted it. Only for
    // what the engine asks before the report can arrive (the files a page loads as it starts),
    // never for the document's own messages.
    std::optional<CommittedDocument> awaited() const;
    // Counts the commits of this web view, from 1.
    uint64_t sequence() const { return m_sequence; }

    // Tokens are this many hexadecimal digits.
    static constexpr size_t token_length = 32;

    // A fresh random token, for what names a document without binding its address.
    static std::string fresh_token();

    // Whether `given` is `token`, compared in a time that does not depend on where they differ:
    // a sender that guesses a token learns nothing from how long its refusal took.
    static bool same_token(std::string_view given, std::string_view token);

    // Whether `token` is this binding's current token, compared in constant time.
    bool holds(std::string_view token) const;

    // The window whose current document holds this token; null for a token of a document that
    // has been replaced since, or of none. Compares in constant time. Main thread only.
    static std::shared_ptr<GtkShellWindow> window_for(std::string_view token);

    // The window whose last commit handed out this key: it names the web view, not an address,
    // for what needs no more than that from the moment the key arrives, before the report is
    // answered (the features of a window.open call). Void from the next commit on.
    static std::shared_ptr<GtkShellWindow> window_for_key(std::string_view key);

    // The sender check of a channel that takes the messages of current documents only
    // (shell/message_entry.h): it accepts a token as window_for does, and puts the window in
    // `window`.
    static std::function<bool(std::string_view)> sender_into(std::shared_ptr<GtkShellWindow>& window);

private:
    // The binding whose `held` text (its token or its commit key) is `given`. Every binding is
    // compared, in constant time, so that the time taken says nothing of which one matched.
    static DocumentBinding* holding(std::string_view given, std::string DocumentBinding::*held);
    static gboolean on_report(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    void unbind();

    std::string m_token;
    CommittedDocument m_document;
    // The last commit: the key its document reports with, whether that report came, and the
    // address the engine noted.
    std::string m_key;
    bool m_reported_once = false;
    std::string m_committed;
    uint64_t m_sequence = 0;
    std::weak_ptr<GtkShellWindow> m_window;
    Admission m_admission;
    Reported m_reported;
};

} // namespace trov::shell::gtk
