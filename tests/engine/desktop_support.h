#pragma once

// What the desktop engine tests start around the program: a private session bus, mock services
// on it, processes of the test's own that end with the test, and the program itself with its
// desktop services.

#include "app/package.h"
#include "shell/gtk/gtk_window.h"
#include "support/packed_content.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace trov::engine {

// A child process; ended by its id when the object goes.
class ChildProcess {
public:
    enum class Output { Inherit, Read, Discard };
    // `output`: where the child's standard output goes; Read keeps it for read_line.
    ChildProcess(const std::vector<std::string>& argv, Output output = Output::Inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    // One line of the child's output, waiting at most `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // The exit status once the child has ended, without waiting.
    std::optional<int> exit_status();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::optional<int> m_status;
    std::string m_buffer;
};

// A session bus of the test's own, with no activatable services. Its address replaces
// DBUS_SESSION_BUS_ADDRESS of this process; create it before anything connects to the bus.
class PrivateBus {
public:
    PrivateBus();
    bool ok() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }

private:
    std::string m_config;
    std::optional<ChildProcess> m_daemon;
    std::string m_address;
};

// A python-dbusmock service on the private bus.
class MockService {
public:
    // `arguments` follow "python3 -m dbusmock"; `name` is the bus name it takes.
    MockService(std::vector<std::string> arguments, std::string name);
    bool ok() const { return m_ready; }
    // The calls the mock received: the method's name and its arguments as GVariant text.
    std::vector<std::pair<std::string, std::string>> calls(const std::string& path);
    void emit(const std::string& path, const std::string& interface, const std::string& signal, const std::string& signature,
        GVariant* arguments);
    void call_mock(const std::string& path, const std::string& method, GVariant* parameters);

private:
    std::string m_name;
    ChildProcess m_process;
    bool m_ready = false;
};

// Keeps every thread of GLib's shared pool of worker threads busy until released, as many slow
// file or network operations in flight would: while it is full, GLib adds one thread about every
// tenth of a second, so work handed to the pool waits its turn.
class BusyThreadPool {
public:
    // `tasks`: more than GLib's pool holds at first (ten threads).
    explicit BusyThreadPool(int tasks);
    ~BusyThreadPool();
    BusyThreadPool(const BusyThreadPool&) = delete;
    BusyThreadPool& operator=(const BusyThreadPool&) = delete;
    void release();

    struct Gate;

private:
    std::shared_ptr<Gate> m_gate;
};

// The session bus connection this process uses.
GDBusConnection* session_bus();

// Calls a method and runs the main loop until the answer is in (calls into this very process
// need the loop). Answers the reply or none.
GVariant* call_and_wait(GDBusConnection*, const std::string& destination, const std::string& path, const std::string& interface,
    const std::string& method, GVariant* parameters, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The packaged fixture with members of its first window changed.
struct ChangedPackage {
    explicit ChangedPackage(const nlohmann::json& window_changes, const nlohmann::json& root_changes = nlohmann::json::object());
    ChangedPackage(const ChangedPackage&) = delete;
    ChangedPackage& operator=(const ChangedPackage&) = delete;
    // Serves these HTML pages, by path, in place of the fixture's content; the main window opens
    // "index.html".
    void serve(const std::vector<std::pair<std::string, std::string>>& pages);

    std::string trov_config;
    Package package;
    // The content holds views of the page paths.
    std::vector<std::pair<std::string, std::string>> pages;
    std::optional<testing::PackedContent> content;
};

// A page whose content security policy refuses inline styles and every script but the page's
// own files, for ChangedPackage::serve.
std::string strict_policy_page(const std::string& title, const std::string& body);

using MainWindow = std::shared_ptr<shell::gtk::GtkShellWindow>;
using DesktopDriver = std::function<void(shell::App&, const MainWindow& main)>;

// Runs the program of the package (the fixture's when none is given) with the desktop services
// of the real program. `driver` runs once the main window "trov" shows its page; the program
// ends after it. Answers the program's exit status.
int run_with_desktop(const Package&, DesktopDriver driver);
int run_with_desktop(DesktopDriver driver);

} // namespace trov::engine
