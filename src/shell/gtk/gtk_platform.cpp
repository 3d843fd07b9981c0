#include "shell/gtk/gtk_platform.h"

#include "shell/gtk/gtk_desktop.h"
#include "shell/gtk/gtk_main_loop.h"
#include "shell/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>

namespace trov::shell::gtk {

namespace {

// The packaged file that a request of the shell's scheme asks for.
Result<Asset> asset_for(App& app, const char* uri)
{
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
    if (!parsed)
        return make_error("not an address", ErrorKind::NotFound);
    const char* host = g_uri_get_host(parsed);
    std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
    bool local = host && std::string_view(host) == App::asset_host;
    g_uri_unref(parsed);
    if (!local)
        return make_error("not the packaged content", ErrorKind::NotFound);
    return app.context().assets->load(path);
}

// Serves the packaged content under the shell's scheme, with the configured security headers.
void serve_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<App*>(data);
    auto asset = asset_for(app, webkit_uri_scheme_request_get_uri(request));
    auto* body = new std::string(asset.ok() ? std::move(asset->bytes) : std::string("Not Found"));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, asset.ok() ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.ok() ? asset->mime.c_str() : "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const auto& config = app.context().config;
    if (config.csp)
        soup_message_headers_append(headers, "Content-Security-Policy", config.csp->c_str());
    for (const auto& [name, value] : config.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string file_path_of(const char* uri)
{
    if (!uri)
        return {};
    char* path = g_filename_from_uri(uri, nullptr, nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

// Routes the engine's own downloads to the handler of the window that started them.
struct DownloadRoute {
    std::weak_ptr<GtkShellWindow> window;
    DownloadEvent event;
    bool failed = false;
};

std::atomic<uint64_t> next_download_id{1};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data)
{
    auto* route = static_cast<DownloadRoute*>(data);
    auto window = route->window.lock();
    if (!window || !window->spec().on_download)
        return FALSE;
    route->event.kind = DownloadEvent::Kind::Requested;
    route->event.destination = suggested ? suggested : "";
    if (!window->spec().on_download(*window, route->event)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    char* uri = g_filename_to_uri(route->event.destination.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data)
{
    static_cast<DownloadRoute*>(data)->failed = true;
}

void on_download_finished(WebKitDownload* download, gpointer data)
{
    auto* route = static_cast<DownloadRoute*>(data);
    auto window = route->window.lock();
    if (!window || !window->spec().on_download)
        return;
    route->event.kind = DownloadEvent::Kind::Finished;
    route->event.success = !route->failed;
    route->event.destination = file_path_of(webkit_download_get_destination(download));
    window->spec().on_download(*window, route->event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    WebKitWebView* webview = webkit_download_get_web_view(download);
    auto window = webview ? GtkShellWindow::from_webview(webview) : nullptr;
    if (!window || !window->spec().on_download)
        return;
    auto* route = new DownloadRoute{window, {}, false};
    route->event.id = next_download_id++;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    route->event.url = uri ? uri : "";
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), route);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), route);
    g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), route,
        [](gpointer data, GClosure*) { delete static_cast<DownloadRoute*>(data); }, GConnectFlags(0));
}

} // namespace

struct GtkPlatform::Impl {
    GlibClock clock;
    GlibMainThread main_thread;
    GtkDesktop desktop{main_thread};
    GtkApplication* application = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebContext* ephemeral_context = nullptr;
    bool initialized = false;
    bool running = false;
    bool exit_requested = false;
    int exit_code = 0;

    Status ensure_gtk(App& app)
    {
        if (initialized)
            return {};
        if (!gtk_init_check(nullptr, nullptr))
            return make_error("cannot open the display");
        initialized = true;
        const std::string& identifier = app.context().config.identifier;
        if (g_application_id_is_valid(identifier.c_str())) {
            application = gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
            GError* error = nullptr;
            if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
                std::fprintf(stderr, "[Trov] Failed to register the application: %s\n", error ? error->message : "");
                g_clear_error(&error);
                g_clear_object(&application);
            }
        }
        desktop.attach(application, app);
        return {};
    }

    WebKitWebContext* make_context(App& app, bool ephemeral, const std::string& proxy)
    {
        WebKitWebContext* made;
        WebKitWebsiteDataManager* manager;
        if (ephemeral) {
            made = webkit_web_context_new_ephemeral();
            manager = webkit_web_context_get_website_data_manager(made);
        } else {
            std::string data = app.app_data_dir().value_or(std::filesystem::path(g_get_user_data_dir()) / "trov") / "webview";
            std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / app.context().config.identifier / "webview").string();
            manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
            made = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
            std::string cookies = data + "/cookies.sqlite";
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
                WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
        if (!proxy.empty()) {
            WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
            webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
            webkit_network_proxy_settings_free(settings);
        }
        std::string scheme(App::asset_scheme);
        webkit_web_context_register_uri_scheme(made, scheme.c_str(), serve_asset, &app, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(made);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        g_signal_connect(made, "download-started", G_CALLBACK(on_download_started), nullptr);
        return made;
    }
};

GtkPlatform::GtkPlatform()
    : m_impl(std::make_unique<Impl>())
{
}

GtkPlatform::~GtkPlatform()
{
    g_clear_object(&m_impl->context);
    g_clear_object(&m_impl->ephemeral_context);
    g_clear_object(&m_impl->application);
}

Clock& GtkPlatform::clock()
{
    return m_impl->clock;
}

MainThread& GtkPlatform::main_thread()
{
    return m_impl->main_thread;
}

Desktop& GtkPlatform::desktop()
{
    return m_impl->desktop;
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
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        folders.downloads = downloads;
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
    TROV_TRY_STATUS(m_impl->ensure_gtk(app));
    WebKitWebView* related = nullptr;
    if (spec.opener) {
        auto* opener = dynamic_cast<GtkShellWindow*>(spec.opener.get());
        if (!opener || !opener->webview())
            return make_error("the window that asked for the popup is gone", ErrorKind::NotFound);
        related = opener->webview();
    }
    WebKitWebContext*& context = spec.incognito ? m_impl->ephemeral_context : m_impl->context;
    if (!context && !related)
        context = m_impl->make_context(app, spec.incognito, spec.proxy_url);
    auto window = TROV_TRY(GtkShellWindow::create(app, m_impl->application, spec, context, related));
    return std::shared_ptr<Window>(std::move(window));
}

int GtkPlatform::run(App& app)
{
    if (Status status = m_impl->ensure_gtk(app); !status.ok()) {
        std::fprintf(stderr, "[Trov] %s\n", status.error().message.c_str());
        return 1;
    }
    if (m_impl->exit_requested)
        return m_impl->exit_code;
    m_impl->running = true;
    gtk_main();
    m_impl->running = false;
    return m_impl->exit_code;
}

void GtkPlatform::exit(int code)
{
    m_impl->exit_code = code;
    m_impl->exit_requested = true;
    if (m_impl->running)
        gtk_main_quit();
}

} // namespace trov::shell::gtk
