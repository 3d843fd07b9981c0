#pragma once

// One running instance per user: the first start holds the lock of a folder that only the user
// can enter and listens on a socket there; a later start hands its arguments and working folder
// to it and ends.

#include "base/environment.h"
#include "shell/app.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace trov::shell {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
    // The launcher's startup id of the later start, which the running instance answers in its
    // place (see shell/launch.h); empty when it had none.
    std::string startup_id;
};

// The user at the other end of a connected local socket, as the kernel knows it.
std::optional<uid_t> socket_peer_uid(int fd);

struct SingleInstanceOptions {
    // The socket file; its folder is made one that only the user can enter. Empty: the
    // application's place for this user (see `single_instance_socket`).
    std::filesystem::path socket;
    // The time a later start has to hand over its message, from connecting to the end.
    std::chrono::milliseconds deadline = std::chrono::seconds(2);
    // Who is at the other end of a connection; tests stand in for other users here.
    std::function<std::optional<uid_t>(int fd)> peer_uid = socket_peer_uid;
    // The environment of this start, where a later start finds its startup id; none: the
    // process's own.
    GetEnv getenv;
    // What a later start does once the running instance has its message: by default it ends.
    std::function<void()> forwarded;
};

class SingleInstancePlugin final : public Plugin {
public:
    using Callback = std::function<void(App&, const SecondStart&)>;

    explicit SingleInstancePlugin(Callback callback, SingleInstanceOptions options = {});
    ~SingleInstancePlugin() override;

    std::string_view name() const override { return "single-instance"; }
    Status setup(App&) override;

    // Whether this instance listens for later starts.
    bool listening() const { return m_listen_fd >= 0; }

private:
    Status listen_on_socket();
    void listen_loop(App&);

    Callback m_callback;
    SingleInstanceOptions m_options;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    int m_stop_fd = -1;
    // The socket file this instance made, removed when it ends unless another took its place.
    dev_t m_socket_device = 0;
    ino_t m_socket_inode = 0;
    std::thread m_listener;
};

enum class Handover {
    // The running instance took the start.
    Delivered,
    // No one listens: no instance runs, or one is starting or ending.
    NoListener,
    // The listener is another user's; it was told nothing.
    ForeignListener,
    // The listener did not take the message.
    Failed,
};

// Sends the arguments of this start to the instance listening on `socket`, if it is this
// user's.
Handover forward_to_running_instance(const std::filesystem::path& socket, const SecondStart&,
    const std::function<std::optional<uid_t>(int fd)>& peer_uid = socket_peer_uid);

} // namespace trov::shell
