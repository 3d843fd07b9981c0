/*
 * Serves canned HTTP/1.1 responses on loopback: the constructor binds and starts an acceptor
 * thread, which spawns one worker per connection, and each worker parses request heads in a
 * keep-alive loop and hands each one to respond. Routes, recorded requests, open sockets, workers
 * and the stopping flag all sit under one mutex. The condition variable wakes responses that hold
 * their body or pause between pieces. The destructor sets stopping and shuts sockets down so that
 * blocked receives, accepts and waits return before the threads are joined.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trov::testing {

namespace {

// Loops because send may write only part of the data; MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and any error but EINTR returns false.
bool send_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool send_all(int fd, std::string_view text)
{
    return send_all(fd, text.data(), text.size());
}

// Sends exactly size bytes, as measured by the stat in respond; sendfile advances offset itself,
// and a zero return or an error fails.
bool send_file(int fd, const std::filesystem::path& path, size_t size)
{
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    off_t offset = 0;
    bool ok = true;
    while (size_t(offset) < size) {
        ssize_t sent = ::sendfile(fd, file, &offset, size - size_t(offset));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            ok = false;
            break;
        }
    }
    ::close(file);
    return ok;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        // Compares names case-insensitively and returns the first match, so a repeated header
        // yields its first value.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

HttpServer::HttpServer(uint16_t port)
{
    // A client that hangs up mid-body must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("test server: socket failed");
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0)
        throw std::runtime_error("test server: bind or listen failed" + (port ? " on port " + std::to_string(port) : std::string()));
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Shutting the open connections makes blocked recv calls in workers return 0, so their
        // loops end.
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes responses waiting on a hold or pause, which then see m_stopping.
    m_changed.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    // Workers are joined outside the lock, since each one takes it to remove its socket on the way
    // out.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.join();
}

std::string HttpServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void HttpServer::on(const std::string& target, HttpResponse response)
{
    std::lock_guard lock(m_mutex);
    m_routes[target] = std::move(response);
}

void HttpServer::redirect(const std::string& target, int status, const std::string& location)
{
    HttpResponse response;
    response.status = status;
    response.reason = "Redirect";
    response.headers.emplace_back("Location", location);
    on(target, std::move(response));
}

std::vector<RecordedRequest> HttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> HttpServer::requests_for(std::string_view target) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& request : m_requests) {
        if (request.target == target)
            out.push_back(request);
    }
    return out;
}

size_t HttpServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void HttpServer::accept_loop()
{
    while (true) {
        // Any error other than EINTR, including the one caused by the destructor's shutdown, ends
        // the loop.
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Checked under the lock, so a connection accepted after the destructor shut the open
        // sockets is closed instead of served.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        size_t connection = ++m_connections;
        m_open.push_back(fd);
        m_workers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void HttpServer::serve(int fd, size_t connection)
{
    std::string buffer;
    char chunk[8192];
    bool open = true;
    while (open) {
        size_t end;
        // Reads until a blank line ends the head; several requests may already sit in buffer, and
        // whatever follows this head stays there for the next pass.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, size_t(received));
        }
        if (!open)
            break;
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);

        RecordedRequest request;
        request.connection = connection;
        size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        size_t first = request_line.find(' ');
        // For "GET /a?b HTTP/1.1", the spaces at 3 and 8 give method GET and target /a?b.
        size_t second = request_line.find(' ', first + 1);
        request.method = request_line.substr(0, first);
        request.target = request_line.substr(first + 1, second - first - 1);
        size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
        while (position < head.size()) {
            size_t next = head.find("\r\n", position);
            if (next == std::string::npos)
                next = head.size();
            std::string_view line(head.data() + position, next - position);
            size_t colon = line.find(':');
            // Lines without a colon are skipped; the name keeps its case and the value is trimmed
            // of spaces, tabs and a trailing carriage return.
            if (colon != std::string_view::npos)
                request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
            position = next + 2;
        }
        open = respond(fd, request);
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_open, fd);
    ::close(fd);
}

namespace {

std::string base64(std::string_view bytes)
{
    // Standard padded base64, used to build the expected Authorization value; e.g. three bytes
    // give four characters, and one byte gives two characters and "==".
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            chunk |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            chunk |= uint8_t(bytes[i + 2]);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

} // namespace

bool HttpServer::respond(int fd, const RecordedRequest& request)
{
    HttpResponse response;
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded and the route copied under the lock, before any auth check, so
        // denied requests also count toward holds.
        m_requests.push_back(request);
        auto it = m_routes.find(request.target);
        if (it != m_routes.end()) {
            response = it->second;
        } else {
            response.status = 404;
            response.reason = "Not Found";
            response.body = "not found";
        }
    }
    m_changed.notify_all();

    if (response.basic_auth) {
        const BasicAuth& auth = *response.basic_auth;
        auto given = request.header("Authorization");
        // Compares the whole header exactly, so only "Basic " with this casing and encoding
        // passes; on failure the route's body, file and timing settings are all replaced by the
        // plain 401.
        if (!given || *given != "Basic " + base64(auth.user + ":" + auth.password)) {
            response = HttpResponse{401, "Unauthorized",
                {{"WWW-Authenticate", "Basic realm=\"" + auth.realm + "\""}, {"Content-Type", "text/html"}},
                "<!doctype html><title>Denied</title><p>denied</p>"};
        }
    }

    size_t size = response.body.size();
    if (response.file) {
        struct stat info;
        // A missing file ends the connection without any response.
        if (::stat(response.file->c_str(), &info) != 0)
            return false;
        size = size_t(info.st_size);
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Content-Length comes from the full body or file size, even when cut_after sends less.
    head += "Content-Length: " + std::to_string(size) + "\r\n\r\n";
    if (!send_all(fd, head))
        return false;

    if (response.hold_body_until_requests > 0) {
        size_t early = std::min(response.sent_before_hold, response.body.size());
        if (early > 0) {
            if (!send_all(fd, std::string_view(response.body).substr(0, early)))
                return false;
            response.body.erase(0, early);
            // The rest is sent below; size shrinks with the body, so cut_after is then measured on
            // what remains.
            size -= early;
        }
        std::unique_lock lock(m_mutex);
        // Waits for the total of requests recorded across all connections, or for stopping.
        m_changed.wait(lock, [&] { return m_stopping || m_requests.size() >= response.hold_body_until_requests; });
        if (m_stopping)
            return false;
    }

    if (response.file)
        return send_file(fd, *response.file, size);

    // e.g. a 100-byte body with cut_after 40 announces 100, sends 40 and then closes.
    size_t limit = response.cut_after.value_or(size);
    std::string_view body = std::string_view(response.body).substr(0, std::min(limit, size));
    // Without a piece size the body goes in one piece; the max with 1 keeps the step from being
    // zero.
    size_t piece = response.piece_size > 0 ? response.piece_size : std::max<size_t>(body.size(), 1);
    for (size_t offset = 0; offset < body.size(); offset += piece) {
        if (response.pause.count() > 0) {
            std::unique_lock lock(m_mutex);
            // The pause is a timed wait on the condition variable, so the destructor can end it
            // early; true means the server is stopping.
            if (m_changed.wait_for(lock, response.pause, [&] { return m_stopping; }))
                return false;
        }
        if (!send_all(fd, body.substr(offset, piece)))
            return false;
    }
    // A cut-off body ends with the connection.
    return !response.cut_after;
}

} // namespace trov::testing
