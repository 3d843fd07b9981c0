#pragma once

// One running instance per user: the first start listens on an abstract local socket named
// after the application; a later start hands its arguments and working folder to it and ends.

#include "shell/app.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace trov::shell {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstancePlugin final : public Plugin {
public:
    using Callback = std::function<void(App&, const SecondStart&)>;
    // Called in a later start once the running instance has its message.
    using Forwarded = std::function<void()>;

    explicit SingleInstancePlugin(Callback callback, Forwarded forwarded = nullptr, std::string socket_name = {});
    ~SingleInstancePlugin() override;

    std::string_view name() const override { return "single-instance"; }
    Status setup(App&) override;

    // The abstract socket name for an application identifier and the current user.
    static std::string socket_name_for(std::string_view identifier);

private:
    void listen_loop(App&);

    Callback m_callback;
    Forwarded m_forwarded;
    std::string m_socket_name;
    int m_listen_fd = -1;
    int m_stop_fd = -1;
    std::thread m_listener;
};

// Sends the arguments of this start to a running instance; false when none listens.
bool forward_to_running_instance(const std::string& socket_name, const SecondStart&);

} // namespace trov::shell
