/*
 * Passes a web view's HTTP authentication challenges and TLS certificate errors to the handlers of
 * the shell window that owns the view; connect_authentication wires both signals. on_authenticate
 * wraps the request in a shared GtkAuthChallenge, which holds a reference to the request until a
 * deliver method, release or its destructor answers it, and which hears the engine's cancellation
 * through a weak pointer. on_tls_error asks the window's handler and, on acceptance, trusts the
 * certificate for the host and loads the failing address again from an idle callback.
 */
#include "shell/gtk/gtk_page_requests.h"
#include "shell/gtk/gtk_window.h"

namespace trov::shell::gtk {

namespace {

// Both client-certificate schemes become ClientCertificate; any scheme not listed becomes Other.
AuthScheme scheme_of(WebKitAuthenticationScheme scheme)
{
    switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        return AuthScheme::Basic;
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        return AuthScheme::Digest;
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        return AuthScheme::Ntlm;
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return AuthScheme::Negotiate;
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
        return AuthScheme::ClientCertificate;
    default:
        return AuthScheme::Other;
    }
}

// A challenge held until the shell answers it. Dropped unanswered, it goes on without a
// credential, so that a load never waits forever.
class GtkAuthChallenge final : public AuthChallenge, public std::enable_shared_from_this<GtkAuthChallenge> {
public:
    GtkAuthChallenge(Info info, WebKitAuthenticationRequest* request)
        : AuthChallenge(std::move(info))
        , m_request(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request)))
    {
    }
    // A challenge still holding its request answers it with no credential; release then finds
    // m_request null only after that answer.
    ~GtkAuthChallenge() override
    {
        if (m_request)
            webkit_authentication_request_authenticate(m_request, nullptr);
        release();
    }

    // The engine cancels the challenge when its load stops: the shell's answer is no longer wanted.
    void watch_cancellation()
    {
        using Weak = std::weak_ptr<GtkAuthChallenge>;
        // The closure data is a heap weak pointer freed by the destroy notifier on disconnect;
        // weak_from_this is empty unless a shared_ptr already owns this, so the call must follow
        // make_shared, as on_authenticate does.
        m_cancelled = g_signal_connect_data(m_request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer data) {
            if (auto self = static_cast<Weak*>(data)->lock())
                self->abandon();
        }),
            new Weak(weak_from_this()), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags(0));
    }

protected:
    // Each deliver method answers the request and then releases it, so the destructor finds
    // m_request null and never answers a second time.
    void deliver_credential(const std::string& user, const std::string& password) override
    {
        // Kept by the network layer for this session only: never written anywhere.
        WebKitCredential* credential = webkit_credential_new(user.c_str(), password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(m_request, credential);
        webkit_credential_free(credential);
        release();
    }
    void deliver_none() override
    {
        webkit_authentication_request_authenticate(m_request, nullptr);
        release();
    }
    void deliver_cancel() override
    {
        webkit_authentication_request_cancel(m_request);
        release();
    }
    void release() override
    {
        // Release may run more than once; after the first run m_request is null and later calls
        // return here.
        if (!m_request)
            return;
        // The handler is disconnected before the last reference goes, so a later cancellation
        // cannot reach this challenge.
        if (m_cancelled)
            g_signal_handler_disconnect(m_request, m_cancelled);
        g_object_unref(m_request);
        m_request = nullptr;
    }

private:
    WebKitAuthenticationRequest* m_request;
    gulong m_cancelled = 0;
};

gboolean on_authenticate(WebKitWebView* webview, WebKitAuthenticationRequest* request, gpointer)
{
    auto window = GtkShellWindow::from_webview(webview);
    auto handler = window ? window->handlers().authenticate : nullptr;
    // Without a handler the engine would show a sign-in form of its own; the shell's default is
    // the server's own refusal.
    if (!handler) {
        webkit_authentication_request_authenticate(request, nullptr);
        return TRUE;
    }
    // A null host or realm becomes an empty string, and the port is narrowed to 16 bits.
    AuthChallenge::Info info;
    const char* host = webkit_authentication_request_get_host(request);
    const char* realm = webkit_authentication_request_get_realm(request);
    info.host = host ? host : "";
    info.port = uint16_t(webkit_authentication_request_get_port(request));
    info.realm = realm ? realm : "";
    info.scheme = scheme_of(webkit_authentication_request_get_scheme(request));
    info.retry = webkit_authentication_request_is_retry(request);
    info.proxy = webkit_authentication_request_is_for_proxy(request);
    auto challenge = std::make_shared<GtkAuthChallenge>(std::move(info), request);
    challenge->watch_cancellation();
    // The handler owns the challenge from here; if it drops it unanswered, the destructor sends no
    // credential.
    handler(challenge);
    return TRUE;
}

// Gives the SHA-256 checksum text of the certificate's DER bytes, or an empty string when the
// certificate yields no bytes.
std::string sha256_of(GTlsCertificate* certificate)
{
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (!der)
        return {};
    char* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    std::string text = digest ? digest : "";
    g_free(digest);
    g_byte_array_unref(der);
    return text;
}

gboolean on_tls_error(WebKitWebView* webview, const char* failing_uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer)
{
    auto window = GtkShellWindow::from_webview(webview);
    auto handler = window ? window->handlers().certificate_error : nullptr;
    // Returning FALSE leaves the error to the engine's own handling, as it does for an address
    // with no host.
    if (!handler || !failing_uri)
        return FALSE;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    // IPv6 hosts come without brackets, as the web context expects them.
    std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    if (uri)
        g_uri_unref(uri);
    if (host.empty())
        return FALSE;
    // The handler returns true to accept the certificate for this host.
    if (!handler(CertificateError{failing_uri, host, sha256_of(certificate)}))
        return FALSE;
    // The exception is kept per host, so loading the same address again now passes the check.
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(webview), certificate, host.c_str());
    // The page loads again on a later turn, outside the engine's signal.
    struct Retry {
        std::weak_ptr<GtkShellWindow> window;
        std::string url;
    };
    // The Retry holds the window weakly and is freed by the destroy notifier, so a window closed
    // before the idle turn is simply skipped.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* retry = static_cast<Retry*>(data);
            if (auto window = retry->window.lock(); window && window->is_alive())
                (void)window->load_url(retry->url);
            return G_SOURCE_REMOVE;
        },
        new Retry{window, failing_uri}, [](gpointer data) { delete static_cast<Retry*>(data); });
    // TRUE tells the engine the error has been dealt with.
    return TRUE;
}

} // namespace

void connect_authentication(WebKitWebView* webview)
{
    g_signal_connect(webview, "authenticate", G_CALLBACK(on_authenticate), nullptr);
    g_signal_connect(webview, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
}

} // namespace trov::shell::gtk
