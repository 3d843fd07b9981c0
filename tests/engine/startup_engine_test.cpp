/*
 * Starts the fixture program or a changed package, then checks what the first window gets and what
 * a start does for the desktop. The checks cover the page's configuration object and shell
 * internals, the window's size, cookies kept across two starts, the headers of packaged responses,
 * and the startup-notification messages a launcher hears. Each test isolates the user folders,
 * runs its checks as a driver inside run_fixture or run_package, and expects status 0.
 * StartupMessages listens on its own X connection to the root window and rebuilds each message
 * from its 20-byte pieces.
 */
#include "desktop_support.h"
#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
// Xlib's macros would hide names of the shell.
#undef Status
#undef None

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, copied into the environment of the second launch.
extern char** environ;

using namespace trov;
using namespace trov::engine;

namespace {

TEST(Startup, PageReceivesItsConfigurationAndTheWindowIsRevealed)
{
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The window is revealed only after the page exists, so visibility is waited for on
            // its own.
            ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));

            auto config = run_script(main->webview(), "window.trovConfig");
            ASSERT_TRUE(config);
            auto object = nlohmann::json::parse(*config);
            // The exact key count catches a key that was added or dropped, and the main window
            // must not carry page_popup.
            EXPECT_EQ(object.size(), 32u);
            EXPECT_EQ(object["title"], "Engine Fixture");
            EXPECT_EQ(object["width"], 800.0);
            EXPECT_EQ(object["url_type"], "local");
            EXPECT_EQ(object["site_styles"], true);
            EXPECT_FALSE(object.contains("page_popup"));

            EXPECT_EQ(run_script(main->webview(), "typeof window.__TROV_SHELL_INTERNALS__.invoke"), "\"function\"");
            EXPECT_EQ(run_script(main->webview(), "window.__TROV_SHELL_INTERNALS__.metadata.currentWindow.label"), "\"trov\"");
            EXPECT_EQ(run_script(main->webview(), "document.getElementById('ready').textContent"), "\"fixture page\"");
            int width = 0;
            int height = 0;
            // Reads the window's present size, so this checks the size the window was actually
            // given.
            gtk_window_get_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->webview()))), &width, &height);
            EXPECT_EQ(width, 800);
            EXPECT_EQ(height, 600);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// The text of the first file named `name` under `root`; empty when there is none yet.
std::string file_text_under(const std::filesystem::path& root, const std::string& name)
{
    // With an error code, a missing or unreadable root ends the loop at once and the function
    // returns an empty string instead of throwing.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
        it.increment(ec)) {
        if (it->path().filename() == name) {
            // The cookie database is binary, so it is read raw and the cookie value is searched
            // for as a substring.
            std::ifstream in(it->path(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return {};
}

// The storage of cookies is handed to the engine only once the main window's load has started;
// a cookie set by the response of that very first page still lands in the window's cookie file,
// and the first request of the next start already carries it, as a signed-in user needs.
TEST(Startup, TheFirstPagesCookiesAreKeptAndSentWithTheFirstRequestOfTheNextStart)
{
    auto home = isolate_user_folders();
    trov::testing::HttpServer server;
    server.on("/first.html", {.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "kept=from-the-first-response; Max-Age=3600; Path=/"}},
                                 .body = "<!doctype html><title>first</title><p>first</p>"});
    ChangedPackage package {nlohmann::json {{"url", server.url("/first.html")}, {"url_type", "web"}, {"restore_last_url", false}}};
    int status = run_package(
        package.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/first.html"));
            ASSERT_TRUE(main);
            EXPECT_EQ(run_script(main->webview(), "document.cookie"), "\"kept=from-the-first-response\"");
            // The cookie reaches the file later than document.cookie shows it, so the file is
            // polled until the value appears.
            EXPECT_TRUE(wait_until([&] { return file_text_under(home / "data", "cookies.sqlite").find("from-the-first-response") != std::string::npos; }))
                << "the cookie file under " << (home / "data") << " does not hold the first page's cookie";
        },
        private_instance());
    EXPECT_EQ(status, 0);

    status = run_package(
        package.package,
        [&] {
            FinishOnExit finish;
            ASSERT_TRUE(wait_for_page("trov", server.url("/first.html")));
        },
        private_instance());
    EXPECT_EQ(status, 0);
    auto requests = server.requests_for("/first.html");
    // requests[0] belongs to the first start, and requests[1] is the first request of the second
    // start.
    ASSERT_GE(requests.size(), 2u);
    // "(none)" makes a missing Cookie header readable in the failure message.
    EXPECT_EQ(requests[1].header("Cookie").value_or("(none)"), "kept=from-the-first-response");
}

TEST(Startup, InvokeChannelAnswersFromTheNativeSide)
{
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            run_script(main->webview(),
                "window.__TROV_SHELL_INTERNALS__.invoke('not_a_command', {}).then("
                "  (v) => { window.answer = 'resolved ' + v; }, (e) => { window.answer = e; }); 0");
            ASSERT_TRUE(wait_until([&] { return run_script(main->webview(), "window.answer !== undefined") == "true"; }));
            // The promise is rejected, and the rejection value is the ACL message as a plain
            // string.
            EXPECT_EQ(run_script(main->webview(), "window.answer"), "\"Command not_a_command not allowed by ACL\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(Startup, PackagedResponsesNameTheirTypeToScriptsAndForbidSniffing)
{
    isolate_user_folders();
    int status = run_fixture(
        [] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            auto headers_of = [&](const std::string& path) {
                return page_call(main->webview(),
                    "fetch('" + path + "').then((r) => [r.status, r.headers.get('Content-Type'), r.headers.get('X-Content-Type-Options')])");
            };
            // page_call returns "ok:" followed by the JSON of the promise's value, wrapped as a
            // JSON string, which is why the inner quotes are escaped.
            EXPECT_EQ(headers_of("index.html"), R"("ok:[200,\"text/html\",\"nosniff\"]")");
            EXPECT_EQ(headers_of("missing.js"), R"("ok:[404,\"text/plain\",\"nosniff\"]")");
            // With sniffing off, a page is never run as a script.
            EXPECT_EQ(page_call(main->webview(),
                          "new Promise((resolve) => { const s = document.createElement('script'); s.src = 'index.html';"
                          " s.onload = () => resolve('ran'); s.onerror = () => resolve('refused'); document.head.append(s); })"),
                R"("ok:\"refused\"")");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// Hears the startup-notification messages of the display as a launcher does: each comes to the
// root window in pieces of 20 bytes from a window of its sender's, the last piece ending in NUL.
class StartupMessages {
public:
    // Startup messages are sent to the root window with PropertyChangeMask as their event mask, so
    // selecting that mask here is what delivers them. XSync makes the selection take effect before
    // the constructor returns, so nothing sent afterwards is missed.
    StartupMessages()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_begin = XInternAtom(m_display, "_NET_STARTUP_INFO_BEGIN", False);
        m_more = XInternAtom(m_display, "_NET_STARTUP_INFO", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        XSync(m_display, False);
    }
    ~StartupMessages()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    // The messages complete so far.
    const std::vector<std::string>& messages()
    {
        // Drains only the events already queued, so the call never blocks.
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != ClientMessage || (event.xclient.message_type != m_begin && event.xclient.message_type != m_more))
                continue;
            // Partial text is kept per sender window, so pieces from several senders can
            // interleave without mixing.
            std::string& text = m_partial[event.xclient.window];
            // A BEGIN piece starts a fresh message and discards any leftover text from that
            // window.
            if (event.xclient.message_type == m_begin)
                text.clear();
            const char* piece = event.xclient.data.b;
            size_t length = strnlen(piece, 20);
            text.append(piece, length);
            // A piece without a NUL in its 20 bytes continues the message, and a shorter piece
            // ends it. A 45-byte message comes as 20, 20, then 5 bytes plus a NUL. A 40-byte
            // message needs a third piece with a NUL at its start, which has length 0.
            if (length < 20) {
                m_messages.push_back(std::move(text));
                m_partial.erase(event.xclient.window);
            }
        }
        return m_messages;
    }

private:
    Display* m_display;
    Atom m_begin = 0;
    Atom m_more = 0;
    std::map<Window, std::string> m_partial;
    std::vector<std::string> m_messages;
};

// The second launch comes from a launcher that waits for a window of the program: the running
// instance's window, shown for it, ends the launcher's feedback in the second launch's place.
TEST(Startup, SecondLaunchBringsTheRunningWindowBack)
{
    isolate_user_folders();
    int status = run_fixture([] {
        FinishOnExit finish;
        StartupMessages launcher;
        ASSERT_TRUE(launcher.ok());
        std::shared_ptr<shell::gtk::GtkShellWindow> main;
        ASSERT_TRUE(wait_until([&] { return (main = find_window("trov")) != nullptr; }));
        ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        ASSERT_TRUE(main->hide().ok());

        // The ID ends in _TIME and a number, the form startup IDs use to carry a timestamp; the
        // pid keeps the ID distinct from other runs.
        const std::string startup_id = "trov-engine-test-" + std::to_string(::getpid()) + "_TIME4242";
        std::vector<std::string> environment{"DESKTOP_STARTUP_ID=" + startup_id};
        // The child gets this process's environment, with any inherited DESKTOP_STARTUP_ID
        // replaced by this ID.
        for (char** entry = environ; *entry; ++entry) {
            if (!std::string_view(*entry).starts_with("DESKTOP_STARTUP_ID="))
                environment.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        char* argv[] = {const_cast<char*>(TROV_FIXTURE_PROGRAM), nullptr};
        ASSERT_EQ(posix_spawn(&child, TROV_FIXTURE_PROGRAM, nullptr, nullptr, argv, envp.data()), 0);
        int child_status = -1;
        // WNOHANG lets wait_until poll the child. After 20 seconds the child is killed so that it
        // does not outlive the test.
        bool ended = wait_until([&] { return waitpid(child, &child_status, WNOHANG) == child; }, std::chrono::seconds(20));
        if (!ended)
            kill(child, SIGKILL);
        ASSERT_TRUE(ended) << "the second launch did not end";
        EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
        EXPECT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        // No second main window named "trov-1" appears: the running instance answered the launch.
        EXPECT_EQ(find_window("trov-1"), nullptr);
        // The message a launcher takes as the end of its "starting" feedback for this ID.
        const std::string removal = "remove: ID=\"" + startup_id + "\"";
        EXPECT_TRUE(wait_until([&] {
            const auto& heard = launcher.messages();
            return std::find(heard.begin(), heard.end(), removal) != heard.end();
        })) << "the launch was not completed; heard " << launcher.messages().size() << " messages";
    });
    EXPECT_EQ(status, 0);
}

// A start ends the launcher's "starting" feedback of its own launch, once it is up: by the window
// it shows, or, hidden in the tray, by itself.
class OwnLaunch : public ::testing::TestWithParam<bool> { };

TEST_P(OwnLaunch, IsCompletedOnceTheProgramIsUp)
{
    const bool hidden = GetParam();
    isolate_user_folders();
    // Listening before the program starts: it ends the launch while it starts.
    StartupMessages launcher;
    ASSERT_TRUE(launcher.ok());
    const std::string startup_id = "trov-engine-test-own-" + std::to_string(::getpid()) + "_TIME4343";
    // Set before run_package so that the program started next reads this ID.
    ASSERT_EQ(::setenv("DESKTOP_STARTUP_ID", startup_id.c_str(), 1), 0);
    const std::string removal = "remove: ID=\"" + startup_id + "\"";
    // The tray is enabled on every platform, so start_to_tray has a tray to start hidden in.
    ChangedPackage changed(nlohmann::json{{"start_to_tray", hidden}},
        nlohmann::json{{"system_tray", {{"macos", true}, {"linux", true}, {"windows", true}}}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            EXPECT_TRUE(wait_until([&] {
                const auto& heard = launcher.messages();
                return std::find(heard.begin(), heard.end(), removal) != heard.end();
            })) << "the launch was not completed; heard " << launcher.messages().size() << " messages";
            // If the visibility is unknown, value_or(hidden) never equals !hidden, so an unknown
            // result fails in both cases.
            EXPECT_EQ(main->is_visible().value_or(hidden), !hidden);
            // Once only.
            const auto& heard = launcher.messages();
            // Exactly one removal message: the launch is ended once, not once by the window and
            // again by the program.
            EXPECT_EQ(std::count(heard.begin(), heard.end(), removal), 1);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// Names the two cases after the parameter, so test output shows which start was run.
INSTANTIATE_TEST_SUITE_P(Startup, OwnLaunch, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HiddenInTheTray" : "WithItsWindow"; });

} // namespace
