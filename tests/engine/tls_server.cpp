/*
 * Serves one fixed page over TLS on a loopback port the kernel picks, and records the request
 * target of each request it answers. The constructor first makes the SSL context with a fresh
 * self-signed certificate, then binds and listens; the acceptor thread starts only when the socket
 * part succeeds, even if the context failed, in which case workers just close each connection. The
 * acceptor polls the listener and gives each accepted connection its own worker thread, which
 * reads one request, records its target under the mutex, answers and closes. The destructor sets
 * the stop flag, joins the acceptor and then every worker, and only then closes the listener and
 * frees the context the workers used.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trov::testing {

namespace {

// A fresh P-256 key and a certificate for it, signed by itself, valid for a day.
bool add_self_signed_certificate(SSL_CTX* context)
{
    // An EC key on the named curve P-256; null on failure, which leaves made false so nothing
    // below uses it.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    bool made = key && certificate;
    if (made) {
        // X.509 versions count from zero, so 2 makes a version 3 certificate.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from a minute ago, so a client whose clock lags by less than that still accepts
        // the start time.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("trov test server"), -1, -1, 0);
        // Issuer equals subject and the key signs its own certificate, which is what makes it
        // self-signed.
        X509_set_issuer_name(certificate, name);
        made = X509_sign(certificate, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(context, certificate) == 1
            && SSL_CTX_use_PrivateKey(context, key) == 1;
    }
    // Both frees run on every path, including when one allocation failed, since each accepts null;
    // the context keeps its own references to the certificate and key it took.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

} // namespace

TlsServer::TlsServer(std::string page)
    : m_page(std::move(page))
{
    m_context = SSL_CTX_new(TLS_server_method());
    // A context without a certificate cannot finish a handshake, so it is dropped and ok() reports
    // false; the socket is still set up.
    if (m_context && !add_self_signed_certificate(m_context)) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one, which getsockname reads back after
    // listen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return;
    }
    // Only set on success; on any failure above the port stays 0 and no acceptor runs.
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer()
{
    // The acceptor sees this within one 50 ms poll, since the flag is read at the top of each
    // loop.
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    // Workers are joined only after the acceptor, because the acceptor is the one thread that
    // appends to m_workers; each worker may still wait up to its 2 second read timeout.
    for (auto& worker : m_workers)
        worker.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_context)
        SSL_CTX_free(m_context);
}

std::string TlsServer::url(const std::string& host, const std::string& path) const
{
    return "https://" + host + ":" + std::to_string(m_port) + path;
}

std::vector<std::string> TlsServer::targets() const
{
    // Workers append targets concurrently, so the copy is taken under the same mutex.
    std::lock_guard lock(m_mutex);
    return m_targets;
}

void TlsServer::accept_loop()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // Timeouts and poll errors both loop back to the flag check, so a stopped server ends
        // within about 50 ms.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored; the loop simply polls again.
        if (fd >= 0)
            m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

// One request per connection, answered and closed: enough for a browser to load a page.
void TlsServer::serve(int fd)
{
    // Bounds how long a silent client can block reads, in the handshake as well as in the request,
    // and with them the destructor's join.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = m_context ? SSL_new(m_context) : nullptr;
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        // Reads until the end of the headers or 64 KiB; any body is never read.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        // The target lies between the first two spaces: "GET /a?b HTTP/1.1" gives "/a?b". Without
        // two spaces nothing is recorded or answered, and the connection is only shut down.
        size_t first_space = request.find(' ');
        size_t second_space = first_space == std::string::npos ? first_space : request.find(' ', first_space + 1);
        if (second_space != std::string::npos) {
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(request.substr(first_space + 1, second_space - first_space - 1));
            }
            // Content-Length and Connection: close tell the browser where the page ends and not to
            // reuse the connection.
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
                + std::to_string(m_page.size()) + "\r\n\r\n" + m_page;
            SSL_write(ssl, response.data(), int(response.size()));
        }
        SSL_shutdown(ssl);
    }
    if (ssl)
        SSL_free(ssl);
    ::close(fd);
}

} // namespace trov::testing
