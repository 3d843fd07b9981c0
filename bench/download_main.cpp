// Downloads one URL the way a page of the shell does: the real program (its packaged page, Release
// build) runs in this process under the current display, and once its page has loaded, the page
// calls the `download_file` command. That is the whole road of a download: the page command, the
// dispatcher, the first use of the download module (opening it and setting up its HTTP client),
// the transfer, the file flushed to the disk and renamed, the answer to the page.
//
// Prints "bytes=<n> seconds=<s> mib_per_s=<r> rss_before_kib=<k> peak_rss_kib=<k>
// peak_growth_kib=<k>": the time from the page's call to its answer, and the resident memory of
// the program's process before the call and at its peak during the download (the peak is reset
// just before the call, so what the start of the program took does not count).
//
//     bench_download <url>

#include "app/run.h"
#include "shell/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace trov;

namespace {

namespace fs = std::filesystem;

const char* const page_url = "trov://localhost/index.html";
const char* const file_name = "bench-download.bin";

std::string download_url;
fs::path downloads;
long rss_before_kib = 0;
int status = 1;

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key)
{
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    }
    return 0;
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    auto outcome = nlohmann::json::parse(text ? text : "{}", nullptr, false);
    g_free(text);
    long peak = status_kib("VmHWM");
    std::error_code error;
    fs::path saved = downloads / file_name;
    auto bytes = fs::file_size(saved, error);
    if (!outcome.is_object() || !outcome["error"].is_null() || error) {
        std::fprintf(stderr, "download failed: %s\n", outcome.is_object() ? outcome["error"].dump().c_str() : "no answer");
    } else {
        double seconds = outcome["ms"].get<double>() / 1000.0;
        std::printf("bytes=%llu seconds=%.3f mib_per_s=%.1f rss_before_kib=%ld peak_rss_kib=%ld peak_growth_kib=%ld\n",
            static_cast<unsigned long long>(bytes), seconds, double(bytes) / (1024.0 * 1024.0) / seconds, rss_before_kib, peak,
            peak - rss_before_kib);
        status = 0;
    }
    fs::remove(saved, error);
    gtk_main_quit();
}

void start(WebKitWebView* webview)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
    webkit_user_content_manager_register_script_message_handler(manager, "benchDone");
    g_signal_connect(manager, "script-message-received::benchDone", G_CALLBACK(on_done), nullptr);
    // What the program took so far is not the download's: the peak starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    rss_before_kib = status_kib("VmRSS");
    std::string script = R"JS((async function () {
  const start = performance.now();
  let error = null;
  try {
    await window.__TROV_NATIVE__.core.invoke('download_file', { params: { url: __URL__, filename: __NAME__ } });
  } catch (e) {
    error = String(e);
  }
  window.webkit.messageHandlers.benchDone.postMessage(JSON.stringify({ ms: performance.now() - start, error }));
})(); 0)JS";
    script.replace(script.find("__URL__"), 7, nlohmann::json(download_url).dump());
    script.replace(script.find("__NAME__"), 8, nlohmann::json(file_name).dump());
    webkit_web_view_evaluate_javascript(webview, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The first finished load of the packaged page starts the download, seen before any handler of
// the program.
gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    if (count < 2 || g_value_get_enum(&params[1]) != WEBKIT_LOAD_FINISHED)
        return TRUE;
    auto* webview = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
    const char* uri = webkit_web_view_get_uri(webview);
    if (!uri || std::string(uri) != page_url)
        return TRUE;
    start(webview);
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }
    download_url = argv[1];
    auto root = fs::temp_directory_path() / ("trov-bench-download-" + std::to_string(::getpid()));
    for (const char* sub : {"home", "data", "config", "cache"})
        fs::create_directories(root / sub);
    downloads = root / "home" / "Downloads";
    fs::create_directories(downloads);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

    gpointer type_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr, nullptr);
    g_type_class_unref(type_class);

    shell::gtk::GtkPlatform platform;
    RunOptions options;
    options.getenv = process_environment;
    options.single_instance.socket = root / "instance" / "socket";
    run_app(platform, embedded_package(), std::move(options));
    fs::remove_all(root);
    return status;
}
