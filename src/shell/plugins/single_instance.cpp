#include "shell/plugins/single_instance.h"

#include "base/files.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace trov::shell {

namespace {

constexpr size_t max_message = 1 << 20;

socklen_t make_address(const std::string& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: nothing on disk, gone with the process.
    size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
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

bool read_all(int fd, std::string& out)
{
    char buffer[4096];
    while (out.size() < max_message) {
        pollfd waiter{fd, POLLIN, 0};
        if (::poll(&waiter, 1, 2000) <= 0)
            return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, size_t(n));
    }
    return false;
}

} // namespace

std::string SingleInstancePlugin::socket_name_for(std::string_view identifier)
{
    return "trov-single-instance/" + std::string(identifier) + "/" + std::to_string(::getuid());
}

SingleInstancePlugin::SingleInstancePlugin(Callback callback, Forwarded forwarded, std::string socket_name)
    : m_callback(std::move(callback))
    , m_forwarded(std::move(forwarded))
    , m_socket_name(std::move(socket_name))
{
    if (!m_forwarded)
        m_forwarded = [] { std::exit(0); };
}

SingleInstancePlugin::~SingleInstancePlugin()
{
    if (m_listener.joinable()) {
        uint64_t one = 1;
        (void)!::write(m_stop_fd, &one, sizeof one);
        m_listener.join();
    }
    if (m_listen_fd >= 0)
        ::close(m_listen_fd);
    if (m_stop_fd >= 0)
        ::close(m_stop_fd);
}

bool forward_to_running_instance(const std::string& socket_name, const SecondStart& start)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    socklen_t length = make_address(socket_name, address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    std::string message = nlohmann::json{{"args", start.args}, {"cwd", start.cwd}}.dump();
    bool sent = true;
    std::string_view rest = message;
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sent = false;
            break;
        }
        rest.remove_prefix(size_t(n));
    }
    ::shutdown(fd, SHUT_WR);
    // Wait for the running instance to take the message, so that it is not lost when we end.
    char ack;
    sent = sent && ::read(fd, &ack, 1) == 1;
    ::close(fd);
    return sent;
}

Status SingleInstancePlugin::setup(App& app)
{
    if (m_socket_name.empty())
        m_socket_name = socket_name_for(app.context().config.identifier);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno_error("Failed to create the single-instance socket", errno);
        sockaddr_un address;
        socklen_t length = make_address(m_socket_name, address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0) {
            m_listen_fd = fd;
            break;
        }
        int error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            return errno_error("Failed to listen for later starts", error);
        if (forward_to_running_instance(m_socket_name, {own_arguments(), own_cwd()})) {
            m_forwarded();
            return {};
        }
        // The other instance is ending; try once more to take its place.
        ::usleep(100 * 1000);
    }
    if (m_listen_fd < 0) {
        std::fprintf(stderr, "[Trov] Another instance holds the single-instance socket; running without it\n");
        return {};
    }
    m_stop_fd = ::eventfd(0, EFD_CLOEXEC);
    m_listener = std::thread([this, &app] { listen_loop(app); });
    return {};
}

void SingleInstancePlugin::listen_loop(App& app)
{
    while (true) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only the same user may hand us a start.
        ucred credentials {};
        socklen_t size = sizeof credentials;
        bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
        std::string message;
        if (same_user && read_all(client, message)) {
            nlohmann::json document = nlohmann::json::parse(message, nullptr, false);
            SecondStart start;
            if (document.is_object()) {
                if (auto args = document.find("args"); args != document.end() && args->is_array()) {
                    for (auto& arg : *args) {
                        if (arg.is_string())
                            start.args.push_back(arg.get<std::string>());
                    }
                }
                if (auto cwd = document.find("cwd"); cwd != document.end() && cwd->is_string())
                    start.cwd = cwd->get<std::string>();
                char ack = 1;
                (void)!::write(client, &ack, 1);
                app.main_thread().post([this, &app, start = std::move(start)] { m_callback(app, start); });
            }
        }
        ::close(client);
    }
}

} // namespace trov::shell
