#pragma once

// The application handle of the window shell: windows by label, managed state, plugins, the
// event loop and the main-thread hop. The platform backend does the native work; everything
// here is shared by every backend.

#include "base/result.h"
#include "shell/clock.h"
#include "shell/context.h"
#include "shell/desktop.h"
#include "shell/dialog.h"
#include "shell/extensions.h"
#include "shell/invoke.h"
#include "shell/keyring.h"
#include "shell/message_channel.h"
#include "shell/window.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace trov::shell {

class App;

// Lets threads other than the main one reach the application only while it exists: the
// application's end waits for a `use` in progress and makes later ones do nothing.
class AppLifetime {
public:
    explicit AppLifetime(App& app)
        : m_app(&app)
    {
    }
    template<typename F>
    bool use(F&& work)
    {
        std::shared_lock lock(m_mutex);
        if (!m_app)
            return false;
        work(*m_app);
        return true;
    }
    void end()
    {
        std::unique_lock lock(m_mutex);
        m_app = nullptr;
    }

private:
    std::shared_mutex m_mutex;
    App* m_app;
};

enum class RunEventKind { Exit, Reopen };

struct RunEvent {
    RunEventKind kind = RunEventKind::Exit;
    bool has_visible_windows = false;
};

enum class WindowEventKind { CloseRequested, Destroyed };

// Regular applications show in the task bar; accessory ones only through their tray icon.
enum class ActivationPolicy { Regular, Accessory };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::CloseRequested;
    // A close-request handler sets this to keep the window open.
    bool prevent_close = false;
};

// The user's folders, as the desktop names them.
struct UserFolders {
    std::filesystem::path data;
    std::filesystem::path config;
    std::filesystem::path cache;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> runtime;
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> pictures;
    std::optional<std::filesystem::path> videos;
    std::optional<std::filesystem::path> music;
    std::optional<std::filesystem::path> public_share;
    std::optional<std::filesystem::path> templates;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Status setup(App&) { return {}; }
    virtual void window_created(App&, Window&) { }
    virtual void window_event(App&, Window&, WindowEvent&) { }
    virtual void run_event(App&, const RunEvent&) { }
};

// What the backend provides. Implemented over GTK and WebKitGTK, and in memory for tests.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Clock& clock() = 0;
    virtual MainThread& main_thread() = 0;
    virtual Desktop& desktop() = 0;
    virtual Dialogs& dialogs() = 0;
    // Brings the toolkit up, once, before setup runs.
    virtual Status start(App&) = 0;
    virtual UserFolders user_folders() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    // The user's login keyring; none where the platform has no way to reach one.
    virtual Keyring* keyring() { return nullptr; }
    // `spec.url` is absolute here.
    virtual Result<std::shared_ptr<Window>> create_window(App&, const WindowSpec& spec) = 0;
    // Runs the event loop until exit is asked for; answers the exit code.
    virtual int run(App&) = 0;
    virtual void exit(int code) = 0;
    // Tells the user that the program could not start, where the platform has a way to (a
    // message on screen), and returns once they have read it. Called when no application runs
    // any more; the message went to standard error already.
    virtual void show_failed_start(const std::string& message) { (void)message; }
    // The platform's extension layer, or none where extensions cannot run.
    virtual ExtensionPlatform* extensions() { return nullptr; }
};

using PageLoadHandler = std::function<void(App&, Window&, const std::string& url, PageLoadEvent)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
using SetupHandler = std::function<Status(App&)>;
using WebProcessHandler = std::function<void(App&, Window&)>;

class AppBuilder {
public:
    AppBuilder& on_web_process_terminated(WebProcessHandler);
    AppBuilder& plugin(std::unique_ptr<Plugin>);
    AppBuilder& on_page_load(PageLoadHandler);
    AppBuilder& invoke_handler(InvokeHandler);
    AppBuilder& setup(SetupHandler);
    AppBuilder& on_window_event(WindowEventHandler);
    AppBuilder& message_channel(MessageChannel);

    Result<std::unique_ptr<App>> build(Context, Platform&);

private:
    friend class App;
    WebProcessHandler m_web_process_terminated;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    PageLoadHandler m_page_load;
    InvokeHandler m_invoke;
    SetupHandler m_setup;
    WindowEventHandler m_window_event;
    std::vector<MessageChannel> m_channels;
};

class App {
public:
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    const Context& context() const { return m_context; }
    Platform& platform() { return m_platform; }
    Clock& clock() { return m_platform.clock(); }
    MainThread& main_thread() { return m_platform.main_thread(); }
    Desktop& desktop() { return m_platform.desktop(); }
    Dialogs& dialogs() { return m_platform.dialogs(); }

    // Runs setup, then the event loop; answers the exit code. Setup errors end the program.
    int run(RunEventHandler);
    // Why the program could not start, once run has answered for such a failure.
    const std::optional<std::string>& failed_start() const { return m_failed_start; }

    // Builds a window and its web view. A label may be used by one window at a time.
    Result<std::shared_ptr<Window>> create_window(WindowSpec spec);
    std::shared_ptr<Window> get_window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    void exit(int code);

    void set_activation_policy(ActivationPolicy policy) { m_activation_policy = policy; }
    ActivationPolicy activation_policy() const { return m_activation_policy; }

    std::shared_ptr<AppLifetime> lifetime() const { return m_lifetime; }

    // The shell's hop to the main thread: runs at once on it, otherwise queued.
    Status post_to_main_thread(Task task);

    // Folders: the user's data and config folders, and the application's own beneath them.
    UserFolders user_folders() const { return m_platform.user_folders(); }
    Result<std::filesystem::path> app_data_dir() const;
    Result<std::filesystem::path> app_config_dir() const;

    // The address under which a path of the packaged content is served.
    std::string asset_url(std::string_view path) const;
    static constexpr std::string_view asset_scheme = "trov";
    static constexpr std::string_view asset_host = "localhost";

    template<typename T>
    void manage(std::shared_ptr<T> state)
    {
        std::lock_guard lock(m_state_mutex);
        m_state.emplace(std::type_index(typeid(T)), std::move(state));
    }
    template<typename T>
    std::shared_ptr<T> state() const
    {
        std::lock_guard lock(m_state_mutex);
        auto it = m_state.find(std::type_index(typeid(T)));
        return it == m_state.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    // The state of this type, made with its default constructor on first use.
    template<typename T>
    std::shared_ptr<T> state_or_create()
    {
        std::lock_guard lock(m_state_mutex);
        auto& slot = m_state[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

    template<typename T>
    T* plugin() const
    {
        for (auto& plugin : m_plugins) {
            if (auto* found = dynamic_cast<T*>(plugin.get()))
                return found;
        }
        return nullptr;
    }

    // Called by the backend, on the main thread.
    void handle_page_load(Window&, const std::string& url, PageLoadEvent);
    // Answers whether the window may close.
    bool handle_close_requested(Window&);
    void handle_window_destroyed(Window&);
    void handle_web_process_terminated(Window&);
    void handle_reopen();
    void handle_invoke(Window&, InvokeRequest, Responder);
    // The message channels the backend installs in every web view.
    const std::vector<MessageChannel>& message_channels() const { return m_channels; }
    void handle_channel_message(const std::string& channel, Window&, PageMessage, MessageReply);
    // The web view's top frame shows a new document.
    void handle_document_committed(Window&);

private:
    friend class AppBuilder;
    App(Context, Platform&, AppBuilder&&);

    Context m_context;
    Platform& m_platform;
    WebProcessHandler m_web_process_terminated;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    PageLoadHandler m_page_load;
    InvokeHandler m_invoke;
    SetupHandler m_setup;
    WindowEventHandler m_window_event;
    std::vector<MessageChannel> m_channels;
    RunEventHandler m_run_event;

    std::map<std::string, std::shared_ptr<Window>, std::less<>> m_windows;
    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_state;
    bool m_exiting = false;
    std::optional<std::string> m_failed_start;
    std::shared_ptr<AppLifetime> m_lifetime;
    ActivationPolicy m_activation_policy = ActivationPolicy::Regular;
};

} // namespace trov::shell
