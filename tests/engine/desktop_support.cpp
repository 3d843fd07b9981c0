/*
 * Helpers for engine tests that run the program against a desktop session. ChildProcess spawns a
 * program, can read its standard output line by line, and stops and reaps it on destruction.
 * PrivateBus uses one to run a dbus-daemon with a generated configuration, and MockService uses
 * one to run dbusmock on that bus and then drives it over D-Bus. session_bus() connects once and
 * keeps the connection, so a PrivateBus must set the bus address before the first call for later
 * calls to reach it. run_with_desktop starts the package with desktop services and hands the
 * running application to a test driver.
 */
#include "desktop_support.h"

#include "app/desktop_services.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trov::engine {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Output output)
{
    // The pointers refer to argv's own strings, and posix_spawnp needs the list to end in a null
    // pointer.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    // The pipe is close-on-exec so the child inherits neither end; the duplicate made onto its
    // stdout does not carry that flag. If pipe2 fails, the child keeps the parent's stdout.
    if (output == Output::Read && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        m_output = pipe_fds[0];
    } else if (output == Output::Discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // A pid of -1 marks a failed spawn, so exit_status and the destructor neither wait nor signal.
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the write end so that read returns end-of-file once the child exits.
    if (pipe_fds[1] >= 0)
        ::close(pipe_fds[1]);
}

ChildProcess::~ChildProcess()
{
    if (m_output >= 0)
        ::close(m_output);
    // Nothing to stop if the spawn failed or the child has already been reaped.
    if (m_pid <= 0 || exit_status())
        return;
    ::kill(m_pid, SIGTERM);
    // Up to 250 checks 20 ms apart, about five seconds, before forcing SIGKILL and reaping with a
    // blocking wait.
    for (int i = 0; i < 250 && !exit_status(); ++i)
        ::usleep(20000);
    if (!exit_status()) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

// Whole lines already in the buffer are returned first, so several lines from one read come out
// one per call: a buffer "a\nb" yields "a" and keeps "b". Returns nothing at the deadline, at
// end-of-file or on a read error.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_output < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd waiter{m_output, POLLIN, 0};
        // A poll that times out or is interrupted loops back, and the deadline check then ends the
        // wait.
        if (::poll(&waiter, 1, int(left.count())) <= 0)
            continue;
        char chunk[512];
        ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, size_t(n));
    }
}

// Stores the raw waitpid status the first time the child is found finished and returns it from
// then on; WNOHANG keeps it from blocking, so a running child gives no value.
std::optional<int> ChildProcess::exit_status()
{
    if (m_status || m_pid <= 0)
        return m_status;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status;
}

PrivateBus::PrivateBus()
{
    // No service directories: nothing on this bus starts unless the test starts it.
    // Its configuration and its socket live in the test's own folder, which goes with the test.
    m_config = (test_folder() / "bus.conf").string();
    // The unix:dir listener puts the socket in the test folder, and the policy lets any client own
    // any name, send anywhere and eavesdrop.
    std::ofstream(m_config) << R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << test_folder().string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // --print-address=1 writes the bus address to fd 1, which is the pipe, as the daemon's first
    // line.
    m_daemon.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + m_config, "--nofork", "--print-address=1"}, ChildProcess::Output::Read);
    // With no address within ten seconds the environment is left unchanged.
    if (auto line = m_daemon->read_line(std::chrono::seconds(10)); line && !line->empty()) {
        m_address = *line;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
}

// Shared by the pool and every task it starts; open only ever goes from false to true.
struct BusyThreadPool::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

BusyThreadPool::BusyThreadPool(int tasks)
    : m_gate(std::make_shared<Gate>())
{
    for (int i = 0; i < tasks; ++i) {
        // Each task holds its own shared_ptr to the gate, so the gate stays alive while any worker
        // still waits on it.
        GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
        g_task_set_task_data(task, new std::shared_ptr<Gate>(m_gate), [](gpointer data) { delete static_cast<std::shared_ptr<Gate>*>(data); });
        // The worker blocks until the gate opens, so each task keeps one GLib worker thread busy
        // until release.
        g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
            Gate& gate = **static_cast<std::shared_ptr<Gate>*>(data);
            std::unique_lock lock(gate.mutex);
            gate.opened.wait(lock, [&] { return gate.open; });
            g_task_return_boolean(task, TRUE);
        });
        g_object_unref(task);
    }
}

BusyThreadPool::~BusyThreadPool()
{
    release();
}

void BusyThreadPool::release()
{
    // Setting the flag under the mutex means a worker that has not yet begun waiting still sees
    // it; calling release twice is harmless.
    std::lock_guard lock(m_gate->mutex);
    m_gate->open = true;
    m_gate->opened.notify_all();
}

GDBusConnection* session_bus()
{
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

MockService::MockService(std::vector<std::string> arguments, std::string name)
    : m_name(std::move(name))
    , m_process([&] {
        // The caller's arguments follow the module name, and the child's stdout is discarded.
        std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }(), ChildProcess::Output::Discard)
{
    if (!m_process.started() || !session_bus())
        return;
    // Asks the bus every 25 ms, up to 600 times, whether the name has an owner, and gives up early
    // if the mock process exits; m_ready is set only once the name is owned.
    for (int i = 0; i < 600 && !m_process.exit_status(); ++i) {
        GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", m_name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned) {
            m_ready = true;
            return;
        }
        ::usleep(25000);
    }
}

std::vector<std::pair<std::string, std::string>> MockService::calls(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> out;
    // GetCalls returns each recorded call as a timestamp, method name and argument array.
    GVariant* reply = g_dbus_connection_call_sync(session_bus(), m_name.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", "GetCalls", nullptr,
        G_VARIANT_TYPE("(a(tsav))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 time = 0;
    const char* method = nullptr;
    GVariant* args = nullptr;
    // Each entry becomes the method name and its arguments printed as text; a failed call gives an
    // empty list.
    while (g_variant_iter_loop(iter, "(t&s@av)", &time, &method, &args)) {
        gchar* text = g_variant_print(args, FALSE);
        out.emplace_back(method, text);
        g_free(text);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
}

void MockService::emit(const std::string& path, const std::string& interface, const std::string& signal, const std::string& signature,
    GVariant* arguments)
{
    // EmitSignal takes its arguments as an array of variants, so each child of the tuple is
    // wrapped in one.
    GVariantBuilder wrapped;
    g_variant_builder_init(&wrapped, G_VARIANT_TYPE("av"));
    // Sinking a floating reference lets a caller pass a freshly built tuple straight in.
    g_variant_ref_sink(arguments);
    for (gsize i = 0; i < g_variant_n_children(arguments); ++i)
        g_variant_builder_add(&wrapped, "v", g_variant_get_child_value(arguments, i));
    g_variant_unref(arguments);
    call_mock(path, "EmitSignal", g_variant_new("(sssav)", interface.c_str(), signal.c_str(), signature.c_str(), &wrapped));
}

void MockService::call_mock(const std::string& path, const std::string& method, GVariant* parameters)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session_bus(), m_name.c_str(), path.c_str(), "org.freedesktop.DBus.Mock", method.c_str(),
        parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // A failed mock call is recorded as a non-fatal test failure with the bus's error message.
    if (!reply)
        ADD_FAILURE() << "mock call " << method << " failed: " << (error ? error->message : "");
    else
        g_variant_unref(reply);
    g_clear_error(&error);
}

GVariant* call_and_wait(GDBusConnection* bus, const std::string& destination, const std::string& path, const std::string& interface,
    const std::string& method, GVariant* parameters, std::chrono::milliseconds timeout)
{
    struct Outcome {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } outcome;
    // The callback writes into an Outcome on this stack frame.
    g_dbus_connection_call(
        bus, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        int(timeout.count()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            GError* error = nullptr;
            outcome->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error)
                outcome->error = error->message;
            g_clear_error(&error);
            outcome->done = true;
        },
        &outcome);
    // The wait runs one second past the D-Bus timeout, so the call's own timeout fires first and
    // its error is reported.
    wait_until([&] { return outcome.done; }, timeout + std::chrono::seconds(1));
    if (!outcome.error.empty())
        ADD_FAILURE() << method << ": " << outcome.error;
    // Null on failure; otherwise the caller owns the reply.
    return outcome.reply;
}

ChangedPackage::ChangedPackage(const nlohmann::json& window_changes, const nlohmann::json& root_changes)
    : package(embedded_package())
{
    // An ordered document keeps the configuration's key order in the output.
    auto document = nlohmann::ordered_json::parse(embedded_package().trov_config);
    // Window changes overwrite keys of the first window, root changes overwrite top-level keys:
    // {"width": 800} as a window change sets windows[0].width to 800.
    for (auto& [key, value] : window_changes.items())
        document["windows"][0][key] = value;
    for (auto& [key, value] : root_changes.items())
        document[key] = value;
    trov_config = document.dump(2);
    package.trov_config = trov_config;
}

void ChangedPackage::serve(const std::vector<std::pair<std::string, std::string>>& served)
{
    pages = served;
    // A fresh content set replaces any earlier one, so the package's assets are exactly the pages
    // served here.
    content.emplace(false);
    for (const auto& [path, html] : pages)
        content->add(path, "text/html", html);
    package.assets = content->assets();
}

std::string strict_policy_page(const std::string& title, const std::string& body)
{
    // The policy allows scripts and styles only from the page's own origin, so inline ones are
    // refused.
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; style-src 'self'; script-src 'self'\">\n"
           "<title>"
        + title + "</title></head>\n<body>\n" + body + "\n</body></html>";
}

int run_with_desktop(const Package& package, DesktopDriver driver)
{
    shell::App* app = nullptr;
    RunOptions options = private_instance();
    options.services = desktop_services();
    // Setup hands the application to the notification delegate before any window exists.
    auto install = options.services.install_notification_delegate;
    // The wrapper records the running application before passing it to the original installer, so
    // app is set by the time the driver runs.
    options.services.install_notification_delegate = [&app, install](shell::App& running) {
        app = &running;
        install(running);
    };
    return run_package(
        package,
        [&] {
            FinishOnExit finish;
            // The driver runs only after the page named "trov" is found; the assertions end the
            // lambda early otherwise.
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            ASSERT_TRUE(app);
            driver(*app, main);
        },
        std::move(options));
}

int run_with_desktop(DesktopDriver driver)
{
    return run_with_desktop(embedded_package(), std::move(driver));
}

} // namespace trov::engine
