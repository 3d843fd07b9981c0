#include "shell/gtk/gtk_context_services.h"

#include "shell/gtk/gtk_window.h"

#include <atomic>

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

// Serves the packaged content under the shell's scheme, with its type and security headers.
void serve_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<App*>(data);
    auto asset = asset_for(app, webkit_uri_scheme_request_get_uri(request));
    const std::string type = asset.ok() ? asset->mime : "text/plain";
    auto* body = new std::string(asset.ok() ? std::move(asset->bytes) : std::string("Not Found"));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, asset.ok() ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : packaged_response_headers(app.context().config, type))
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

// Routes the engine's own downloads to the download handler of the window that started them.
// The route keeps that handler and the window's label, not the window: a download outlives a
// popup closed while it runs, and its choice of destination and its ending still reach the
// application.
struct DownloadRoute {
    std::shared_ptr<AppLifetime> app;
    std::string label;
    std::function<bool(const std::string& label, DownloadEvent&)> handler;
    DownloadEvent event;
    bool failed = false;
    // The handler refused the download and told the user why; the cancellation that follows is
    // not reported again as a failure.
    bool refused = false;
    // The download was given a destination: its progress counts from now.
    bool allowed = false;

    bool deliver()
    {
        bool answer = false;
        app->use([&](App&) { answer = handler(label, event); });
        return answer;
    }
};

std::atomic<uint64_t> next_download_id{1};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data)
{
    auto* route = static_cast<DownloadRoute*>(data);
    route->event.kind = DownloadEvent::Kind::Requested;
    route->event.destination = suggested ? suggested : "";
    if (!route->deliver()) {
        route->refused = true;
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
    route->allowed = true;
    return TRUE;
}

void on_download_received_data(WebKitDownload* download, guint64, gpointer data)
{
    auto* route = static_cast<DownloadRoute*>(data);
    if (!route->allowed)
        return;
    route->event.kind = DownloadEvent::Kind::Progress;
    route->event.received = webkit_download_get_received_data_length(download);
    route->deliver();
}

// The length the response declares for the bytes that are saved: none when it gives none, or
// when a content coding makes the saved bytes differ from those sent.
std::optional<uint64_t> declared_length(WebKitDownload* download)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
        return std::nullopt;
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0)
        return std::nullopt;
    return uint64_t(soup_message_headers_get_content_length(headers));
}

void on_download_failed(WebKitDownload*, GError*, gpointer data)
{
    static_cast<DownloadRoute*>(data)->failed = true;
}

void on_download_finished(WebKitDownload* download, gpointer data)
{
    auto* route = static_cast<DownloadRoute*>(data);
    if (route->refused)
        return;
    route->event.kind = DownloadEvent::Kind::Finished;
    route->event.success = !route->failed;
    route->event.destination = file_path_of(webkit_download_get_destination(download));
    route->event.received = webkit_download_get_received_data_length(download);
    route->event.declared_length = declared_length(download);
    route->event.cancel = nullptr;
    route->deliver();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    const auto& lifetime = *static_cast<std::shared_ptr<AppLifetime>*>(data);
    WebKitWebView* webview = webkit_download_get_web_view(download);
    std::shared_ptr<GtkShellWindow> window = webview ? GtkShellWindow::from_webview(webview) : nullptr;
    // No window of the shell started this download (the engine's own, or one whose window had
    // already gone): the main window's handler takes it, so that it too lands in the download
    // folder under a free name and its end is told.
    if (!window)
        lifetime->use([&](App& app) { window = std::dynamic_pointer_cast<GtkShellWindow>(app.get_window("trov")); });
    if (!window || !window->spec().on_download)
        return;
    auto* route = new DownloadRoute{lifetime, window->label(), window->spec().on_download, {}, false, false};
    route->event.id = next_download_id++;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    route->event.url = uri ? uri : "";
    // The core may stop the download long after this (a stalled server); the download may be
    // gone by then.
    auto* weak = new GWeakRef;
    g_weak_ref_init(weak, download);
    route->event.cancel = [weak = std::shared_ptr<GWeakRef>(weak, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    })] {
        if (auto* alive = static_cast<WebKitDownload*>(g_weak_ref_get(weak.get()))) {
            webkit_download_cancel(alive);
            g_object_unref(alive);
        }
    };
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), route);
    g_signal_connect(download, "received-data", G_CALLBACK(on_download_received_data), route);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), route);
    g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), route,
        [](gpointer data, GClosure*) { delete static_cast<DownloadRoute*>(data); }, GConnectFlags(0));
}

} // namespace

void serve_packaged_content(WebKitWebContext* context, App& app)
{
    std::string scheme(App::asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

namespace {
constexpr const char* cookie_file_key = "trov-cookie-file";
}

void keep_cookies_in(WebKitWebContext* context, const std::string& path)
{
    g_object_set_data_full(G_OBJECT(context), cookie_file_key, g_strdup(path.c_str()), g_free);
}

void first_load_started(WebKitWebContext* context)
{
    auto* path = static_cast<char*>(g_object_steal_data(G_OBJECT(context), cookie_file_key));
    if (!path)
        return;
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
    webkit_cookie_manager_set_persistent_storage(cookies, path, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(path);
}

void route_downloads(WebKitWebContext* context, App& app)
{
    g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), new std::shared_ptr<AppLifetime>(app.lifetime()),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<AppLifetime>*>(data); }, GConnectFlags(0));
}

} // namespace trov::shell::gtk
