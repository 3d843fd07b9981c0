// Logout and shutdown end a program with SIGTERM, a closed terminal with SIGHUP and Ctrl+C with
// SIGINT: each quits the program as its Quit does, on the real backend, with the window's layout
// saved and no partial file of a download in flight left behind.

#include "app/downloads/download_command.h"
#include "base/files.h"
#include "engine_support.h"
#include "support/case_names.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;

namespace {

std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

struct SignalCase {
    int signal;
    const char* name;
};

class QuitSignal : public ::testing::TestWithParam<SignalCase> { };

TEST_P(QuitSignal, QuitsAsTheMenusQuitDoes)
{
    auto root = isolate_user_folders();
    auto downloads = root / "Downloads";
    auto state_file = root / "config" / "com.example.trovengine" / ".window-state.json";
    // A download that is surely under way and never ends by itself.
    trov::testing::HttpServer server;
    trov::testing::HttpResponse held{200, "OK", {{"Content-Type", "application/octet-stream"}}, std::string(64 * 1024, 'x')};
    held.sent_before_hold = 1024;
    held.hold_body_until_requests = 1000;
    server.on("/files/large.bin", held);

    int status = run_fixture(
        [&] {
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The user gave the window a size of their own.
            ASSERT_TRUE(main->set_size({640, 420}).ok());
            ASSERT_TRUE(wait_until([&] {
                auto size = main->size();
                return size.ok() && size->width == 640 && size->height == 420;
            }));
            run_script(main->webview(),
                "const link = document.createElement('a'); link.href = '" + server.url("/files/large.bin")
                    + "'; link.setAttribute('download', 'large.bin'); document.body.append(link); link.click(); 0");
            ASSERT_TRUE(wait_until([&] {
                auto names = listing(downloads);
                return names.size() == 1 && names[0].starts_with(".large.bin.") && names[0].ends_with(".part");
            })) << "the download did not start";
            ASSERT_FALSE(std::filesystem::exists(state_file));

            ASSERT_EQ(::kill(::getpid(), GetParam().signal), 0);
            // The signal is taken on the main loop; the program quits once this driver returns.
            EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(state_file); })) << "the window state was not saved";
        },
        private_instance());
    EXPECT_EQ(status, 0);

    auto state = nlohmann::json::parse(read_file(state_file).value_or(""), nullptr, false);
    ASSERT_TRUE(state.contains("trov")) << state.dump();
    EXPECT_EQ(state["trov"]["width"], 640);
    EXPECT_EQ(state["trov"]["height"], 420);
    EXPECT_EQ(listing(downloads), std::vector<std::string>{});
    // The quit stopped the download: its worker ends by itself.
    EXPECT_TRUE(wait_for_download_workers(std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal,
    ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGHUP, "SIGHUP"}, SignalCase{SIGINT, "SIGINT"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.name); });

} // namespace
