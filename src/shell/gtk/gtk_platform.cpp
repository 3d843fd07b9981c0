#include "shell/gtk/gtk_platform.h"

#include "shell/gtk/gtk_application.h"
#include "shell/gtk/gtk_context_services.h"
#include "shell/gtk/gtk_desktop.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_keyring.h"
#include "shell/gtk/gtk_extensions.h"
#include "shell/gtk/gtk_failed_start.h"
#include "shell/gtk/gtk_main_loop.h"
#include "shell/gtk/gtk_quit_signals.h"
#include "shell/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace trov::shell::gtk {

struct GtkPlatform::Impl {
    // Shared with whatever outlives the platform: a worker may still post to it.
    std::shared_ptr<GlibMainThread> main_thread = GlibMainThread::create();
    GlibClock clock{main_thread};
    GtkDesktop desktop{*main_thread};
    GtkDialogs dialogs{*main_thread};
    GtkKeyring keyring;
    std::unique_ptr<GtkAppRegistration> application;
    std::unique_ptr<QuitSignals> quit_signals;
    // The title of the windows that speak for the program as a whole.
    std::string product_name;
    WebKitWebContext* context = nullptr;
    WebKitWebContext* ephemeral_context = nullptr;
    // Made on first use: a program without extensions never builds it.
    std::unique_ptr<GtkExtensionPlatform> extensions;
    App* app = nullptr;
    std::string proxy;
    // The window data folder of the windows, where the web view keeps its data.
    std::filesystem::path data_folder;
    bool initialized = false;
    bool running = false;
    bool exit_requested = false;
    int exit_code = 0;

    Status ensure_gtk(App& app)
    {
        if (initialized)
            return {};
        // Desktops match windows to the installed desktop entry, and so to the launcher badge
        // and the notifications, by the windows' class: the identifier names all of them.
        const std::string& identifier = app.context().config.identifier;
        product_name = app.context().config.product_name.value_or(identifier);
        if (const char* name = g_get_prgname(); !name || identifier != name)
            g_set_prgname(identifier.c_str());
        std::string own_launch = take_own_startup_id();
        if (!gtk_init_check(nullptr, nullptr))
            return make_error("cannot open the display");
        keep_own_startup_id(own_launch);
        // GTK's own would be the name with a capital first letter.
        gdk_set_program_class(identifier.c_str());
        initialized = true;
        this->app = &app;
        application = std::make_unique<GtkAppRegistration>(identifier);
        desktop.attach(application.get(), app);
        // From here on a signal to end waits for the main loop, which quits as the menu's Quit.
        quit_signals = std::make_unique<QuitSignals>([&app] { app.exit(0); });
        return {};
    }

    WebKitWebContext* make_context(App& app, bool ephemeral, const std::string& proxy, const std::filesystem::path& data_folder)
    {
        WebKitWebContext* made;
        WebKitWebsiteDataManager* manager;
        if (ephemeral) {
            made = webkit_web_context_new_ephemeral();
            manager = webkit_web_context_get_website_data_manager(made);
        } else {
            std::filesystem::path folder = data_folder;
            if (folder.empty())
                folder = app.app_data_dir().value_or(std::filesystem::path(g_get_user_data_dir()) / "trov");
            std::string data = folder / "webview";
            std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / app.context().config.identifier / "webview").string();
            manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
            made = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
            keep_cookies_in(made, data + "/cookies.sqlite");
        }
        // Sign-in credentials live in memory for the session only: the network layer neither
        // writes them to the keyring nor looks there for old ones (which could ask the user to
        // unlock it).
        webkit_website_data_manager_set_persistent_credential_storage_enabled(manager, FALSE);
        if (!proxy.empty()) {
            WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
            webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
            webkit_network_proxy_settings_free(settings);
        }
        serve_packaged_content(made, app);
        route_downloads(made, app);
        return made;
    }

    WebKitWebContext* context_for(App& app, bool incognito)
    {
        WebKitWebContext*& made = incognito ? ephemeral_context : context;
        if (!made)
            made = make_context(app, incognito, proxy, data_folder);
        return made;
    }
};

GtkPlatform::GtkPlatform()
    : m_impl(std::make_unique<Impl>())
{
}

GtkPlatform::~GtkPlatform()
{
    m_impl->quit_signals.reset();
    g_clear_object(&m_impl->context);
    g_clear_object(&m_impl->ephemeral_context);
    m_impl->application.reset();
}

Clock& GtkPlatform::clock()
{
    return m_impl->clock;
}

MainThread& GtkPlatform::main_thread()
{
    return *m_impl->main_thread;
}

Desktop& GtkPlatform::desktop()
{
    return m_impl->desktop;
}

Dialogs& GtkPlatform::dialogs()
{
    return m_impl->dialogs;
}

Keyring* GtkPlatform::keyring()
{
    return &m_impl->keyring;
}

Status GtkPlatform::start(App& app)
{
    return m_impl->ensure_gtk(app);
}

UserFolders GtkPlatform::user_folders() const
{
    UserFolders folders;
    folders.data = g_get_user_data_dir();
    folders.config = g_get_user_config_dir();
    folders.cache = g_get_user_cache_dir();
    auto special = [](GUserDirectory which) -> std::optional<std::filesystem::path> {
        const char* folder = g_get_user_special_dir(which);
        return folder ? std::optional<std::filesystem::path>(folder) : std::nullopt;
    };
    folders.downloads = special(G_USER_DIRECTORY_DOWNLOAD);
    folders.desktop = special(G_USER_DIRECTORY_DESKTOP);
    folders.documents = special(G_USER_DIRECTORY_DOCUMENTS);
    folders.pictures = special(G_USER_DIRECTORY_PICTURES);
    folders.videos = special(G_USER_DIRECTORY_VIDEOS);
    folders.music = special(G_USER_DIRECTORY_MUSIC);
    folders.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
    folders.templates = special(G_USER_DIRECTORY_TEMPLATES);
    // GLib falls back to the cache folder when the session names no runtime folder.
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folders.runtime = runtime;
    if (const char* home = g_get_home_dir())
        folders.home = home;
    if (!folders.downloads && folders.home)
        folders.downloads = *folders.home / "Downloads";
    return folders;
}

std::optional<Monitor> GtkPlatform::primary_monitor() const
{
    if (!m_impl->initialized)
        return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{{double(area.width) * scale, double(area.height) * scale}, double(scale)};
}

Result<std::shared_ptr<Window>> GtkPlatform::create_window(App& app, const WindowSpec& spec)
{
    if (!m_impl->initialized)
        return make_error("the desktop is not started");
    WebKitWebView* related = nullptr;
    if (spec.opener) {
        auto* opener = dynamic_cast<GtkShellWindow*>(spec.opener.get());
        if (!opener || !opener->webview())
            return make_error("the window that asked for the popup is gone", ErrorKind::NotFound);
        related = opener->webview();
    }
    m_impl->proxy = spec.proxy_url;
    if (!spec.data_folder.empty())
        m_impl->data_folder = spec.data_folder;
    // Web views of the extension host's controller share its session, whatever their own flag.
    auto* extensions = GtkExtensionController::from(spec.extension_controller);
    bool incognito = extensions ? extensions->is_incognito() : spec.incognito;
    WebKitWebContext* context = related ? nullptr : extensions ? extensions->context() : m_impl->context_for(app, incognito);
    auto window = TROV_TRY(GtkShellWindow::create(app, m_impl->application.get(), spec, context, related));
    return std::shared_ptr<Window>(std::move(window));
}

int GtkPlatform::run(App&)
{
    if (m_impl->exit_requested)
        return m_impl->exit_code;
    m_impl->running = true;
    gtk_main();
    m_impl->running = false;
    // Nothing answers a signal on the main loop any more: it ends the program by itself.
    m_impl->quit_signals.reset();
    return m_impl->exit_code;
}

bool GtkPlatform::restart_requested() const
{
    return m_impl->desktop.restart_requested();
}

ExtensionPlatform* GtkPlatform::extensions()
{
    if (!m_impl->extensions) {
        m_impl->extensions = std::make_unique<GtkExtensionPlatform>(
            [impl = m_impl.get()](bool incognito) -> WebKitWebContext* { return impl->app ? impl->context_for(*impl->app, incognito) : nullptr; },
            [impl = m_impl.get()] {
                // Compiled filters are no browsing data: incognito windows share the folder.
                std::string identifier = impl->app ? impl->app->context().config.identifier : "trov";
                return (std::filesystem::path(g_get_user_cache_dir()) / identifier / "content-filters").string();
            });
    }
    return m_impl->extensions.get();
}

void GtkPlatform::show_failed_start(const std::string& message)
{
    // The application is gone: a signal now ends the program by itself.
    m_impl->quit_signals.reset();
    m_impl->app = nullptr;
    // Without a display (started from a terminal without one, or as a service) standard error
    // is all there is.
    if (!m_impl->initialized && !gtk_init_check(nullptr, nullptr))
        return;
    show_failed_start_dialog(m_impl->product_name, message);
}

void GtkPlatform::exit(int code)
{
    m_impl->exit_code = code;
    m_impl->exit_requested = true;
    if (m_impl->running)
        gtk_main_quit();
}

} // namespace trov::shell::gtk
