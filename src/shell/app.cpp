/*
 * Implements the shell's application object and its builder. AppBuilder collects handlers, plugins
 * and message channels; build() moves them into a new App, leaving the builder empty. The App
 * opens the platform's main-thread queue when it is constructed. When it is destroyed, it first
 * ends its AppLifetime and then closes that queue. run() sets up the plugins, starts the platform,
 * runs the setup handler and then the event loop. The backend drives the handle_ methods. Plugins
 * see each window and run event before the application's own handler, and losing the last window
 * exits with code 0.
 */
#include "shell/app.h"

#include "shell/builtin_commands.h"

#include <cstdio>

namespace trov::shell {

AppBuilder& AppBuilder::on_web_process_terminated(WebProcessHandler handler)
{
    m_web_process_terminated = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::on_page_load(PageLoadHandler handler)
{
    m_page_load = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler)
{
    m_invoke = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler)
{
    m_setup = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler)
{
    m_window_event = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::message_channel(MessageChannel channel)
{
    m_channels.push_back(std::move(channel));
    return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(Context context, Platform& platform)
{
    if (!context.assets)
        return make_error("the context has no packaged content");
    // A context with no authority gets a fresh Authority, so handle_invoke can always dereference
    // it.
    if (!context.authority)
        context.authority = std::make_shared<Authority>();
    // The constructor is private to App and its friend AppBuilder, which std::make_unique could
    // not reach; hence the plain new.
    return std::unique_ptr<App>(new App(std::move(context), platform, std::move(*this)));
}

App::App(Context context, Platform& platform, AppBuilder&& builder)
    : m_context(std::move(context))
    , m_platform(platform)
    , m_web_process_terminated(std::move(builder.m_web_process_terminated))
    , m_plugins(std::move(builder.m_plugins))
    , m_page_load(std::move(builder.m_page_load))
    , m_invoke(std::move(builder.m_invoke))
    , m_setup(std::move(builder.m_setup))
    , m_window_event(std::move(builder.m_window_event))
    , m_channels(std::move(builder.m_channels))
    , m_lifetime(std::make_shared<AppLifetime>(*this))
{
    main_thread().open();
}

App::~App()
{
    // end() takes the exclusive lock, so it waits for any use() in progress on another thread;
    // after that, use() returns false.
    m_lifetime->end();
    // Nothing queued for the application runs once it is gone, and no event loop will run what
    // other threads still post (see MainThread).
    main_thread().close();
}

int App::run(RunEventHandler handler)
{
    m_run_event = std::move(handler);
    // Prints the message, keeps it for failed_start(), and answers exit code 1.
    auto fail = [this](std::string message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        m_failed_start = std::move(message);
        return 1;
    };
    // Plugins are set up in the order they were added, before the platform starts; the first
    // failure stops the run, and later plugins are never set up.
    for (auto& plugin : m_plugins) {
        if (Status status = plugin->setup(*this); !status.ok())
            return fail("Failed to setup plugin " + std::string(plugin->name()) + ": " + status.error().message);
    }
    if (Status status = m_platform.start(*this); !status.ok())
        return fail("[Trov] Failed to start: " + status.error().message);
    if (m_setup) {
        if (Status status = m_setup(*this); !status.ok())
            return fail("Failed to setup app: " + status.error().message);
    }
    return m_platform.run(*this);
}

Result<std::shared_ptr<Window>> App::create_window(WindowSpec spec)
{
    // Checked before the platform builds anything, so a duplicate label creates no native window.
    if (m_windows.contains(spec.label))
        return make_error("a window with the label `" + spec.label + "` already exists", ErrorKind::AlreadyExists);
    auto window = TROV_TRY(m_platform.create_window(*this, spec));
    // The window is recorded before the plugins hear of it, so get_window finds it from inside
    // window_created.
    m_windows.emplace(spec.label, window);
    for (auto& plugin : m_plugins)
        plugin->window_created(*this, *window);
    return window;
}

std::shared_ptr<Window> App::get_window(std::string_view label) const
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const
{
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [label, window] : m_windows)
        out.push_back(window);
    return out;
}

void App::exit(int code)
{
    // Later calls do nothing, including the exit(0) from handle_window_destroyed when windows are
    // torn down during a quit.
    if (m_exiting)
        return;
    m_exiting = true;
    // A quit never waits for the user: what the windows still ask is answered as dismissed.
    m_platform.dialogs().end_all_dialogs();
    RunEvent event{RunEventKind::Exit, false};
    for (auto& plugin : m_plugins)
        plugin->run_event(*this, event);
    if (m_run_event)
        m_run_event(*this, event);
    m_platform.exit(code);
}

Status App::post_to_main_thread(Task task)
{
    // Always answers success.
    main_thread().run_or_post(std::move(task));
    return {};
}

Result<std::filesystem::path> App::app_data_dir() const
{
    auto folders = user_folders();
    // An empty path means the platform does not know the folder.
    if (folders.data.empty())
        return make_error("unknown path", ErrorKind::NotFound);
    return folders.data / m_context.config.identifier;
}

Result<std::filesystem::path> App::app_config_dir() const
{
    auto folders = user_folders();
    if (folders.config.empty())
        return make_error("unknown path", ErrorKind::NotFound);
    return folders.config / m_context.config.identifier;
}

std::string App::asset_url(std::string_view path) const
{
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(asset_scheme) + "://" + std::string(asset_host) + "/" + std::string(path);
}

void App::handle_page_load(Window& window, const std::string& url, PageLoadEvent event)
{
    if (m_page_load)
        m_page_load(*this, window, url, event);
}

bool App::handle_close_requested(Window& window)
{
    // Whatever the window's page asked, a close request goes on: its dialogs end first, so that
    // none outlives the close, whether the window then closes or only hides.
    m_platform.dialogs().end_dialogs_of(window);
    WindowEvent event{WindowEventKind::CloseRequested, false};
    for (auto& plugin : m_plugins)
        plugin->window_event(*this, window, event);
    if (m_window_event)
        m_window_event(*this, window, event);
    // All handlers share the same event, so prevent_close as left by the last handler decides.
    return !event.prevent_close;
}

void App::handle_window_destroyed(Window& window)
{
    WindowEvent event{WindowEventKind::Destroyed, false};
    for (auto& plugin : m_plugins)
        plugin->window_event(*this, window, event);
    if (m_window_event)
        m_window_event(*this, window, event);
    auto it = m_windows.find(window.label());
    // Erases only when the entry under that label is this very window, so a different window
    // registered under the same label stays.
    if (it != m_windows.end() && it->second.get() == &window)
        m_windows.erase(it);
    // The program ends with code 0 whenever no windows remain after this one, whether or not an
    // entry was erased.
    if (m_windows.empty())
        exit(0);
}

void App::handle_web_process_terminated(Window& window)
{
    if (m_web_process_terminated)
        m_web_process_terminated(*this, window);
}

void App::handle_reopen()
{
    RunEvent event{RunEventKind::Reopen, false};
    for (auto& [label, window] : m_windows) {
        auto visible = window->is_visible();
        // A window whose visibility query fails counts as not visible.
        event.has_visible_windows = event.has_visible_windows || (visible.ok() && *visible);
    }
    for (auto& plugin : m_plugins)
        plugin->run_event(*this, event);
    if (m_run_event)
        m_run_event(*this, event);
}

void App::handle_invoke(Window& window, InvokeRequest request, Responder responder)
{
    const std::string& address = request.document_url;
    bool local = address.starts_with(asset_url(""));
    // Requests from subframes are rejected outright. For the main frame, the authority decides by
    // command, window label and address. Only then are built-in commands tried, and then the
    // application's handler, whose false answer means not found.
    if (!request.main_frame || !m_context.authority->allows(request.command, window.label(), address, local)) {
        responder.reject("Command " + request.command + " not allowed by ACL");
        return;
    }
    if (handle_builtin_command(*this, window, request, responder))
        return;
    if (!m_invoke || !m_invoke(*this, window, request, responder))
        responder.reject("Command " + request.command + " not found");
}

} // namespace trov::shell

namespace trov::shell {

void App::handle_channel_message(const std::string& name, Window& window, PageMessage message, MessageReply reply)
{
    // The first channel whose name matches and that has a message handler takes the message; with
    // no match, nothing here answers it.
    for (auto& channel : m_channels) {
        if (channel.name == name && channel.on_message) {
            channel.on_message(*this, window, std::move(message), std::move(reply));
            return;
        }
    }
}

void App::handle_document_committed(Window& window)
{
    // Every channel with a document-ended handler is told, whatever its name.
    for (auto& channel : m_channels) {
        if (channel.on_document_ended)
            channel.on_document_ended(*this, window);
    }
}

} // namespace trov::shell
