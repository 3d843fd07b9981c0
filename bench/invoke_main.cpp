// The round trip of a page command, page to native side and back, through the shell's invoke
// channel (the page's internals, the document's token, permission check, dispatcher, answer),
// beside a bare script message handler with reply in the same web view that answers at once.
//
// Runs the packaged program in this process under the current display and prints, for small
// calls and for calls with a 64 KiB and a 1 MiB argument, the median and mean time of a call on
// each path and their ratio; then, for messages that the shell refuses (too long, too deep, from
// no current document), the longest stall of the main loop while each is handed over.

#include "app/extensions/messaging.h"
#include "app/extensions/settings_pages.h"
#include "app/run.h"
#include "main_loop_watch.h"
#include "shell/gtk/gtk_extension_parts.h"
#include "shell/message_channel.h"
#include "shell/message_entry.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/gtk_window.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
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

std::optional<std::string> evaluate(WebKitWebView* webview, const std::string& script, const char* world = nullptr)
{
    struct Outcome {
        bool done = false;
        std::optional<std::string> json;
    } outcome;
    webkit_web_view_evaluate_javascript(
        webview, script.c_str(), gssize(script.size()), world, nullptr, nullptr,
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
  const block = __BLOCK__;
  const argument = __ARGUMENT__;
  const native = () => window.__TROV_NATIVE__.core.invoke(__COMMAND__);
  const sent = __BARE__;
  const bare = () => window.webkit.messageHandlers.benchEcho.postMessage(sent);
  const paths = [['native', native], ['bare', bare], ['again', bare]];
  const samples = { native: [], bare: [], again: [] };
  for (let i = 0; i < Math.min(200, calls / 10); i++) { await native(); await bare(); }
  // The page's clock is coarse (1 ms), so time blocks of calls long enough for it and take the
  // time per call of each block. Each round starts with another path, so that none always
  // follows the same one.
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

void replace(std::string& text, const std::string& placeholder, const std::string& value)
{
    text.replace(text.find(placeholder), placeholder.size(), value);
}

// One kind of call: the page command, and what the bare handler is sent for the same call.
struct Case {
    std::string name;
    // A script expression: the text or object the call carries, as `argument`.
    std::string argument;
    // The arguments of invoke(), which may use `argument`.
    std::string command;
    // What the bare handler gets: the same text as the page's internals post for the call.
    std::string bare;
    int calls;
    int block;
};

int measure(WebKitWebView* webview, const Case& kind)
{
    std::string script = measure_script;
    replace(script, "__CALLS__", std::to_string(kind.calls));
    replace(script, "__BLOCK__", std::to_string(kind.block));
    replace(script, "__ARGUMENT__", kind.argument);
    replace(script, "__COMMAND__", kind.command);
    replace(script, "__BARE__", kind.bare);
    finished.reset();
    // The page reports its summary through a handler of its own: asking for it while the calls
    // run would keep the program's main thread and the web process busy with the questions.
    evaluate(webview, script);
    if (!wait_until([] { return finished.has_value(); }, 1800)) {
        std::fprintf(stderr, "the measurement did not finish\n");
        return 1;
    }
    auto summary = nlohmann::json::parse(*finished);
    double native = summary["native"]["median"];
    double bare = summary["bare"]["median"];
    std::printf("\n%s (%d calls per path)\n", kind.name.c_str(), kind.calls);
    std::printf("page command (invoke channel): median %.3f ms, mean %.3f ms per call\n", native, summary["native"]["mean"].get<double>());
    std::printf("bare message handler:          median %.3f ms, mean %.3f ms per call\n", bare, summary["bare"]["mean"].get<double>());
    std::printf("ratio of medians: %.3f\n", native / bare);
    std::printf("median ratio of neighbouring blocks: %.3f\n", summary["ratio"].get<double>());
    std::printf("same, of the bare handler to itself (the noise): %.3f\n", summary["noise"].get<double>());
    std::fflush(stdout);
    return 0;
}

// ---- one message at a time: how long each holds up the main loop ----

std::unique_ptr<bench::MainLoopWatch> watch;

struct Turns {
    std::vector<double> per_message;
    std::vector<std::string> lines;
    bool finished = false;
} turns;

double median_of(std::vector<double> list)
{
    std::sort(list.begin(), list.end());
    return list.empty() ? 0 : list[list.size() / 2];
}

void note_path(const std::string& path)
{
    auto& list = turns.per_message;
    char line[200];
    std::snprintf(line, sizeof line, "%s: median %.1f ms, longest %.1f ms", path.c_str(), median_of(list),
        list.empty() ? 0 : *std::max_element(list.begin(), list.end()));
    turns.lines.push_back(line);
    list.clear();
}

gboolean answer_null(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* null = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
    return TRUE;
}

// What the page's token is, for the benchmark's stand-in of an extension's channel.
std::string page_token;

// The extension channels' handlers, with the page's document in place of an extension's: the
// shell's reading of such a message (length, token, nesting) and then the host's reader of its
// body, the whole of what the shell does with a message before the API call it asks for.
gboolean as_extension_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    shell::Responder responder = shell::gtk::reply_to(reply, value);
    auto text = shell::gtk::extension_message(value, [](std::string_view token) { return token == page_token; }, "stranger", responder);
    if (!text)
        return TRUE;
    auto body = extensions::read_message_body(*text);
    if (auto* read = std::get_if<nlohmann::json>(&body))
        responder.resolve(read->size());
    else
        responder.reject(std::string(shell::describe(std::get<shell::Refusal>(body))));
    return TRUE;
}

// "reset" before the first message, "next" after each answer, "done:<path>" after the last.
void on_phase(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::string phase = text ? text : "";
    g_free(text);
    // The turn that handed over the message may be this one: it counts so far.
    if (phase == "next") {
        turns.per_message.push_back(watch->longest_turn());
    } else if (phase.starts_with("done:")) {
        note_path(phase.substr(5));
    } else if (phase == "finished") {
        turns.finished = true;
        return;
    }
    watch->reset();
}

// Posts the text ten times, one at a time, first to the shell's handler and then to a handler that
// answers null at once: what the engine itself takes to hand such a message over. A handler
// without reply is followed by a message to the bare one, which is handed over after it.
const char* message_script = R"JS(
(async function () {
  const handlers = window.webkit.messageHandlers;
  const text = __TEXT__;
  for (const [path, handler] of [['shell', __HANDLER__], ['bare handler', 'benchNull']]) {
    handlers.benchPhase.postMessage('reset');
    for (let i = 0; i < 10; i++) {
      const reply = handlers[handler].postMessage(text);
      try { await (reply || handlers.benchNull.postMessage('')); } catch (_) {}
      handlers.benchPhase.postMessage('next');
    }
    handlers.benchPhase.postMessage('done:' + path);
  }
  handlers.benchPhase.postMessage('finished');
})(); 0
)JS";

// A settings page's answer to the host's question, read as the host reads it: the shell's reader
// of an extension page's answer, then the host's reading of its words. Beside it, the same
// answer only handed over.
int measure_settings_answers(WebKitWebView* webview, const std::string& name, const std::string& text)
{
    struct Asked {
        bool read;
        bool done = false;
    };
    std::printf("%s\n", name.c_str());
    std::string script = "window.__benchAnswer || (window.__benchAnswer = " + text + ")";
    for (bool read : {true, false}) {
        for (int i = 0; i < 10; i++) {
            Asked asked {read};
            watch->reset();
            webkit_web_view_evaluate_javascript(webview, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* asked = static_cast<Asked*>(data);
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    if (value && asked->read) {
                        if (auto answer = shell::gtk::page_answer(value))
                            (void)extensions::parse_settings_answer(*answer);
                    }
                    if (value)
                        g_object_unref(value);
                    turns.per_message.push_back(watch->longest_turn());
                    asked->done = true;
                },
                &asked);
            if (!wait_until([&] { return asked.done; }, 120))
                return 1;
        }
        note_path(read ? "shell" : "bare handler");
    }
    evaluate(webview, "delete window.__benchAnswer; 0");
    for (const auto& line : turns.lines)
        std::printf("  %s\n", line.c_str());
    turns.lines.clear();
    std::fflush(stdout);
    return 0;
}

// "1 MiB + 64 KiB" for a number of code units.
std::string size_name(size_t units)
{
    size_t mebibytes = units >> 20;
    size_t kibibytes = (units & ((1 << 20) - 1)) >> 10;
    std::string name = mebibytes ? std::to_string(mebibytes) + " MiB" : std::string();
    if (kibibytes)
        name += (name.empty() ? "" : " + ") + std::to_string(kibibytes) + " KiB";
    return name;
}

int measure_messages(WebKitWebView* webview, const std::string& token)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
    for (const char* world : {static_cast<const char*>(nullptr), "trov-shell"}) {
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "benchNull", world);
        if (world)
            webkit_user_content_manager_register_script_message_handler_in_world(manager, "benchPhase", world);
        else
            webkit_user_content_manager_register_script_message_handler(manager, "benchPhase");
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "benchExtension", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::benchNull", G_CALLBACK(answer_null), nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::benchExtension", G_CALLBACK(as_extension_message), nullptr);
    g_signal_connect(manager, "script-message-received::benchPhase", G_CALLBACK(on_phase), nullptr);
    watch = std::make_unique<bench::MainLoopWatch>();
    page_token = token;

    // Texts of exactly `units` code units: "<token>:" and a start, filled up to the end.
    std::string token_text = "'" + token + ":'";
    auto filled = [](const std::string& start, const std::string& fill, const std::string& end, size_t units) {
        return "(() => { const start = " + start + ", end = " + end + "; const fill = " + fill + "; return start + fill.repeat(Math.floor((" +
            std::to_string(units) + " - start.length - end.length) / fill.length)) + end; })()";
    };
    // Arrays nested `depth` deep, side by side: the most values a text of its length holds
    // within the depth.
    auto brackets = [](size_t depth) { return "'['.repeat(" + std::to_string(depth) + ") + ']'.repeat(" + std::to_string(depth) + ") + ','"; };
    const size_t invoke = shell::channel_limits::invoke.longest;
    const size_t answer = shell::channel_limits::longest_page_answer;
    struct Kind {
        std::string name;
        const char* world;
        const char* handler;
        std::string text;
    };
    std::vector<Kind> kinds = {
        // Refused before they are read.
        {"page command, 32 MiB of brackets without a token", nullptr, "'trovInvoke'", "'['.repeat(32 << 20)"},
        {"page command of " + size_name(invoke) + ", brackets without a token", nullptr, "'trovInvoke'", filled("''", "'['", "''", invoke)},
        {"page command of " + size_name(invoke) + ", brackets with the page's token (read, refused for its depth)", nullptr, "'trovInvoke'",
            filled(token_text, "'['", "''", invoke)},
        {"page command, 8 MiB with the page's token", nullptr, "'trovInvoke'", token_text + " + '['.repeat(8 << 20)"},
        {"passkey request, 32 MiB of brackets without a token", "trov-shell", "'trovPasskey'", "'['.repeat(32 << 20)"},
        {"passkey request, 8 MiB with the page's token", "trov-shell", "'trovPasskey'", token_text + " + '1s' + '['.repeat(8 << 20)"},
    };
    // The largest each channel reads, with the page's token: one string, in ASCII and in
    // three-byte characters, then arrays within the channel's depth. `string` and `array` are what
    // comes after the token up to the string's first character or the outermost array, `close`
    // what closes the message after them.
    struct Channel {
        const char* name;
        const char* world;
        const char* handler;
        size_t longest;
        std::string string;
        const char* ascii_name;
        const char* wide_name;
        std::string array;
        size_t depth;
        std::string close;
    };
    const Channel channels[] = {
        {"page command", nullptr, "'trovInvoke'", invoke, R"({"cmd":"plugin:path|is_absolute","args":{"path":"/)", "a path of ASCII",
            "a path of three-byte characters", R"({"cmd":"plugin:path|is_absolute","args":{"path":[)", 30, "}}"},
        {"window features", "trov-shell", "'trovWindowFeatures'", shell::channel_limits::window_features.longest,
            R"({"features":"","url":"https://a.test/)", "an address", "three-byte characters", R"({"features":"","url":"","x":[)", 3, "}"},
        {"passkey request", "trov-shell", "'trovPasskey'", shell::MessageChannel {}.longest_message, R"(1s{"id":1,"kind":"available","x":")",
            "one string", "three-byte characters", R"(1s{"id":1,"kind":"available","x":[)", 127, "}"},
        {"extension message", nullptr, "'benchExtension'", shell::channel_limits::extension.longest, R"({"type":"sendMessage","message":")",
            "one string", "three-byte characters", R"({"type":"sendMessage","message":[)", 127, "}"},
    };
    for (const auto& c : channels) {
        const std::string name = std::string(c.name) + " of " + size_name(c.longest) + ", ";
        const std::string string = token_text + " + '" + c.string + "'";
        const std::string string_end = "'\"" + c.close + "'";
        kinds.push_back({name + c.ascii_name, c.world, c.handler, filled(string, "'a'", string_end, c.longest)});
        kinds.push_back({name + c.wide_name, c.world, c.handler, filled(string, "'\\u20ac'", string_end, c.longest)});
        kinds.push_back({name + "arrays " + std::to_string(c.depth) + " deep", c.world, c.handler,
            filled(token_text + " + '" + c.array + "'", brackets(c.depth - 1), "'[]]" + c.close + "'", c.longest)});
    }
    const char* only = std::getenv("BENCH_MESSAGES");
    std::printf("\none message at a time: the longest turn of the main loop while each is handed over and read or refused\n");
    for (const auto& kind : kinds) {
        if (only && kind.name.find(only) == std::string::npos)
            continue;
        std::string script = message_script;
        replace(script, "__TEXT__", kind.text);
        replace(script, "__HANDLER__", kind.handler);
        turns = Turns {};
        evaluate(webview, script, kind.world);
        if (!wait_until([] { return turns.finished; }, 600)) {
            std::fprintf(stderr, "the messages were not all answered\n");
            return 1;
        }
        std::printf("%s\n", kind.name.c_str());
        for (const auto& line : turns.lines)
            std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }
    const std::pair<std::string, std::string> answers[] = {
        {"settings page answer of " + size_name(answer) + ", one word", "'a'.repeat(" + std::to_string(answer) + ")"},
        {"settings page answer of " + size_name(answer) + ", three-byte characters", "'\\u20ac'.repeat(" + std::to_string(answer) + ")"},
        {"settings page answer of " + size_name(answer) + ", words of one letter", "'a '.repeat(" + std::to_string(answer / 2) + ")"},
    };
    for (const auto& [name, text] : answers) {
        if (only && name.find(only) == std::string::npos)
            continue;
        turns = Turns {};
        if (int status = measure_settings_answers(webview, name, text))
            return status;
    }
    watch.reset();
    return 0;
}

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

    std::vector<Case> cases;
    const char* command = std::getenv("BENCH_COMMAND");
    cases.push_back({"small calls", "null", command ? command : "'set_zoom', { percent: 100 }", "'x'", calls, 200});
    // A path as long as the argument, whose answer is one boolean; the bare handler gets the text
    // the internals post for the call (a token of 32 characters, a colon and the call's JSON) and
    // sends it back.
    for (auto [name, size, count, block] : {std::tuple {"64 KiB argument", 64 * 1024, calls / 10, 50}, std::tuple {"1 MiB argument", 1024 * 1024, calls / 100, 10}}) {
        std::string argument = "'/' + 'a'.repeat(" + std::to_string(size - 1) + ")";
        cases.push_back({name, argument, "'plugin:path|is_absolute', { path: argument }",
            "'0'.repeat(32) + ':' + JSON.stringify({ cmd: 'plugin:path|is_absolute', args: { path: argument } })", std::max(count, 4 * block), block});
    }
    const char* only = std::getenv("BENCH_CASES");
    for (const auto& kind : cases) {
        if (only && kind.name.find(only) == std::string::npos)
            continue;
        if (int status = measure(window->webview(), kind))
            return status;
    }
    if (only && std::string("messages").find(only) == std::string::npos)
        return 0;
    if (!wait_until([&] { return !window->document().token().empty(); }, 30)) {
        std::fprintf(stderr, "the page's document was not bound\n");
        return 1;
    }
    return measure_messages(window->webview(), window->document().token());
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
