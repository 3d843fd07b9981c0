#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. Each test configures the
// responses it needs by path: fixed bodies, redirects, status codes, bodies cut off by closing
// the connection, slow bodies and bodies held back until several requests have arrived. Every
// request is recorded with its headers and the connection it came on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace trov::testing {

// The credential a response demands with a Basic challenge.
struct BasicAuth {
    std::string realm;
    std::string user;
    std::string password;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Serve the bytes of this file (with sendfile) instead of `body`.
    std::optional<std::filesystem::path> file;
    // Announce the whole body but send only this many bytes, then close the connection.
    std::optional<size_t> cut_after;
    // Send the body in pieces of this size with this pause before each (a slow body).
    size_t piece_size = 0;
    std::chrono::milliseconds pause {0};
    // Send the head at once but hold the body until the server has received this many requests
    // in all (so several downloads are surely under way at once).
    size_t hold_body_until_requests = 0;
    // With a hold: the bytes of `body` sent before it (a download that is surely under way).
    size_t sent_before_hold = 0;
    // Answer 401 with a Basic challenge of this realm and the body "denied" unless the request
    // carries this user and password.
    std::optional<BasicAuth> basic_auth;
};

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // Counts connections from 1 in the order they were accepted.
    size_t connection = 0;

    // The first value of a header, by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpServer {
public:
    // Listens on this port of 127.0.0.1, or on a free one when it is 0.
    explicit HttpServer(uint16_t port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path) const;

    // The response for a request target (path and query as sent). Unknown targets get 404.
    void on(const std::string& target, HttpResponse response);
    void redirect(const std::string& target, int status, const std::string& location);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_for(std::string_view target) const;
    size_t connections() const;

private:
    void accept_loop();
    void serve(int fd, size_t connection);
    bool respond(int fd, const RecordedRequest& request);

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, HttpResponse> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    size_t m_connections = 0;
};

} // namespace trov::testing
