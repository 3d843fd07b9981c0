/*
 * Test helpers that run the shell against the real engine. isolate_user_folders points HOME and
 * the XDG variables at a fresh folder. wait_until pumps the default main context while it polls,
 * and the script helpers rely on that: run_in_world starts an asynchronous evaluation and waits
 * for its callback, while wait_for_page, toast_shown and page_call build their checks on
 * run_script. run_package queues the driver as an idle callback before run_app starts the loop, so
 * the driver runs inside the running app, and finish ends it by quitting the GTK main loop.
 */
#include "engine_support.h"

#include "shell/gtk/gtk_platform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unistd.h>

namespace trov::engine {

std::filesystem::path isolate_user_folders()
{
    auto root = test_folder() / "home";
    // Clears the folder first, so files from an earlier run never carry over into this test.
    std::filesystem::remove_all(root);
    for (const char* sub : {"data", "config", "cache", "Downloads"})
        std::filesystem::create_directories(root / sub);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // The runtime folder holds the single-instance socket: one of this test's own, as private
    // as the desktop's.
    std::filesystem::create_directories(root / "runtime");
    // Sets the runtime folder to owner-only access, matching the folder a desktop session would
    // provide.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    return root;
}

bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // The predicate is tried before the clock, so a condition that already holds returns true
        // even with a zero timeout.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A non-blocking iteration lets pending callbacks such as script results run; the short
        // sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

std::shared_ptr<shell::gtk::GtkShellWindow> find_window(const std::string& label)
{
    GList* toplevels = gtk_window_list_toplevels();
    std::shared_ptr<shell::gtk::GtkShellWindow> found;
    // Stops at the first window with the label. The list holds no references of its own, so
    // freeing the list is enough.
    for (GList* item = toplevels; item && !found; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
            auto window = shell::gtk::GtkShellWindow::from_webview(WEBKIT_WEB_VIEW(child));
            if (window && window->label() == label)
                found = window;
        }
    }
    g_list_free(toplevels);
    return found;
}

std::shared_ptr<shell::gtk::GtkShellWindow> wait_for_page(const std::string& label, const std::string& url)
{
    std::shared_ptr<shell::gtk::GtkShellWindow> window;
    // The web view reports the address it is loading before the page replaces the empty first
    // document, so ask the document itself where it is.
    std::string expected = nlohmann::json(url + " complete").dump();
    bool ready = wait_until([&] {
        window = find_window(label);
        return window && run_script(window->webview(), "location.href + ' ' + document.readyState") == expected;
    });
    return ready ? window : nullptr;
}

std::optional<std::string> run_script(WebKitWebView* webview, const std::string& script)
{
    return run_in_world(webview, "", script);
}

std::optional<std::string> run_in_world(WebKitWebView* webview, const std::string& world, const std::string& script)
{
    struct Outcome {
        bool done = false;
        std::optional<std::string> json;
    } outcome;
    webkit_web_view_evaluate_javascript(
        webview, script.c_str(), gssize(script.size()), world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // If the value cannot be turned into JSON, as with undefined, the bare word
                // undefined is stored. On an error no value comes back, json stays empty, and the
                // caller gets nullopt.
                char* json = jsc_value_to_json(value, 0);
                outcome->json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            g_clear_error(&error);
            outcome->done = true;
        },
        &outcome);
    if (!wait_until([&] { return outcome.done; }, std::chrono::seconds(10)))
        return std::nullopt;
    return outcome.json;
}

int run_fixture(std::function<void()> driver, RunOptions options)
{
    return run_package(embedded_package(), std::move(driver), std::move(options));
}

int run_package(const Package& package, std::function<void()> driver, RunOptions options)
{
    shell::gtk::GtkPlatform platform;
    bool ran = false;
    // The box is freed by the destroy notify once the source is removed. `ran` records whether
    // run_app ended before the driver ever ran.
    auto* boxed = new std::function<void()>([&ran, driver = std::move(driver)] {
        ran = true;
        driver();
    });
    // Low priority puts the driver behind idle work queued at a higher priority.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    if (!options.getenv) {
        options.getenv = process_environment;
    }
    int status = run_app(platform, package, std::move(options));
    if (!ran)
        ADD_FAILURE() << "the program ended before the test could drive it (status " << status << ")";
    return status;
}

void finish()
{
    gtk_main_quit();
}

RunOptions private_instance()
{
    RunOptions options;
    options.single_instance.socket = test_folder() / "instance" / "socket";
    return options;
}

RunOptions in_language(const char* lang)
{
    RunOptions options = private_instance();
    // Only LANG is overridden; every other name still reads the real environment.
    options.getenv = [lang](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG")
            return lang;
        return process_environment(name);
    };
    return options;
}

std::pair<int, int> default_size_of(const std::shared_ptr<shell::gtk::GtkShellWindow>& window)
{
    int width = 0;
    int height = 0;
    // Reads the default size of the toplevel window holding the web view, not the size it has on
    // screen.
    gtk_window_get_default_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->webview()))), &width, &height);
    return {width, height};
}

bool toast_shown(WebKitWebView* webview, const std::string& text)
{
    // A toast counts as shown when some div's text equals `text` exactly.
    return run_script(webview,
               "Array.from(document.body.querySelectorAll('div')).some((d) => d.textContent === " + nlohmann::json(text).dump() + ")")
        == "true";
}

std::optional<std::string> page_call(WebKitWebView* webview, const std::string& call)
{
    // The trailing 0 makes the script return a plain value instead of the promise. The result
    // arrives later in window.__answer.
    run_script(webview, "window.__answer = undefined; (" + call
            + ").then((v) => { window.__answer = 'ok:' + JSON.stringify(v); }, (e) => { window.__answer = 'error:' + e; }); 0");
    std::optional<std::string> answer;
    // JSON null means no answer yet; a promise resolving to null gives "\"ok:null\"". After a
    // timeout, the last poll is returned as it stands.
    wait_until([&] {
        answer = run_script(webview, "window.__answer === undefined ? null : window.__answer");
        return answer && *answer != "null";
    });
    return answer;
}

} // namespace trov::engine
