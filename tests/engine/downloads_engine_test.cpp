// The web view's own downloads on the real engine: their bookkeeping does not depend on the
// window that started them, and a refusal is told once.

#include "app/downloads/engine_downloads.h"
#include "base/files.h"
#include "desktop_support.h"
#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;

namespace {

// Sends one request to the test server and waits for its answer.
void request(uint16_t port, const std::string& path, std::string_view ending)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    // The answer ends with its body; the server may keep the connection open after it.
    std::string answer;
    char buffer[256];
    ssize_t n;
    while (answer.find("\r\n\r\n") == std::string::npos || !answer.ends_with(ending)) {
        n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
}

std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EngineDownloads, APopupClosedMidDownloadStillEndsInTheMainWindow)
{
    auto root = isolate_user_folders();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // A file manager on the session bus, to see what reveal_download asks it to show.
    MockService files({"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"},
        "org.freedesktop.FileManager1");
    ASSERT_TRUE(files.ok());
    files.call_mock("/org/freedesktop/FileManager1", "AddMethod", g_variant_new("(sssss)", "", "ShowItems", "ass", "", ""));

    trov::testing::HttpServer server;
    const std::string body(64 * 1024, 'x');
    trov::testing::HttpResponse report{200, "OK",
        {{"Content-Type", "application/octet-stream"}, {"X-Content-Type-Options", "nosniff"},
            {"Content-Disposition", "attachment; filename=\"report.bin\""}}, body};
    // The rest of the body waits for the test's own request, sent once the popup has closed.
    report.sent_before_hold = 1024;
    report.hold_body_until_requests = 2;
    server.on("/files/report.bin", report);
    server.on("/release", {200, "OK", {}, "released"});

    int status = run_with_desktop([&](shell::App& app, const MainWindow& main) {
        // A blank window that the page then sends on, as pages open sign-in windows.
        run_script(main->webview(), "window.open('about:blank', '', 'width=400,height=300').location.href = '"
                + server.url("/files/report.bin") + "'; 0");
        std::shared_ptr<shell::gtk::GtkShellWindow> popup;
        ASSERT_TRUE(wait_until([&] { return (popup = find_window("trov-popup-1")) != nullptr; }));
        // The download has chosen its destination; its body is still held back.
        ASSERT_TRUE(wait_until([&] {
            auto downloads = app.state<EngineDownloads>();
            return downloads && downloads->running() == 1;
        }));
        ASSERT_TRUE(popup->close().ok());
        popup.reset();
        ASSERT_TRUE(wait_until([&] { return find_window("trov-popup-1") == nullptr; }));

        request(server.port(), "/release", "released");
        const auto file = root / "Downloads" / "report.bin";
        EXPECT_TRUE(wait_until([&] { return read_file(file).value_or("") == body; })) << ::testing::PrintToString(listing(file.parent_path()));
        EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download successful, click to show in folder~"); }));
        EXPECT_EQ(app.state<EngineDownloads>()->running(), 0u);

        // The toast's action shows the file in its folder.
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('reveal_download')"), "\"ok:null\"");
        char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        const std::string expected = "[<['" + std::string(uri) + "']>, <''>]";
        g_free(uri);
        auto calls = files.calls("/org/freedesktop/FileManager1");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"ShowItems", expected}));
    });
    EXPECT_EQ(status, 0);
}

// A download that no window of the shell started (the engine's own, or one whose window had
// already gone when it began) still lands in the download folder under a free name, and the main
// window tells its end.
TEST(EngineDownloads, ADownloadWithoutAWindowEndsInTheDownloadFolderAndTheMainWindow)
{
    auto root = isolate_user_folders();
    const auto folder = root / "chosen";
    ASSERT_TRUE(write_file_atomic(folder / "report.bin", "an earlier download").ok());
    trov::testing::HttpServer server;
    server.on("/files/report.bin", {200, "OK",
        {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment; filename=\"report.bin\""}}, "report"});
    ChangedPackage changed(nlohmann::json::object(), {{"download_dir", folder.string()}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitDownload* download = webkit_web_context_download_uri(webkit_web_view_get_context(main->webview()), server.url("/files/report.bin").c_str());
        EXPECT_EQ(webkit_download_get_web_view(download), nullptr);
        EXPECT_TRUE(wait_until([&] { return read_file(folder / "report-1.bin").value_or("") == "report"; }))
            << ::testing::PrintToString(listing(folder));
        EXPECT_EQ(read_file(folder / "report.bin").value_or(""), "an earlier download");
        EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download successful, click to show in folder~"); }));
        g_object_unref(download);
    });
    EXPECT_EQ(status, 0);
}

// The download folder cannot be made, so the engine's download is refused: the user hears why,
// once; the cancellation that follows the refusal is not told again as a failed download.
TEST(EngineDownloads, ARefusedDownloadIsToldOnce)
{
    auto root = isolate_user_folders();
    ASSERT_TRUE(write_file_atomic(root / "occupied", "a file, where the folder's parent should be").ok());
    ChangedPackage changed(nlohmann::json::object(), {{"download_dir", (root / "occupied" / "Downloads").string()}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        // A blob address cannot be fetched natively, so the page leaves it to the web view.
        run_script(main->webview(),
            "const link = document.createElement('a'); link.href = URL.createObjectURL(new Blob(['notes']));"
            "link.setAttribute('download', 'notes.txt'); document.body.append(link); link.click(); 0");
        const std::string cannot_save = "Cannot save to the download directory~";
        ASSERT_TRUE(wait_until([&] { return toast_shown(main->webview(), cannot_save); }));
        EXPECT_EQ(run_script(main->webview(),
                      "Array.from(document.body.querySelectorAll('div')).map((d) => d.textContent).filter((t) => t.endsWith('~')).join('|')"),
            nlohmann::json(cannot_save).dump());
    });
    EXPECT_EQ(status, 0);
}

// A server that closes the connection before the length it declared: a failed download, and the
// short file does not keep the name. (The engine here reports the failure itself; the shell also
// checks the length of what the engine calls finished.)
TEST(EngineDownloads, ABodyShorterThanDeclaredFailsAndLeavesNoFile)
{
    auto root = isolate_user_folders();
    trov::testing::HttpServer server;
    trov::testing::HttpResponse cut{200, "OK",
        {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment; filename=\"report.bin\""}},
        std::string(100000, 'x')};
    cut.cut_after = 40000;
    server.on("/files/report.bin", cut);
    int status = run_with_desktop([&](shell::App& app, const MainWindow& main) {
        // The web view is sent to the address and finds a download there.
        webkit_web_view_load_uri(main->webview(), server.url("/files/report.bin").c_str());
        EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download failed~"); }));
        EXPECT_EQ(listing(root / "Downloads"), std::vector<std::string> {});
        EXPECT_EQ(app.state<EngineDownloads>()->running(), 0u);
    });
    EXPECT_EQ(status, 0);
}

// A server that sends part of the body and then nothing: once the download has been quiet for its
// time limit (here brought forward, as a minute passes), it is stopped, told as failed, and no
// file keeps the name.
TEST(EngineDownloads, AStalledDownloadIsStoppedAndLeavesNoFile)
{
    auto root = isolate_user_folders();
    trov::testing::HttpServer server;
    trov::testing::HttpResponse held{200, "OK",
        {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment; filename=\"report.bin\""}},
        std::string(100000, 'x')};
    held.sent_before_hold = 1024;
    held.hold_body_until_requests = 1000;
    server.on("/files/report.bin", held);
    int status = run_with_desktop([&](shell::App& app, const MainWindow& main) {
        WebKitDownload* download = webkit_web_context_download_uri(webkit_web_view_get_context(main->webview()), server.url("/files/report.bin").c_str());
        ASSERT_TRUE(wait_until([&] { return webkit_download_get_received_data_length(download) >= 1024; }));
        auto downloads = app.state<EngineDownloads>();
        ASSERT_EQ(downloads->running(), 1u);
        // The download's id is the backend's; this process starts no other download.
        auto later = app.clock().now() + EngineDownloads::stall_limit;
        int stopped = 0;
        for (EngineDownloads::Id id = 1; id < 100; ++id) {
            auto next = downloads->check_stall(id, later);
            stopped += next && *next == shell::Duration::zero();
        }
        EXPECT_EQ(stopped, 1);
        EXPECT_TRUE(wait_until([&] { return toast_shown(main->webview(), "Download failed~"); }));
        EXPECT_EQ(listing(root / "Downloads"), std::vector<std::string> {});
        EXPECT_EQ(downloads->running(), 0u);
        g_object_unref(download);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
