// The round trip of a page command, page to native side and back, through the shell's invoke
// channel (the page's internals, the document's token, permission check, dispatcher, answer),
// beside a bare script message handler with reply in the same web view that answers at once.
//
// Runs the packaged program in this process under the current display and prints one line per
// path with the median and mean time of a call, then their ratio.

#include "app/run.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/gtk_window.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace trov;

namespace {

int calls = 2000;

bool wait_until(const std::function<bool()>& predicate, int seconds)
{
    gint64 deadline = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
    while (!predicate()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

std::optional<std::string> evaluate(WebKitWebView* webview, const std::string& script)
{
    struct Outcome {
        bool done = false;
        std::optional<std::string> json;
    } outcome;
    webkit_web_view_evaluate_javascript(
        webview, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                char* json = jsc_value_to_json(value, 0);
                outcome->json = json ? json : "null";
                g_free(json);
                g_object_unref(value);
            }
            outcome->done = true;
        },
        &outcome);
    wait_until([&] { return outcome.done; }, 30);
    return outcome.json;
}

std::shared_ptr<shell::gtk::GtkShellWindow> main_window()
{
    std::shared_ptr<shell::gtk::GtkShellWindow> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
            if (auto window = shell::gtk::GtkShellWindow::from_webview(WEBKIT_WEB_VIEW(child)); window && window->label() == "trov")
                found = window;
        }
    }
    g_list_free(toplevels);
    return found;
}

gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

// The page's summary, once it is done.
std::optional<std::string> finished;

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    char* json = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    finished = json ? json : "";
    g_free(json);
}

// Sequential calls of each kind, in alternating blocks so that all see the same conditions. The
// bare handler runs twice in each round: how far its two blocks differ is the noise of the
// machine, the floor below which a ratio tells nothing.
const char* measure_script = R"JS(
(async function () {
  const calls = __CALLS__;
  const native = () => window.__TROV_NATIVE__.core.invoke(__COMMAND__);
  const bare = () => window.webkit.messageHandlers.benchEcho.postMessage('x');
  const paths = [['native', native], ['bare', bare], ['again', bare]];
  const samples = { native: [], bare: [], again: [] };
  for (let i = 0; i < 200; i++) { await native(); await bare(); }
  // The page's clock is coarse (1 ms), so time blocks of calls long enough for it and take the
  // time per call of each block. Each round starts with another path, so that none always
  // follows the same one.
  const block = 200;
  for (let done = 0, round = 0; done < calls; done += block, round++) {
    for (let k = 0; k < paths.length; k++) {
      const [name, call] = paths[(round + k) % paths.length];
      const start = performance.now();
      for (let i = 0; i < block; i++) await call();
      samples[name].push((performance.now() - start) / block);
    }
  }
  const median = (list) => list.slice().sort((a, b) => a - b)[list.length >> 1];
  const summary = (list) => ({ median: median(list), mean: list.reduce((a, b) => a + b, 0) / list.length });
  // Each block of one path ran right beside a block of the other, so their ratio cancels the
  // machine's drift; the median of those ratios is the figure to read.
  const ratio = (list) => median(list.map((time, i) => time / samples.bare[i]));
  window.webkit.messageHandlers.benchDone.postMessage(JSON.stringify({ native: summary(samples.native), bare: summary(samples.bare), ratio: ratio(samples.native), noise: ratio(samples.again) }));
})(); 0
)JS";

int drive()
{
    std::shared_ptr<shell::gtk::GtkShellWindow> window;
    bool loaded = wait_until([&] {
        window = main_window();
        return window && evaluate(window->webview(), "location.href + ' ' + document.readyState") == "\"trov://localhost/index.html complete\"";
    }, 30);
    if (!loaded) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window->webview());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "benchEcho", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::benchEcho", G_CALLBACK(echo), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "benchDone");
    g_signal_connect(manager, "script-message-received::benchDone", G_CALLBACK(on_done), nullptr);

    std::string script = measure_script;
    script.replace(script.find("__CALLS__"), 9, std::to_string(calls));
    const char* command = std::getenv("BENCH_COMMAND");
    std::string call = command ? command : "'set_zoom', { percent: 100 }";
    script.replace(script.find("__COMMAND__"), 11, call);
    // The page reports its summary through a handler of its own: asking for it while the calls
    // run would keep the program's main thread and the web process busy with the questions.
    evaluate(window->webview(), script);
    if (!wait_until([] { return finished.has_value(); }, 600)) {
        std::fprintf(stderr, "the measurement did not finish\n");
        return 1;
    }
    auto summary = nlohmann::json::parse(*finished);
    double native = summary["native"]["median"];
    double bare = summary["bare"]["median"];
    std::printf("calls per path: %d\n", calls);
    std::printf("page command (invoke channel): median %.3f ms, mean %.3f ms per call\n", native, summary["native"]["mean"].get<double>());
    std::printf("bare message handler:          median %.3f ms, mean %.3f ms per call\n", bare, summary["bare"]["mean"].get<double>());
    std::printf("ratio of medians: %.3f\n", native / bare);
    std::printf("median ratio of neighbouring blocks: %.3f\n", summary["ratio"].get<double>());
    std::printf("same, of the bare handler to itself (the noise): %.3f\n", summary["noise"].get<double>());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        calls = std::max(100, std::atoi(argv[1]));
    auto root = std::filesystem::temp_directory_path() / ("trov-bench-invoke-" + std::to_string(::getpid()));
    for (const char* sub : {"data", "config", "cache"})
        std::filesystem::create_directories(root / sub);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

    int status = 0;
    shell::gtk::GtkPlatform platform;
    g_idle_add(
        [](gpointer data) -> gboolean {
            *static_cast<int*>(data) = drive();
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &status);
    RunOptions options;
    options.getenv = process_environment;
    options.single_instance.socket = root / "instance" / "socket";
    run_app(platform, embedded_package(), std::move(options));
    std::filesystem::remove_all(root);
    return status;
}
