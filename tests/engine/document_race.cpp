#include "document_race.h"

#include "engine_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace trov::engine {

namespace {

const char* committed_signal = "/second-foreign-committed";

struct Stall {
    testing::HttpServer* server;
    std::function<void()> choose;
    // The second document has committed once the server has heard this many times from it.
    size_t signals;
    bool chosen = false;
};

// In the engine's question about the second document's response: answers it, then holds the main
// loop until that document has committed in the web process (it tells the server so), and makes
// the user's choice before the loop runs again.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* stall = static_cast<Stall*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || stall->chosen)
        return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (!uri || !g_str_has_suffix(uri, "/second-foreign.html"))
        return FALSE;
    stall->chosen = true;
    webkit_policy_decision_use(decision);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stall->server->requests_for(committed_signal).size() < stall->signals && std::chrono::steady_clock::now() < deadline)
        g_usleep(2000);
    stall->choose();
    return TRUE;
}

} // namespace

void serve_foreign_pages(testing::HttpServer& server, const std::string& script)
{
    server.on("/first-foreign.html",
        {.headers = {{"Content-Type", "text/html"}}, .body = "<!doctype html><title>first foreign</title><p>first foreign</p>"});
    // The body comes half a second after the head.
    std::string second = "<!doctype html><title>second foreign</title><p>second foreign</p><script>\n" + script
        + "\nfetch('" + committed_signal + "');\n"
          "let stops = 0;\n"
          "const stopping = setInterval(() => {\n"
          "  window.stop();\n"
          "  if (++stops < 100) return;\n"
          "  clearInterval(stopping);\n"
          "  window.__stopped = true;\n"
          "}, 10);\n"
          "</script>";
    server.on("/second-foreign.html", {.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}}, .body = second,
                                          .piece_size = second.size(), .pause = std::chrono::milliseconds(500)});
    server.on(committed_signal, {.headers = {{"Content-Type", "text/plain"}}, .body = "seen"});
}

std::string first_foreign(const testing::HttpServer& server)
{
    return "http://localhost:" + std::to_string(server.port()) + "/first-foreign.html";
}

std::string second_foreign(const testing::HttpServer& server)
{
    return "http://localhost:" + std::to_string(server.port()) + "/second-foreign.html";
}

bool commit_during_shell_load(const std::shared_ptr<shell::gtk::GtkShellWindow>& window, testing::HttpServer& server,
    const std::function<void()>& choose)
{
    if (!window->load_url(first_foreign(server)).ok() || !wait_for_page(window->label(), first_foreign(server)))
        return false;
    size_t signals = server.requests_for(committed_signal).size() + 1;
    Stall stall {&server, choose, signals};
    gulong handler = g_signal_connect(window->webview(), "decide-policy", G_CALLBACK(on_decide_policy), &stall);
    run_script(window->webview(), "location.href = '/second-foreign.html'; 0");
    std::string second = nlohmann::json(second_foreign(server)).dump();
    // The second document stays and stops the shell's load; wait until it is done stopping.
    std::string done = nlohmann::json::array({second_foreign(server), true}).dump();
    bool stayed = wait_until([&] { return stall.chosen && run_script(window->webview(), "[location.href, window.__stopped === true]") == done; });
    g_signal_handler_disconnect(window->webview(), handler);
    return stayed && server.requests_for(committed_signal).size() == signals;
}

} // namespace trov::engine
