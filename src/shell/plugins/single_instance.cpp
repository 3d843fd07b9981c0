#include "shell/plugins/single_instance.h"

#include "base/files.h"
#include "shell/plugins/instance_folder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace trov::shell {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t max_message = 1 << 20;
// Later starts served at the same time; a new one beyond these ends the oldest.
constexpr size_t max_connections = 16;
// How long a later start waits for the running instance to answer.
constexpr int answer_timeout_ms = 5000;
// A later start finds the lock held but no one listening while an instance starts or ends; it
// looks again this often, this many times.
constexpr auto retry_interval = std::chrono::milliseconds(50);
constexpr int retries = 40;

std::optional<socklen_t> make_address(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.data(), text.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + text.size() + 1);
}

std::vector<std::string> own_arguments()
{
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

std::string own_cwd()
{
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

bool send_all(int fd, std::string_view rest)
{
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        rest.remove_prefix(size_t(n));
    }
    return true;
}

std::optional<SecondStart> read_start(const std::string& message)
{
    nlohmann::json document = nlohmann::json::parse(message, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    SecondStart start;
    if (auto args = document.find("args"); args != document.end() && args->is_array()) {
        for (auto& arg : *args) {
            if (arg.is_string())
                start.args.push_back(arg.get<std::string>());
        }
    }
    if (auto cwd = document.find("cwd"); cwd != document.end() && cwd->is_string())
        start.cwd = cwd->get<std::string>();
    if (auto id = document.find("startup_id"); id != document.end() && id->is_string())
        start.startup_id = id->get<std::string>();
    return start;
}

// A later start being heard: what it sent so far and when its time is up.
struct Connection {
    int fd;
    std::string message;
    SteadyClock::time_point deadline;
};

enum class Reading { More, Complete, Broken };

// Reads what the connection has without waiting.
Reading read_available(Connection& connection)
{
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(connection.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::More : Reading::Broken;
        if (n == 0)
            return Reading::Complete;
        connection.message.append(buffer, size_t(n));
        if (connection.message.size() > max_message)
            return Reading::Broken;
    }
}

} // namespace

std::optional<uid_t> socket_peer_uid(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

Handover forward_to_running_instance(const std::filesystem::path& socket, const SecondStart& start,
    const std::function<std::optional<uid_t>(int fd)>& peer_uid)
{
    sockaddr_un address;
    auto length = make_address(socket, address);
    if (!length)
        return Handover::NoListener;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Handover::Failed;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), *length) != 0) {
        ::close(fd);
        return Handover::NoListener;
    }
    // The arguments and the working folder are for this user's own instance only.
    if (peer_uid(fd) != ::getuid()) {
        ::close(fd);
        return Handover::ForeignListener;
    }
    // A running instance of an earlier version reads the members it knows and ignores the rest.
    nlohmann::json document {{"args", start.args}, {"cwd", start.cwd}};
    if (!start.startup_id.empty())
        document["startup_id"] = start.startup_id;
    std::string message = document.dump();
    bool sent = send_all(fd, message);
    ::shutdown(fd, SHUT_WR);
    // Wait for the running instance to take the message, so that it is not lost when we end.
    char ack = 0;
    pollfd waiter {fd, POLLIN, 0};
    sent = sent && ::poll(&waiter, 1, answer_timeout_ms) == 1 && ::read(fd, &ack, 1) == 1;
    ::close(fd);
    return sent ? Handover::Delivered : Handover::Failed;
}

SingleInstancePlugin::SingleInstancePlugin(Callback callback, SingleInstanceOptions options)
    : m_callback(std::move(callback))
    , m_options(std::move(options))
{
    if (!m_options.forwarded)
        m_options.forwarded = [] { std::exit(0); };
    if (!m_options.peer_uid)
        m_options.peer_uid = socket_peer_uid;
    if (!m_options.getenv)
        m_options.getenv = process_environment;
}

SingleInstancePlugin::~SingleInstancePlugin()
{
    if (m_listener.joinable()) {
        uint64_t one = 1;
        (void)!::write(m_stop_fd, &one, sizeof one);
        m_listener.join();
    }
    if (m_listen_fd >= 0) {
        // The socket file goes with the instance, unless a later one has already replaced it.
        struct stat status {};
        if (::lstat(m_options.socket.c_str(), &status) == 0 && status.st_dev == m_socket_device && status.st_ino == m_socket_inode)
            ::unlink(m_options.socket.c_str());
        ::close(m_listen_fd);
    }
    if (m_stop_fd >= 0)
        ::close(m_stop_fd);
    // Last: the lock lets the next instance take over only once this one has let go.
    if (m_lock_fd >= 0)
        ::close(m_lock_fd);
}

Status SingleInstancePlugin::setup(App& app)
{
    if (m_options.socket.empty()) {
        UserFolders folders = app.user_folders();
        m_options.socket = single_instance_socket(app.context().config.identifier, folders.runtime, folders.cache);
    }
    auto without = [](const std::string& why) {
        std::fprintf(stderr, "[Trov] %s; running without the single-instance socket\n", why.c_str());
        return Status {};
    };
    if (m_options.socket.empty())
        return without("No folder for the single-instance socket");
    if (Status folder = make_private_folder(m_options.socket.parent_path()); !folder.ok())
        return without(folder.error().message);

    // The instance that holds the lock is the running one; the kernel lets go of it when that
    // process ends, however it ends.
    std::filesystem::path lock = m_options.socket.parent_path() / "lock";
    m_lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock_fd < 0)
        return without(errno_error("Failed to open " + lock.string(), errno).message);
    for (int attempt = 0; attempt < retries; ++attempt) {
        if (::flock(m_lock_fd, LOCK_EX | LOCK_NB) == 0) {
            if (Status listening = listen_on_socket(); !listening.ok())
                return without(listening.error().message);
            m_stop_fd = ::eventfd(0, EFD_CLOEXEC);
            m_listener = std::thread([this, &app] { listen_loop(app); });
            return {};
        }
        if (errno != EWOULDBLOCK)
            return without(errno_error("Failed to lock " + lock.string(), errno).message);
        // The launcher waits for the running instance's window, which answers in our place.
        SecondStart start {own_arguments(), own_cwd(), m_options.getenv("DESKTOP_STARTUP_ID").value_or("")};
        switch (forward_to_running_instance(m_options.socket, start, m_options.peer_uid)) {
        case Handover::Delivered:
            m_options.forwarded();
            return {};
        case Handover::ForeignListener:
            return without("The single-instance socket " + m_options.socket.string() + " belongs to another user");
        case Handover::NoListener:
        case Handover::Failed:
            // The running instance is starting or ending.
            std::this_thread::sleep_for(retry_interval);
            break;
        }
    }
    return without("Another instance holds the single-instance lock but does not answer");
}

Status SingleInstancePlugin::listen_on_socket()
{
    sockaddr_un address;
    auto length = make_address(m_options.socket, address);
    if (!length)
        return make_error("The single-instance socket's path is too long: " + m_options.socket.string());
    // What is left there is a crashed instance's: with the lock ours, no one else listens.
    ::unlink(m_options.socket.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno_error("Failed to create the single-instance socket", errno);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), *length) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        return errno_error("Failed to listen for later starts", error);
    }
    struct stat status {};
    if (::lstat(m_options.socket.c_str(), &status) == 0) {
        m_socket_device = status.st_dev;
        m_socket_inode = status.st_ino;
    }
    m_listen_fd = fd;
    return {};
}

void SingleInstancePlugin::listen_loop(App& app)
{
    std::vector<Connection> connections;
    auto end_connection = [&](size_t index) {
        ::close(connections[index].fd);
        connections.erase(connections.begin() + std::ptrdiff_t(index));
    };
    while (true) {
        std::vector<pollfd> fds {{m_listen_fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        for (const auto& connection : connections)
            fds.push_back({connection.fd, POLLIN, 0});
        int timeout = -1;
        if (!connections.empty()) {
            auto first = std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
                return a.deadline < b.deadline;
            })->deadline;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(first - SteadyClock::now()).count();
            timeout = int(std::clamp<decltype(left)>(left, 0, answer_timeout_ms));
        }
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;

        // Each later start on its own: one that sends slowly holds up no other.
        for (size_t i = connections.size(); i-- > 0;) {
            if (!fds[i + 2].revents)
                continue;
            Reading reading = read_available(connections[i]);
            if (reading == Reading::More)
                continue;
            if (reading == Reading::Complete) {
                if (auto start = read_start(connections[i].message)) {
                    char ack = 1;
                    (void)!::write(connections[i].fd, &ack, 1);
                    app.main_thread().post([this, &app, start = std::move(*start)] { m_callback(app, start); });
                }
            }
            end_connection(i);
        }
        auto now = SteadyClock::now();
        for (size_t i = connections.size(); i-- > 0;) {
            if (connections[i].deadline <= now)
                end_connection(i);
        }

        if (fds[0].revents) {
            int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            // Only the same user may hand us a start.
            if (m_options.peer_uid(client) != ::getuid()) {
                ::close(client);
                continue;
            }
            if (connections.size() >= max_connections)
                end_connection(0);
            connections.push_back({client, {}, now + m_options.deadline});
        }
    }
    for (const auto& connection : connections)
        ::close(connection.fd);
}

} // namespace trov::shell
