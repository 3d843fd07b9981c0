#include "shell/gtk/gtk_document_binding.h"

#include "base/text.h"

#include <map>
#include <sys/random.h>

namespace trov::shell::gtk {

namespace {

// Windows by the token of the document they show now. Only the main thread uses it.
std::map<std::string, std::weak_ptr<GtkShellWindow>, std::less<>>& bound()
{
    static std::map<std::string, std::weak_ptr<GtkShellWindow>, std::less<>> windows;
    return windows;
}

// 128 random bits in hexadecimal.
std::string new_token()
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0)
            filled += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

CommittedDocument document_at(const char* uri)
{
    CommittedDocument document;
    document.url = uri ? uri : "";
    if (!uri)
        return document;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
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

} // namespace

DocumentBinding::~DocumentBinding()
{
    if (!m_token.empty())
        bound().erase(m_token);
}

const std::string& DocumentBinding::commit(WebKitWebView* webview, const std::weak_ptr<GtkShellWindow>& window)
{
    if (!m_token.empty())
        bound().erase(m_token);
    m_document = document_at(webkit_web_view_get_uri(webview));
    m_token = new_token();
    bound().emplace(m_token, window);
    return m_token;
}

std::shared_ptr<GtkShellWindow> DocumentBinding::window_for(std::string_view token)
{
    if (token.empty())
        return nullptr;
    auto it = bound().find(token);
    return it == bound().end() ? nullptr : it->second.lock();
}

} // namespace trov::shell::gtk
