// The navigations of the tabs' frames as an extension with webNavigation hears them in the engine.

#include "extension_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

// The events the fixture's worker heard, as [name, frameId, url], chosen by a script condition.
nlohmann::json heard(WebKitWebView* background, const std::string& filter)
{
    // The filter is a JS expression over e, placed inside the arrow function. The answer is JSON
    // text inside a JSON string and is parsed twice. When the script fails, the result is a null
    // json, whose size is 0, so the waits keep polling.
    auto answer = run_script(background, "JSON.stringify(self.heard.filter((e) => " + filter + "))");
    return answer ? nlohmann::json::parse(nlohmann::json::parse(*answer).get<std::string>()) : nlohmann::json();
}

// A port of this machine that nothing listens on.
int closed_port()
{
    // Binding to port 0 on the loopback address lets the system choose a free port, and
    // getsockname reads which one it chose. Closing the socket without listen() leaves nothing
    // listening on that port.
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    close(sock);
    // ntohs turns the port from network byte order into a number.
    return ntohs(address.sin_port);
}

TEST(ExtensionNavigation, ALoadAndAHistoryEntryArriveInOrderForEachFrame)
{
    auto root = isolate_user_folders();
    HttpServer server;
    server.on("/start.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Start</title>"});
    server.on("/outer.html", {200, "OK", {{"Content-Type", "text/html"}},
                                 "<!doctype html><title>Outer</title><p>outer</p><iframe src=\"/inner.html\"></iframe>"});
    server.on("/inner.html", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Inner</title><p>inner</p>"});
    ExtensionPackage extensions(server.url("/start.html"), extensions_folder(root, {"navigator"}));
    RunOptions options = private_instance();
    // The worker must not be suspended while the test reads what it heard.
    options.worker_idle_limit = std::chrono::minutes(5);
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/start.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            WebKitWebView* background = wait_for_extension_page("webkit-extension://navigator/");
            ASSERT_TRUE(background);
            // Clears what the worker heard while the start page loaded, so that only the events of
            // the loads below are checked.
            run_script(background, "self.heard = []; 0");

            const std::string outer = server.url("/outer.html");
            const std::string inner = server.url("/inner.html");
            webkit_web_view_load_uri(view, outer.c_str());
            // There are two onCompleted events: one for the top frame and one for its iframe.
            EXPECT_TRUE(wait_until([&] { return heard(background, "e[0] === 'onCompleted'").size() == 2; })) << heard(background, "true").dump();
            // Each event becomes its name, with " at <url>" added when its URL is not the expected
            // one, so that a wrong URL shows up in the failing list.
            auto names = [](const nlohmann::json& events, const std::string& url) {
                std::vector<std::string> out;
                for (const auto& event : events)
                    out.push_back(event[0].get<std::string>() + (event[2] == url ? "" : " at " + event[2].dump()));
                return out;
            };
            const std::vector<std::string> in_order{"onBeforeNavigate", "onCommitted", "onDOMContentLoaded", "onCompleted"};
            // frameId 0 is the top frame; every other id belongs to a subframe.
            EXPECT_EQ(names(heard(background, "e[1] === 0"), outer), in_order);
            auto below = heard(background, "e[1] !== 0");
            EXPECT_EQ(names(below, inner), in_order);
            // The worker recorded no event under the name 'malformed'.
            EXPECT_EQ(heard(background, "e[0] === 'malformed'"), nlohmann::json::array());
            ASSERT_FALSE(below.empty());
            // The iframe's id is not fixed, so it is taken from the events and used to build the
            // list that getAllFrames is expected to give, where the top frame's parent is -1.
            const int64_t frame = below[0][1].get<int64_t>();
            EXPECT_EQ(settled(background, "chrome.webNavigation.getAllFrames({ tabId: 1 }).then((f) => f.map((f) => [f.frameId, f.parentFrameId, f.url]))"),
                "ok:[[0,-1,\"" + outer + "\"],[" + std::to_string(frame) + ",0,\"" + inner + "\"]]");
            EXPECT_EQ(settled(background, "chrome.webNavigation.getFrame({ tabId: 1, frameId: 0 }).then((f) => f.url)"), "ok:\"" + outer + "\"");

            // A history entry of the same document.
            run_script(background, "self.heard = []; 0");
            run_script(view, "history.pushState({}, '', '/pushed.html'); 0");
            EXPECT_TRUE(wait_until([&] { return !heard(background, "true").empty(); }));
            EXPECT_EQ(heard(background, "true"), nlohmann::json::array({{"onHistoryStateUpdated", 0, server.url("/pushed.html")}}));

            // A load that fails ends with its error, not with its completion.
            run_script(background, "self.heard = []; 0");
            const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/nothing.html";
            webkit_web_view_load_uri(view, refused.c_str());
            EXPECT_TRUE(wait_until([&] { return !heard(background, "e[0] === 'onErrorOccurred'").empty(); })) << heard(background, "true").dump();
            // A pause of 300ms gives any late event for the failed load time to arrive, so that
            // the check below would see one, such as an onCompleted.
            wait_until([] { return false; }, std::chrono::milliseconds(300));
            // Only the top frame's events for the refused address are kept, and they must be the
            // start of the load followed by its error.
            EXPECT_EQ(names(heard(background, "e[1] === 0 && e[2] === '" + refused + "'"), refused),
                (std::vector<std::string>{"onBeforeNavigate", "onErrorOccurred"}));
        },
        options);
    EXPECT_EQ(status, 0);
}

} // namespace
