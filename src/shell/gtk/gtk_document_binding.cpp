/*
 * Binds each web view's committed main-frame document to a random token that only that document
 * can learn. commit voids the old binding, draws a fresh key and passes it by script into the
 * private world; the reporter sends it back with its address through the "trovDocument" handler.
 * on_report finds the binding by key among all live ones, compares the address with the one the
 * engine noted and asks the admission check, then replies with a new token or an empty string. A
 * process-wide list of bindings, kept by the constructor and destructor, lets the static lookups
 * map a token or key to its window.
 */
#include "shell/gtk/gtk_document_binding.h"

#include "base/text.h"
#include "shell/gtk/gtk_script_messages.h"
#include "shell_scripts.h"

#include <algorithm>
#include <sys/random.h>
#include <vector>

namespace trov::shell::gtk {

namespace {

// Commit keys and tokens share one length, so same_token checks both against the same 32 digits.
constexpr size_t secret_length = DocumentBinding::token_length;

// Every binding alive. Only the main thread uses it; there are as many as web views.
std::vector<DocumentBinding*>& bindings()
{
    static std::vector<DocumentBinding*> all;
    return all;
}

// 128 random bits in hexadecimal.
std::string new_secret()
{
    // 16 bytes, two hex digits each, make the 32 digits; getrandom may fill fewer bytes or fail,
    // so the loop retries until every byte is filled.
    unsigned char bytes[secret_length / 2];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0)
            filled += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string secret;
    for (unsigned char byte : bytes) {
        // High nibble first: a byte 0xa7 becomes "a7".
        secret += digits[byte >> 4];
        secret += digits[byte & 15];
    }
    return secret;
}

CommittedDocument document_at(const std::string& uri)
{
    CommittedDocument document;
    document.url = uri;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str());
    // An address WebKit cannot parse keeps only its url: scheme and host stay empty and port 0.
    if (!origin)
        return document;
    const char* scheme = webkit_security_origin_get_protocol(origin);
    const char* host = webkit_security_origin_get_host(origin);
    document.scheme = to_lower_ascii(scheme ? scheme : "");
    document.host = host ? host : "";
    document.port = webkit_security_origin_get_port(origin);
    webkit_security_origin_unref(origin);
    return document;
}

void answer(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text)
{
    // The reply is made in the message's own JS context; the local reference is dropped once it is
    // handed over.
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

} // namespace

DocumentBinding::DocumentBinding()
{
    bindings().push_back(this);
}

DocumentBinding::~DocumentBinding()
{
    auto& all = bindings();
    // Removed on destruction, so the static lookups never reach a destroyed binding.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void DocumentBinding::install(WebKitUserContentManager* manager, const char* world)
{
    std::string source(scripts::document_reporter);
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    // The handler and the signal detail both name "trovDocument" in `world`; no user data is
    // passed because on_report finds its binding by key.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "trovDocument", world);
    g_signal_connect(manager, "script-message-with-reply-received::trovDocument", G_CALLBACK(on_report), nullptr);
}

void DocumentBinding::unbind()
{
    m_token.clear();
    m_document = {};
}

void DocumentBinding::commit(WebKitWebView* webview, const char* world, const std::weak_ptr<GtkShellWindow>& window)
{
    // Whatever the old document had is void from now on, before the new one has reported.
    unbind();
    m_window = window;
    ++m_sequence;
    // The engine's record of what committed. The web view's address may name a load the shell
    // started meanwhile; the back-forward list's current item is set from the commit itself.
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webview));
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    m_committed = uri ? uri : "";
    // The previous key stops matching here, so a late report from the old document finds no
    // binding; clearing the flag lets exactly one report through.
    m_key = new_secret();
    m_reported_once = false;
    // The key may reach a later document of this web view; its address then decides.
    std::string script = "window.__trovCommitted && window.__trovCommitted(" + js_string_literal(m_key) + ");";
    // The result is ignored: without the reporter's function nothing runs and the binding stays
    // unbound.
    webkit_web_view_evaluate_javascript(webview, script.c_str(), -1, world, nullptr, nullptr, nullptr, nullptr);
}

std::optional<CommittedDocument> DocumentBinding::awaited() const
{
    // Nothing is awaited before the first commit, when the key is empty, or once the report has
    // come.
    if (m_key.empty() || m_reported_once)
        return std::nullopt;
    return document_at(m_committed);
}

bool DocumentBinding::same_token(std::string_view given, std::string_view token)
{
    // Lengths are public, so refusing on them leaks nothing; an unbound binding's empty token
    // never matches.
    if (token.size() != secret_length || given.size() != secret_length)
        return false;
    unsigned char difference = 0;
    // Every position is compared; any differing byte leaves a bit set in `difference`, and the
    // loop never stops early.
    for (size_t i = 0; i < secret_length; ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

std::string DocumentBinding::fresh_token()
{
    return new_secret();
}

bool DocumentBinding::holds(std::string_view token) const
{
    return same_token(token, m_token);
}

DocumentBinding* DocumentBinding::holding(std::string_view given, std::string DocumentBinding::*held)
{
    DocumentBinding* found = nullptr;
    // No break: the bindings after a match are still compared, so the loop's time does not depend
    // on where the match is.
    for (DocumentBinding* binding : bindings()) {
        if (same_token(given, binding->*held))
            found = binding;
    }
    return found;
}

std::shared_ptr<GtkShellWindow> DocumentBinding::window_for_key(std::string_view key)
{
    DocumentBinding* binding = holding(key, &DocumentBinding::m_key);
    return binding ? binding->m_window.lock() : nullptr;
}

std::shared_ptr<GtkShellWindow> DocumentBinding::window_for(std::string_view token)
{
    DocumentBinding* binding = holding(token, &DocumentBinding::m_token);
    return binding ? binding->m_window.lock() : nullptr;
}

std::function<bool(std::string_view)> DocumentBinding::sender_into(std::shared_ptr<GtkShellWindow>& window)
{
    // The function keeps a reference to `window`, which must outlive every call to it.
    return [&window](std::string_view token) {
        window = window_for(token);
        return window != nullptr;
    };
}

// "<key>:<address>", from the reporter of a top frame in the shell's private world.
gboolean DocumentBinding::on_report(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    JscMessageText message(value);
    DocumentBinding* reporting = nullptr;
    auto read = read_from_sender(message, channel_limits::document_report.longest, secret_length, [&](std::string_view key) {
        reporting = holding(key, &DocumentBinding::m_key);
        // A key that has already reported is refused, so each commit is answered once.
        if (reporting && reporting->m_reported_once)
            reporting = nullptr;
        return reporting != nullptr;
    });
    if (!std::holds_alternative<SenderMessage>(read)) {
        answer(reply, value, "");
        return TRUE;
    }
    // One report per commit.
    reporting->m_reported_once = true;
    std::string address(std::get<SenderMessage>(read).rest);
    CommittedDocument document = document_at(address);
    // On a mismatch or refusal m_token stays empty from unbind, so the reply carries no token.
    if (address == reporting->m_committed && (!reporting->m_admission || reporting->m_admission(document))) {
        reporting->m_document = std::move(document);
        reporting->m_token = new_secret();
    }
    answer(reply, value, reporting->m_token);
    // Told of every accepted report, bound or refused, with the address the document gave.
    if (reporting->m_reported)
        reporting->m_reported(*reporting, address);
    return TRUE;
}

} // namespace trov::shell::gtk
