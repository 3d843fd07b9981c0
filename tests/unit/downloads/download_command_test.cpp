// The `download_file` command's worker against the in-memory platform and a loopback server.

#include "app/downloads/download_command.h"
#include "download_test_support.h"
#include "support/app_fixture.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

// The worker of a download outlives the application that started it when its server answers only
// after the end. It holds the calling window by weak reference only, so the window goes with the
// application, on the main thread; and its answer then reaches a closed main-thread queue, which
// runs nothing.
TEST(DownloadCommand, AWorkerThatOutlivesTheApplicationHoldsNothingOfTheMainThread)
{
    AppFixture fixture;
    std::optional<HttpServer> server(std::in_place);
    server->on("/held.bin", HttpResponse {.body = std::string(100, 'x'), .hold_body_until_requests = 1000, .sent_before_hold = 10});
    const auto downloads = fixture.root() / "Downloads";
    std::weak_ptr<shell::Window> window;
    std::shared_ptr<shell::MainThread> queue;
    std::atomic<bool> answered_on_main {false};
    fixture.run([&](shell::App& app) {
        auto main = app.get_window("trov");
        window = main;
        queue = app.main_thread().shared_from_this();
        shell::InvokeRequest request;
        request.command = "download_file";
        request.args = {{"params", {{"url", server->url("/held.bin")}, {"filename", "held.bin"}}}};
        request.document_url = "trov://localhost/index.html";
        // Answers as the invoke channel does: on the main thread, through the queue.
        shell::Responder responder([queue, &answered_on_main](Result<nlohmann::json>) {
            queue->post([&answered_on_main] { answered_on_main = true; });
        });
        start_download(app, main, request, std::move(responder));
        // The main thread answers the worker's questions (the cookies) while the body starts.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (entries(downloads).empty() && std::chrono::steady_clock::now() < deadline) {
            fixture.settle();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(entries(downloads).size(), 1u) << "the download did not start";
    });
    // The application has ended; the platform lets go of the windows it made.
    fixture.platform().created.clear();
    EXPECT_TRUE(window.expired()) << "the worker keeps the window";

    // Only now does the server end the transfer, and the worker answer.
    server.reset();
    ASSERT_TRUE(wait_for_download_workers(30s));
    EXPECT_FALSE(answered_on_main);
    EXPECT_TRUE(queue->is_closed());
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_TRUE(entries(downloads).empty());
}

} // namespace
