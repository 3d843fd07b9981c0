#pragma once

// Binds every page message to the document that sent it. The web view's address runs ahead of
// its document: once the shell starts a load (Home, Back, Forward, Reload, restoring a window),
// `webkit_web_view_get_uri` already names the target while the old document still runs and can
// post messages. So each web view records, when a load commits in its main frame, the address
// of the document now shown and a fresh token that only this document is told: the shell's
// page-side internals of its top frame and the relays of the shell's private script world there.
// A message is the current document's only when it carries the current token; it acts with the
// recorded address, never with the web view's.
//
// Same-document navigations (fragments, history.pushState) commit nothing: the document, its
// address and its token stay. Every channel of this backend (page commands, passkeys) resolves
// its messages here.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trov::shell::gtk {

class GtkShellWindow;

// The document shown in a web view's main frame, as recorded at its commit.
struct CommittedDocument {
    // Its address at the commit.
    std::string url;
    // WebKit's security origin of that address: lower-case scheme, host as WebKit gives it, and
    // the port, 0 when it is the scheme's default or there is none.
    std::string scheme;
    std::string host;
    uint16_t port = 0;
};

class DocumentBinding {
public:
    DocumentBinding() = default;
    ~DocumentBinding();
    DocumentBinding(const DocumentBinding&) = delete;
    DocumentBinding& operator=(const DocumentBinding&) = delete;

    // At WEBKIT_LOAD_COMMITTED: records the document that `webview` now shows and issues its
    // token, which replaces the earlier one at once. Answers the new token for the document.
    const std::string& commit(WebKitWebView* webview, const std::weak_ptr<GtkShellWindow>& window);

    // Empty until the first commit.
    const std::string& token() const { return m_token; }
    const CommittedDocument& document() const { return m_document; }

    // The window whose current document holds this token; null for a token of a document that
    // has been replaced since, or of none. Main thread only.
    static std::shared_ptr<GtkShellWindow> window_for(std::string_view token);

private:
    std::string m_token;
    CommittedDocument m_document;
};

} // namespace trov::shell::gtk
