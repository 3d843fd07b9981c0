#pragma once

// A small HTTPS server on 127.0.0.1 for engine tests: a self-signed certificate made at start
// (so no browser trusts it), one page for every request, every request target recorded.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace trov::testing {

class TlsServer {
public:
    explicit TlsServer(std::string page);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool ok() const { return m_listener >= 0 && m_context; }
    uint16_t port() const { return m_port; }
    // "https://<host>:<port>" followed by the path.
    std::string url(const std::string& host, const std::string& path) const;
    // The request targets received over completed handshakes.
    std::vector<std::string> targets() const;

private:
    void accept_loop();
    void serve(int fd);

    std::string m_page;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
};

} // namespace trov::testing
