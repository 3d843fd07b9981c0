/*
 * Exercises run_download against a loopback HttpServer, with FakeEnvironment standing in for the
 * application side, a ManualClock driving the client's sense of time, and a DownloadNameRegistry
 * reserving file names. The fixture builds one client per test and reads its time from the manual
 * clock, so stall limits pass only when a test advances it. Tests either call run and wait for the
 * answer, or start the download on a thread, poll the folder until the file grows, and then move
 * the clock or release the server. Most tests then check the exact error text, the sequence of
 * toasts, which files are left in the folder, and that the registry holds no names.
 */
#include "app/downloads/task.h"

#include "support/http_server.h"
#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trov {
namespace {

using testing::HttpResponse;
using testing::HttpServer;
using testing::TempDir;

// The application side of a download, in memory: a folder, the window's address, its cookies, and
// a record of every toast and finished download.
class FakeEnvironment : public DownloadEnvironment {
public:
    // Only stores the folder; download_dir answers it unless folder_error has been set.
    explicit FakeEnvironment(std::filesystem::path folder)
        : folder(std::move(folder))
    {
    }

    // When folder_error holds a message it is answered as the error in place of the folder, so a
    // test can make the download fail before any request; the "folder error" case expects toasts
    // Started, CannotSave and no request.
    Result<std::filesystem::path> download_dir() override
    {
        if (folder_error)
            return make_error(*folder_error);
        return folder;
    }
    // Read without the mutex: every test that sets window does so before the download starts.
    std::optional<Url> window_url() override { return window; }
    // Records each URL asked about, in order, so a test can see one call per hop. With no cookies
    // function set it answers no header.
    std::optional<std::string> cookie_header(const Url& target) override
    {
        // Concurrent downloads call this from their own threads, so the records below are changed
        // only under the lock.
        std::lock_guard lock(mutex);
        cookie_targets.push_back(target.text());
        return cookies ? cookies(target) : std::nullopt;
    }
    // Both vectors grow together, so index i of toast_languages belongs to toasts[i].
    void toast(DownloadMessage message, const std::optional<std::string>& language) override
    {
        std::lock_guard lock(mutex);
        toasts.push_back(message);
        toast_languages.push_back(language);
    }
    // The language is ignored here; only the saved path is kept.
    void finished(const std::filesystem::path& path, const std::optional<std::string>&) override
    {
        std::lock_guard lock(mutex);
        finished_paths.push_back(path);
    }

    std::filesystem::path folder;
    std::optional<std::string> folder_error;
    std::optional<Url> window;
    // Given the target of each hop; an empty function or an empty answer means no Cookie header.
    std::function<std::optional<std::string>(const Url&)> cookies;

    // Guards the four record vectors below, which download threads fill.
    std::mutex mutex;
    std::vector<DownloadMessage> toasts;
    std::vector<std::optional<std::string>> toast_languages;
    std::vector<std::filesystem::path> finished_paths;
    std::vector<std::string> cookie_targets;
};

using Toasts = std::vector<DownloadMessage>;
// Short names let expectations read as lists such as {Started, Failed}.
constexpr auto Started = DownloadMessage::Started;
constexpr auto Failed = DownloadMessage::Failed;
constexpr auto CannotSave = DownloadMessage::CannotSave;

class DownloadTask : public ::testing::Test {
protected:
    DownloadTask()
    {
        // The client honours the proxy variables of the environment; the test server is local.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    }

    // The default file.bin is also the prefix tests look for in temporary names, ".file.bin.".
    DownloadFileParams params(const std::string& path, const std::string& filename = "file.bin")
    {
        DownloadFileParams p;
        p.url = server.url(path);
        p.filename = filename;
        return p;
    }

    // Every call shares the fixture's environment, client and registry, so state carries over
    // between runs in one test; ReusesTheConnection and the quit test depend on that.
    Result<std::filesystem::path> run(const DownloadFileParams& p) { return run_download(p, environment, client, names); }

    // Byte i is 'a' + (i*7)%26: i=0 gives 'a', i=1 'h', i=4 'c' (28%26=2). The pattern repeats
    // every 26 bytes, so a chunk written at the wrong offset differs from the expected body unless
    // the shift is a multiple of 26.
    static std::string body_of_size(size_t size)
    {
        std::string body(size, '\0');
        for (size_t i = 0; i < size; ++i)
            body[i] = char('a' + (i * 7) % 26);
        return body;
    }

    // A download on a thread of its own, as the command runs it.
    struct Running {
        std::thread thread;
        // Stored after result, so once done reads true the result is already written;
        // advance_until_ended polls it.
        std::atomic<bool> done = false;
        std::optional<Result<std::filesystem::path>> result;
    };

    // Running lives on the heap so the raw pointer the thread captures stays valid after the
    // unique_ptr is returned. The caller must join thread before the Running goes away, since
    // destroying a joinable std::thread terminates the program.
    std::unique_ptr<Running> start(const DownloadFileParams& p)
    {
        auto running = std::make_unique<Running>();
        running->thread = std::thread([this, p, raw = running.get()] {
            raw->result = run(p);
            raw->done = true;
        });
        return running;
    }

    // Waits until the download's file holds at least this many bytes (the transfer is surely
    // under way) and answers its size.
    size_t wait_for_file_of_size(size_t size)
    {
        // Polls every 5 ms with no deadline. Every entry counts, hidden .part files included, and
        // the size answered may be larger than asked.
        for (;;) {
            for (const auto& name : trov::testing::entries(dir.path())) {
                std::error_code error;
                // The error_code overload is used because a file can vanish between the listing
                // and this call, renamed at the end or deleted on quit; an error just skips that
                // entry.
                size_t now = size_t(std::filesystem::file_size(dir.path() / name, error));
                if (!error && now >= size)
                    return now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Moves the clock on by more than the stall limit, again and again, until the download ends:
    // the client looks about once a second, and its first look after the last byte may still
    // count from the time the clock shows then.
    void advance_until_ended(Running& download)
    {
        // Each round moves the clock 61 s, beyond the 60-second limit named in the stall errors,
        // then sleeps so the client thread can take its next look. The join comes only after done
        // is true, so result is set by then.
        while (!download.done) {
            clock.advance(std::chrono::seconds(61));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        download.thread.join();
    }

    HttpServer server;
    TempDir dir;
    // Members are built in declaration order, so dir exists before environment reads dir.path(),
    // and clock exists before the client's now function is built.
    FakeEnvironment environment {dir.path()};
    testing::ManualClock clock;
    // Kept as a Result so a test can replace it with an error after construction. Its now reads
    // the manual clock, so real time passing never counts as a stall.
    Result<std::shared_ptr<DownloadClient>> client
        = DownloadClient::create({.drain_time_limit = std::chrono::milliseconds(100), .now = [this] { return clock.now(); }});
    // Tests check size() is zero after each download, success or failure: a reservation does not
    // outlive its download.
    DownloadNameRegistry names;
};

TEST_F(DownloadTask, SavesTheBodyAndSendsTheHeaders)
{
    // Over two of the steps in which the file goes to the disk while the body arrives.
    std::string body = body_of_size(19 * 1024 * 1024 + 17);
    server.on("/files/report.pdf?x=1", HttpResponse {.body = body});
    environment.window = *Url::parse(server.url("/app/"));
    environment.cookies = [](const Url&) { return std::optional<std::string>("session=abc"); };

    // The "../" part of the name does not reach the path: the file is saved as report.pdf inside
    // the folder. The page URL's fragment is left out of the Referer checked below.
    DownloadFileParams p = params("/files/report.pdf?x=1", "../report.pdf");
    p.user_agent = "TestAgent/1.0";
    p.page_url = server.url("/app/page?q=2#section");
    p.language = "zh-CN";
    // Before this, window is on the same origin as the page, which is why a Referer is sent; see
    // UntrustedPageGivesNoReferrer.
    auto saved = run(p);

    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, dir.path() / "report.pdf");
    EXPECT_EQ(testing::read_text(*saved), body);
    EXPECT_EQ(environment.toasts, Toasts {Started});
    EXPECT_EQ(environment.toast_languages.front(), "zh-CN");
    EXPECT_EQ(environment.finished_paths, std::vector {*saved});
    // A successful download also releases its name reservation.
    EXPECT_EQ(names.size(), 0u);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Cookie"), "session=abc");
    EXPECT_EQ(requests[0].header("User-Agent"), "TestAgent/1.0");
    EXPECT_EQ(requests[0].header("Referer"), server.url("/app/page?q=2"));
    // No Accept-Encoding header is sent at all.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
}

TEST_F(DownloadTask, KeepsAnExistingFileAndTakesTheNextName)
{
    server.on("/f", HttpResponse {.body = "new"});
    // The existing file is kept and the new body goes to file-1.bin.
    testing::write_text(dir.path() / "file.bin", "old");
    auto saved = run(params("/f"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, dir.path() / "file-1.bin");
    EXPECT_EQ(testing::read_text(dir.path() / "file.bin"), "old");
    EXPECT_EQ(testing::read_text(dir.path() / "file-1.bin"), "new");
}

TEST_F(DownloadTask, SavesAnEmptyBody)
{
    // A 204 with no body still yields a saved, empty file rather than an error.
    server.on("/empty", HttpResponse {.status = 204, .reason = "No Content"});
    auto saved = run(params("/empty"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(testing::read_text(*saved), "");
}

TEST_F(DownloadTask, FollowsTenRedirectsButNotEleven)
{
    // /r0 leads to /r1 and so on up to /r11: eleven redirects before any body.
    for (int i = 0; i < 11; ++i)
        server.redirect("/r" + std::to_string(i), 302, "/r" + std::to_string(i + 1));
    server.on("/r11", HttpResponse {.body = "end"});
    server.on("/s1", HttpResponse {.body = "end"});
    // /s11 leads down to /s1 in ten hops, mixing 301 and 307: i=1 makes /s2 answer 301 to /s1, i=2
    // makes /s3 answer 307 to /s2.
    for (int i = 1; i <= 10; ++i)
        server.redirect("/s" + std::to_string(i + 1), i % 2 ? 301 : 307, "/s" + std::to_string(i));

    auto ten = run(params("/s11"));
    ASSERT_TRUE(ten.ok()) << ten.error().message;
    EXPECT_EQ(testing::read_text(*ten), "end");

    auto eleven = run(params("/r0"));
    ASSERT_FALSE(eleven.ok());
    EXPECT_EQ(eleven.error().message, "Download exceeded 10 redirects");
    // The chain is cut before the eleventh target is ever requested.
    EXPECT_EQ(server.requests_for("/r11").size(), 0u);
    // The first, successful run adds only Started; the second adds Started and then Failed.
    EXPECT_EQ(environment.toasts, (Toasts {Started, Started, Failed}));
    // Only the first run's file remains; the failed run left nothing.
    EXPECT_EQ(trov::testing::entries(dir.path()), std::set<std::string> {"file.bin"});
}

TEST_F(DownloadTask, ResolvesRelativeLocationsAndAsksCookiesPerHop)
{
    // "c?x" resolves against /a/b to /a/c?x.
    server.redirect("/a/b", 302, "c?x");
    // A scheme-relative Location keeps http and moves to a different host name, localhost, on the
    // same port.
    server.redirect("/a/c?x", 303, "//localhost:" + std::to_string(server.port()) + "/d");
    server.on("/d", HttpResponse {.body = "done"});
    auto saved = run(params("/a/b"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // Cookies are asked once per hop, for each resolved URL, including the host the redirect moved
    // to.
    EXPECT_EQ(environment.cookie_targets,
        (std::vector<std::string> {server.url("/a/b"), server.url("/a/c?x"), "http://localhost:" + std::to_string(server.port()) + "/d"}));
}

TEST_F(DownloadTask, ReferrerFollowsWhatTheLastHopSent)
{
    std::string other = "http://localhost:" + std::to_string(server.port());
    server.redirect("/start", 302, other + "/away");
    server.redirect("/away", 302, server.url("/back"));
    server.on("/back", HttpResponse {.body = "x"});
    environment.window = *Url::parse(server.url("/"));
    DownloadFileParams p = params("/start");
    // The credentials and the fragment in the page URL never appear in any Referer checked below.
    p.page_url = "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/page?q#frag";
    ASSERT_TRUE(run(p).ok());

    std::string page_origin = "http://127.0.0.1:" + std::to_string(server.port());
    // The first request, same origin as the page, gets the page's path and query.
    EXPECT_EQ(server.requests_for("/start").at(0).header("Referer"), page_origin + "/page?q");
    // After the move to another origin only the page's origin is sent.
    EXPECT_EQ(server.requests_for("/away").at(0).header("Referer"), page_origin + "/");
    // Back on the page's origin, but the previous hop sent only the origin.
    EXPECT_EQ(server.requests_for("/back").at(0).header("Referer"), page_origin + "/");
}

TEST_F(DownloadTask, UntrustedPageGivesNoReferrer)
{
    server.on("/f", HttpResponse {.body = "x"});
    // The window is on an app URL instead of the page's origin, and then no Referer is sent at
    // all.
    environment.window = *Url::parse("trov://localhost/index.html");
    DownloadFileParams p = params("/f");
    p.page_url = server.url("/page");
    ASSERT_TRUE(run(p).ok());
    EXPECT_EQ(server.requests_for("/f").at(0).header("Referer"), std::nullopt);
}

TEST_F(DownloadTask, HeaderInjectionIsLeftOut)
{
    server.on("/f", HttpResponse {.body = "x"});
    // A value holding CR LF is dropped whole, not cleaned: neither the Cookie nor the User-Agent
    // header is sent, and no extra header appears.
    environment.cookies = [](const Url&) { return std::optional<std::string>("a=1\r\nX-Injected: cookie"); };
    DownloadFileParams p = params("/f");
    p.user_agent = "UA\r\nX-Injected: agent";
    ASSERT_TRUE(run(p).ok());
    const auto request = server.requests_for("/f").at(0);
    EXPECT_EQ(request.header("X-Injected"), std::nullopt);
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
}

struct FailureCase {
    // Also becomes the test's name through cases::name.
    const char* description;
    // Readies the server, and the arguments and environment of the download of "/f".
    std::function<void(HttpServer&, DownloadFileParams&, FakeEnvironment&)> setup;
    // Compared exactly, or as a substring when error_is_part is set.
    std::string error;
    // The exact sequence of toasts expected.
    Toasts toasts;
    // Whether the download gets as far as asking the server.
    bool asks_server = true;
    // A transport error also names the time it took: the answer only has to contain `error`.
    bool error_is_part = false;
};

// Each case gets the full fixture afresh: its own server, folder, environment, client and
// registry.
class DownloadTaskFailure : public DownloadTask, public ::testing::WithParamInterface<FailureCase> { };

// setup runs after params("/f"), so a case may replace the URL or the file name. With no route set
// up the server answers /f with 404.
TEST_P(DownloadTaskFailure, AnswersTheErrorAndLeavesNoFile)
{
    const FailureCase& c = GetParam();
    DownloadFileParams p = params("/f");
    c.setup(server, p, environment);
    auto saved = run(p);
    ASSERT_FALSE(saved.ok()) << c.description;
    if (c.error_is_part) {
        EXPECT_NE(saved.error().message.find(c.error), std::string::npos) << c.description << ": " << saved.error().message;
    } else {
        EXPECT_EQ(saved.error().message, c.error) << c.description;
    }
    EXPECT_EQ(environment.toasts, c.toasts) << c.description;
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty()) << c.description;
    // A failed download never reports a finished path and never keeps a name reserved.
    EXPECT_TRUE(environment.finished_paths.empty());
    EXPECT_EQ(names.size(), 0u);
    if (!c.asks_server) {
        EXPECT_TRUE(server.requests().empty()) << c.description;
    }
}

// The toast lists record how far each case got: a cut-off body and an address that does not parse
// end with Started only, file-side failures add CannotSave, and the rest add Failed. The 500 case
// shows the server's own reason, "Oops", is replaced by the standard one. The cut-off body leaves
// 100000 - 40000 = 60000 bytes unread, as its message says.
INSTANTIATE_TEST_SUITE_P(Table, DownloadTaskFailure,
    ::testing::Values(FailureCase {"404", [](auto&, auto&, auto&) {}, "Download failed with HTTP status 404 Not Found", {Started, Failed}},
        FailureCase {"500 with its own reason",
            [](auto& s, auto&, auto&) { s.on("/f", HttpResponse {.status = 500, .reason = "Oops", .body = "e"}); },
            "Download failed with HTTP status 500 Internal Server Error", {Started, Failed}},
        FailureCase {"302 without Location", [](auto& s, auto&, auto&) { s.on("/f", HttpResponse {.status = 302, .reason = "Found"}); },
            "Download failed with HTTP status 302 Found", {Started, Failed}},
        FailureCase {"redirect to ftp", [](auto& s, auto&, auto&) { s.redirect("/f", 302, "ftp://127.0.0.1/file"); },
            "Downloads require an HTTP(S) URL", {Started, Failed}},
        FailureCase {"Location not ASCII", [](auto& s, auto&, auto&) { s.redirect("/f", 301, "/caf\xC3\xA9"); },
            "Invalid download redirect: Location header is not visible ASCII text", {Started, Failed}},
        FailureCase {"body cut off", [](auto& s, auto&, auto&) { s.on("/f", HttpResponse {.body = std::string(100000, 'x'), .cut_after = 40000}); },
            "Failed to get chunk: transfer closed with 60000 bytes remaining to read", {Started}},
        FailureCase {"file name holding NUL",
            [](auto& s, auto& p, auto&) {
                s.on("/f", HttpResponse {.body = "x"});
                // The length argument keeps the embedded NUL; built from the literal alone, the
                // string would end before it.
                p.filename = std::string("evil\0.txt", 9);
            },
            "Failed to create file: file name contains a NUL character", {Started, CannotSave}},
        FailureCase {"ftp refused before any request",
            [](auto& s, auto& p, auto&) { p.url = "ftp://127.0.0.1:" + std::to_string(s.port()) + "/f"; }, "Downloads require an HTTP(S) URL",
            {Started, Failed}, false},
        FailureCase {"address that is not a URL", [](auto&, auto& p, auto&) { p.url = "report.pdf"; },
            "Invalid URL: relative URL without a base", {Started}, false},
        FailureCase {"folder error",
            [](auto&, auto&, auto& e) { e.folder_error = "Download directory must be an absolute path or ~/path"; },
            "Download directory must be an absolute path or ~/path", {Started, CannotSave}, false},
        // Port 1 on the loopback has no listener.
        FailureCase {"connection that fails", [](auto&, auto& p, auto&) { p.url = "http://127.0.0.1:1/f"; }, "127.0.0.1", {Started, Failed},
            false, true}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

TEST_F(DownloadTask, AClientThatCouldNotBeBuiltFailsEveryDownload)
{
    // Replaced after the fixture is built; each run reads the current value, so both runs fail the
    // same way.
    client = make_error("Failed to build download HTTP client: no TLS");
    for (int i = 0; i < 2; ++i) {
        auto saved = run(params("/f"));
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, "Failed to build download HTTP client: no TLS");
    }
    EXPECT_EQ(environment.toasts, (Toasts {Started, Failed, Started, Failed}));
    // No download gets as far as a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTask, AFullDiskLeavesNoFile)
{
    server.on("/big", HttpResponse {.body = body_of_size(4 * 1024 * 1024)});
    // A file size limit makes writes fail as a full disk does, with an error instead of a signal.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // A 1 MiB limit against a 4 MiB body, so writing fails partway through.
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit and the handler are restored right after the run and before any ASSERT below, so a
    // failing assertion cannot leave them in place for later tests.
    auto saved = run(params("/big"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Failed to write chunk: File too large");
    // A write failure gives CannotSave rather than Failed, and the partial file is removed.
    EXPECT_EQ(environment.toasts, (Toasts {Started, CannotSave}));
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    EXPECT_EQ(names.size(), 0u);
}

TEST_F(DownloadTask, ConcurrentDownloadsOfOneNameGetTwoFiles)
{
    // The fast body waits for the slow download's request, so both files are open at once.
    server.on("/one", HttpResponse {.body = "first body", .hold_body_until_requests = 2});
    // The second body comes 4 bytes at a time with 5 ms pauses, so that file is still open while
    // the first is written.
    server.on("/two", HttpResponse {.body = "second body", .piece_size = 4, .pause = std::chrono::milliseconds(5)});
    std::optional<Result<std::filesystem::path>> first;
    std::optional<Result<std::filesystem::path>> second;
    // Each thread writes only its own optional, which is read after both joins.
    std::thread a([&] { first = run(params("/one", "same.txt")); });
    std::thread b([&] { second = run(params("/two", "same.txt")); });
    a.join();
    b.join();
    ASSERT_TRUE(first->ok()) << first->error().message;
    ASSERT_TRUE(second->ok()) << second->error().message;
    EXPECT_NE(first->value(), second->value());
    // Which download gets which name is not fixed; only the pair of names is checked.
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"same.txt", "same-1.txt"}));
    EXPECT_EQ(testing::read_text(first->value()), "first body");
    EXPECT_EQ(testing::read_text(second->value()), "second body");
}

TEST_F(DownloadTask, SimultaneousDownloadsOfOneNameNeverShareAFile)
{
    // Every head is sent before any body: all files are created while the others are open.
    constexpr int count = 4;
    for (int i = 0; i < count; ++i)
        server.on("/p" + std::to_string(i), HttpResponse {.body = "body " + std::to_string(i), .hold_body_until_requests = count});
    std::vector<std::optional<Result<std::filesystem::path>>> results(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = run(params("/p" + std::to_string(i), "same.txt")); });
    for (auto& thread : threads)
        thread.join();
    std::set<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(results[size_t(i)]->ok()) << results[size_t(i)]->error().message;
        paths.insert(results[size_t(i)]->value());
        EXPECT_EQ(testing::read_text(results[size_t(i)]->value()), "body " + std::to_string(i));
    }
    // Four distinct paths: no two downloads ended up in one file.
    EXPECT_EQ(paths.size(), size_t(count));
}

TEST_F(DownloadTask, ReusesTheConnection)
{
    server.on("/a", HttpResponse {.body = "a"});
    server.redirect("/r1", 302, "/r2");
    // A redirect that carries a body of its own.
    server.on("/r2", HttpResponse {.status = 301, .reason = "Moved", .headers = {{"Location", "/b"}}, .body = "moved to /b"});
    server.on("/b", HttpResponse {.body = "b"});
    ASSERT_TRUE(run(params("/a", "a")).ok());
    ASSERT_TRUE(run(params("/r1", "b")).ok());
    EXPECT_FALSE(run(params("/missing", "c")).ok());
    ASSERT_TRUE(run(params("/a", "d")).ok());
    // /a once, /r1, /r2 and /b for the second run, /missing, then /a again: 1 + 3 + 1 + 1 = 6
    // requests, all over one connection despite a redirect body and a 404.
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(DownloadTask, DoesNotWaitForAStalledOrLongErrorBody)
{
    // The first body is announced but never comes, the second is long and slow; neither answer
    // waits for its body.
    server.on("/slow-error", HttpResponse {.status = 500, .reason = "Internal Server Error", .body = std::string(100, 'x'),
                                  .hold_body_until_requests = 1000});
    // Sending this body in full takes a hundred 1000-byte pieces with 50 ms pauses, about 5 s.
    server.on("/long-error", HttpResponse {.status = 403, .reason = "Forbidden", .body = std::string(100000, 'x'), .piece_size = 1000,
                                  .pause = std::chrono::milliseconds(50)});
    auto slow = run(params("/slow-error"));
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().message, "Download failed with HTTP status 500 Internal Server Error");
    auto long_body = run(params("/long-error"));
    ASSERT_FALSE(long_body.ok());
    EXPECT_EQ(long_body.error().message, "Download failed with HTTP status 403 Forbidden");
}

TEST_F(DownloadTask, AServerThatStallsMidBodyFailsAndLeavesNoFile)
{
    // The head and 10 bytes come at once; the rest never does.
    server.on("/stall", HttpResponse {.body = std::string(100, 'x'), .hold_body_until_requests = 1000, .sent_before_hold = 10});
    auto download = start(params("/stall"));
    // The first 10 bytes are on disk, so the download is surely mid-body before the clock moves.
    wait_for_file_of_size(10);
    advance_until_ended(*download);
    ASSERT_FALSE(download->result->ok());
    EXPECT_EQ(download->result->error().message, "Failed to get chunk: no data received for 60 seconds");
    // A stall mid-body ends with Started only, no Failed toast, and the partial file is removed.
    EXPECT_EQ(environment.toasts, (Toasts {Started}));
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    EXPECT_EQ(names.size(), 0u);
}

TEST_F(DownloadTask, WhileTheBodyArrivesOnlyAHiddenTemporaryFileExists)
{
    // The body waits for a second request, so the first download is surely mid-body meanwhile.
    const std::string body = body_of_size(100);
    // /other below is the second request, and it is what releases this body.
    server.on("/held", HttpResponse {.body = body, .hold_body_until_requests = 2, .sent_before_hold = 10});
    server.on("/other", HttpResponse {.body = "other"});
    auto download = start(params("/held", "held.bin"));
    wait_for_file_of_size(10);

    auto during = trov::testing::entries(dir.path());
    ASSERT_EQ(during.size(), 1u);
    const std::string& temporary = *during.begin();
    // The temporary file is hidden by its leading dot and ends in .part.
    EXPECT_TRUE(temporary.starts_with(".held.bin.") && temporary.ends_with(".part")) << temporary;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "held.bin"));
    // The final name stays reserved all the while.
    EXPECT_EQ(check_file_or_append(dir.path() / "held.bin", names), (dir.path() / "held-1.bin").string());

    // This request releases the held body, so the started download can finish.
    ASSERT_TRUE(run(params("/other", "other.txt")).ok());
    download->thread.join();
    ASSERT_TRUE(download->result->ok()) << download->result->error().message;
    EXPECT_EQ(download->result->value(), dir.path() / "held.bin");
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"held.bin", "other.txt"}));
    EXPECT_EQ(testing::read_text(dir.path() / "held.bin"), body);
    // Compared as sets because the two downloads may finish in either order.
    EXPECT_EQ(std::set(environment.finished_paths.begin(), environment.finished_paths.end()),
        (std::set<std::filesystem::path> {dir.path() / "other.txt", dir.path() / "held.bin"}));
}

TEST_F(DownloadTask, AKilledProcessLeavesNothingUnderTheFinalName)
{
    // The head and 10 bytes come at once; the rest never does. A child process runs the download
    // and is killed mid-body, as a crash or a power loss would stop it.
    server.on("/stall", HttpResponse {.body = std::string(100, 'x'), .hold_body_until_requests = 1000, .sent_before_hold = 10});
    // Checked before the fork so that a failing assertion never runs in the child.
    ASSERT_TRUE(client.ok());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)run(params("/stall"));
        ::_exit(0);
    }
    wait_for_file_of_size(10);
    // SIGKILL cannot be caught, so no cleanup of the download runs in the child.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_FALSE(std::filesystem::exists(dir.path() / "file.bin"));
    auto left = trov::testing::entries(dir.path());
    ASSERT_EQ(left.size(), 1u);
    // Only the hidden .part file remains; the final name was never used.
    EXPECT_TRUE(left.begin()->starts_with(".file.bin.") && left.begin()->ends_with(".part")) << *left.begin();
}

TEST_F(DownloadTask, AServerThatNeverAnswersFails)
{
    // A listener that never accepts: the connection is made and the request sent, but no answer
    // comes.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed address asks for port 0, so bind picks a free port, which getsockname then reads
    // back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    DownloadFileParams p = params("/f");
    p.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/f";

    auto download = start(p);
    advance_until_ended(*download);
    ::close(listener);
    ASSERT_FALSE(download->result->ok());
    // Unlike the mid-body stall, this message has no "Failed to get chunk:" prefix, and the toasts
    // include Failed.
    EXPECT_EQ(download->result->error().message, "no data received for 60 seconds");
    EXPECT_EQ(environment.toasts, (Toasts {Started, Failed}));
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
}

TEST_F(DownloadTask, ASlowBodyThatKeepsComingIsNotAStall)
{
    // Every piece comes 40 s (on the manual clock) after the one before: never a minute of
    // silence, though the whole takes minutes. The clock moves only once a new piece has been
    // written, so the client has seen each piece before the next 40 s pass.
    const std::string body = body_of_size(60);
    // Six pieces of 10 bytes, 20 ms apart in real time.
    server.on("/slow", HttpResponse {.body = body, .piece_size = 10, .pause = std::chrono::milliseconds(20)});
    auto download = start(params("/slow"));
    // Each round waits for a larger file, then moves the clock 40 s; no gap on the manual clock
    // reaches 60 s. For example, seen 0 waits for at least 1 byte and gets 10; the next round
    // waits for 11, and the loop ends once seen reaches 60.
    for (size_t seen = 0; seen < body.size();) {
        seen = wait_for_file_of_size(seen + 1);
        clock.advance(std::chrono::seconds(40));
    }
    download->thread.join();
    ASSERT_TRUE(download->result->ok()) << download->result->error().message;
    EXPECT_EQ(testing::read_text(download->result->value()), body);
}

TEST_F(DownloadTask, AQuitDeletesTheFileOfADownloadInFlight)
{
    server.on("/held", HttpResponse {.body = std::string(100, 'x'), .hold_body_until_requests = 1000, .sent_before_hold = 10});
    server.on("/done", HttpResponse {.body = "complete"});
    auto finished = run(params("/done", "done.txt"));
    ASSERT_TRUE(finished.ok());
    auto download = start(params("/held", "held.bin"));
    wait_for_file_of_size(10);

    // Only the in-flight download has a partial file; the finished done.txt is not counted and not
    // touched.
    EXPECT_EQ(names.remove_partial_files(), 1u);
    // The finished file stays; the partial one is gone at once, and its download ends.
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"done.txt"}));
    download->thread.join();
    ASSERT_FALSE(download->result->ok());
    // The download in flight ends with this error rather than waiting for its held body.
    EXPECT_EQ(download->result->error().message, "Download stopped: the application is quitting");
    EXPECT_EQ(environment.finished_paths, (std::vector<std::filesystem::path> {*finished}));
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"done.txt"}));
    EXPECT_EQ(names.size(), 0u);

    // A download that starts after the quit keeps no file either.
    server.on("/late", HttpResponse {.body = "late"});
    // After remove_partial_files, a download that starts later also fails and leaves no file.
    EXPECT_FALSE(run(params("/late", "late.txt")).ok());
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"done.txt"}));
}

} // namespace
} // namespace trov
