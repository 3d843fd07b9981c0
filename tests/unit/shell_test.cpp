/*
 * Tests shell pieces one by one: packaged asset lookup and response headers, parsing and clamping
 * of window feature strings, URL patterns and allow and deny rules for capabilities, hops onto the
 * main thread, the saved window-state file, and window attachments. Most tests run a table of
 * inputs through one function. The main-thread and attachment tests run a full AppFixture and call
 * settle to drain queued main-thread work between steps. One queue test keeps the MainThread alive
 * after the fixture has been destroyed, to check what happens to work posted once the application
 * has ended.
 */
#include "app/main_thread.h"
#include "app/windows.h"
#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/plugins/window_state.h"
#include "shell/shell_config.h"
#include "shell/window_features.h"
#include "support/app_fixture.h"
#include "support/packed_content.h"

#include <gtest/gtest.h>

#include <cmath>

#include <thread>

using namespace trov;
using namespace trov::testing;

namespace {

// Paths are percent-decoded and normalised before lookup, query and fragment are dropped, and ""
// and "/" both give the index. For example, "/css/../index.html" stays inside the package and
// serves the home page, while "/../index.html" climbs above the root and fails, as do encoded
// dots, an encoded NUL and a bad escape.
TEST(Assets, ServesPackagedFilesAndNothingOutsideThem)
{
    PackedContent content;
    shell::AssetStore store(content.assets());
    struct Case {
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {"/", "<p>home</p>"},
        {"", "<p>home</p>"},
        {"/index.html?x=1#top", "<p>home</p>"},
        {"/css/site.css", "p { color: teal }"},
        {"/css/../index.html", "<p>home</p>"},
        {"/%63ss/site%2Ecss", "p { color: teal }"},
        {"/../index.html", nullptr},
        {"/css/%2E%2E/%2E%2E/index.html", nullptr},
        {"/%2e%2e%2f%2e%2e%2fetc%2fpasswd", nullptr},
        {"/index.html%00.png", nullptr},
        {"/missing.js", nullptr},
        {"/%zz", nullptr},
    };
    for (const auto& c : cases) {
        auto asset = store.load(c.path);
        if (c.body) {
            ASSERT_TRUE(asset.ok()) << c.path << ": " << asset.error().message;
            EXPECT_EQ(asset->bytes, c.body) << c.path;
        } else {
            EXPECT_FALSE(asset.ok()) << c.path;
        }
    }
    // The MIME type comes from the package entry for the file.
    EXPECT_EQ(store.load("/css/site.css")->mime, "text/css");
}

// One entry, read first against a blob of 8 bytes and then against 40 bytes of filler; load must
// return an error in both cases.
TEST(Assets, DamagedPackageIsAnErrorNotACrash)
{
    std::vector<shell::EmbeddedAsset> entries{{"index.html", "text/html", 0, 40, 10}};
    std::string blob(8, 'x');
    shell::AssetStore outside({std::span(entries), blob});
    EXPECT_FALSE(outside.load("/").ok());
    blob.assign(40, 'x');
    shell::AssetStore garbage({std::span(entries), blob});
    EXPECT_FALSE(garbage.load("/").ok());
}

TEST(Assets, ResponsesNameTheirTypeForbidSniffingAndCarryTheConfiguredHeaders)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // With no configuration, a response carries only its type and nosniff.
    shell::ShellConfig plain;
    EXPECT_EQ(shell::packaged_response_headers(plain, "text/html"),
        (Headers {{"Content-Type", "text/html"}, {"X-Content-Type-Options", "nosniff"}}));

    // The configured headers follow, but never replace the type or turn sniffing back on.
    auto config = shell::parse_shell_config(R"({"identifier": "com.example.headers", "app": {"security": {
        "csp": "default-src 'self'",
        "headers": {"x-content-type-options": "sniff", "CONTENT-TYPE": "text/html", "Cross-Origin-Opener-Policy": "same-origin"}}}})");
    ASSERT_TRUE(config.ok()) << config.error().message;
    // Header names are compared without regard to case, so the configured x-content-type-options
    // and CONTENT-TYPE are dropped. The csp value is added as Content-Security-Policy right after
    // the fixed two, followed by the other configured headers.
    EXPECT_EQ(shell::packaged_response_headers(*config, "text/javascript"),
        (Headers {{"Content-Type", "text/javascript"}, {"X-Content-Type-Options", "nosniff"},
            {"Content-Security-Policy", "default-src 'self'"}, {"Cross-Origin-Opener-Policy", "same-origin"}}));
}

// Members are in x, y, width, height order, as the left and top case shows.
struct FeaturesCase {
    const char* text;
    shell::WindowFeatures features;
};

// The features read from `text` are `expected`, member by member.
void expect_features(const char* text, const shell::WindowFeatures& expected)
{
    // Only the four geometry members are compared.
    auto features = shell::parse_window_features(text);
    EXPECT_EQ(features.width, expected.width) << text;
    EXPECT_EQ(features.height, expected.height) << text;
    EXPECT_EQ(features.x, expected.x) << text;
    EXPECT_EQ(features.y, expected.y) << text;
}

TEST(WindowFeatures, ReadLikeBrowsersDo)
{
    // Spaces around names and values, a px suffix and the innerWidth, innerHeight, screenX and
    // screenY aliases are all accepted. A zero or non-numeric value leaves its member unset, and
    // unknown words such as noopener are ignored.
    const FeaturesCase cases[] = {
        {"width=500,height=600", {std::nullopt, std::nullopt, 500.0, 600.0}},
        {" width = 500 , height=600px, left=10, top=20", {10.0, 20.0, 500.0, 600.0}},
        {"innerWidth=320,innerHeight=200,screenX=5,screenY=6", {5.0, 6.0, 320.0, 200.0}},
        {"width=0,height=abc,noopener", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        expect_features(c.text, c.features);
}

TEST(WindowFeatures, OutOfRangeValuesBecomeSizesAWindowCanTake)
{
    constexpr double most = shell::max_window_extent;
    // A size that is negative, below 1, NaN or spelled as infinity stays unset, while a digit
    // string too large for a double, such as 1e400, clamps to `most`. Fractions are cut toward
    // zero: 500.7 becomes 500 and -20.9 becomes -20. Positions keep their sign and clamp to plus
    // or minus `most`.
    const FeaturesCase cases[] = {
        {"width=1e300,height=1e400", {std::nullopt, std::nullopt, most, most}},
        {"width=nan,height=NaN", {}},
        {"width=inf,height=-infinity", {}},
        {"width=-500,height=-1", {}},
        {"width=0.5,height=0.99", {}},
        {"width=500.7,height=1e-400", {std::nullopt, std::nullopt, 500.0, std::nullopt}},
        {"width=99999999999999999999,height=2147483648", {std::nullopt, std::nullopt, most, most}},
        {"left=-1e300,top=1e300", {-most, most, std::nullopt, std::nullopt}},
        {"left=nan,top=inf", {}},
        {"left=-20.9,top=1e400", {-20.0, most, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        expect_features(c.text, c.features);
}

TEST(WindowFeatures, SizesAreCutToTheMonitor)
{
    // The monitor is 3840 by 2160 at scale 2, so the width is cut to 3840 / 2 = 1920 and the
    // height comes out at 1040, under 2160 / 2. The position is kept, and sizes that already fit
    // are left alone.
    const shell::Monitor hidpi {{3840, 2160}, 2};
    auto fitted = shell::fit_to_monitor(shell::parse_window_features("width=5000,height=5000,left=10,top=20"), hidpi);
    EXPECT_EQ(fitted.width, 1920.0);
    EXPECT_EQ(fitted.height, 1040.0);
    EXPECT_EQ(fitted.x, 10.0);
    auto small = shell::fit_to_monitor(shell::parse_window_features("width=500,height=400"), hidpi);
    EXPECT_EQ(small.width, 500.0);
    EXPECT_EQ(small.height, 400.0);
    // No monitor known, or one that reports nonsense: the features stay as read.
    EXPECT_EQ(shell::fit_to_monitor(shell::parse_window_features("width=5000"), std::nullopt).width, 5000.0);
    // A NaN monitor width with scale 0 is treated like no monitor.
    const shell::Monitor broken {{std::nan(""), 1080}, 0};
    EXPECT_EQ(shell::fit_to_monitor(shell::parse_window_features("width=5000"), broken).width, 5000.0);
}

TEST(Capabilities, RemotePatternsMatchOriginAndPath)
{
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://example.com/*", "https://example.com/", true},
        {"https://example.com/*", "https://example.com/a/b?c#d", true},
        {"https://example.com/*", "https://EXAMPLE.com:443/x", true},
        {"https://example.com/*", "http://example.com/", false},
        {"https://example.com/*", "https://example.com:8443/", false},
        {"https://example.com/*", "https://example.com.evil.example/", false},
        {"https://example.com/*", "https://user@evil.example/", false},
        {"http://localhost:8080/*", "http://localhost:8080/app", true},
        {"https://[\\:\\:1]:8443/*", "https://[::1]:8443/", true},
        // Hosts meet in one form: lower case, IDNA ASCII, no trailing dot.
        {"https://bücher.de/*", "https://xn--bcher-kva.de/x", true},
        {"https://xn--bcher-kva.de/*", "https://bücher.de/x", true},
        {"https://BÜCHER.de/*", "https://xn--bcher-kva.de/", true},
        {"https://bücher.de/*", "https://bucher.de/", false},
        {"https://EXAMPLE.COM/*", "https://example.com/", true},
        {"https://example.com./*", "https://example.com/", true},
        {"https://example.com/*", "https://Example.Com./x", true},
        {"https://example.com./*", "https://example.com.evil.example/", false},
    };
    // Scheme, host and port must match exactly, with 443 the same as no port for https. The path
    // then matches the wildcard, and user info before an @ changes the host, so that URL does not
    // match.
    for (const auto& c : cases)
        EXPECT_EQ(shell::url_pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " " << c.url;
    // A pattern with no scheme, or with a port that is not a number, is rejected.
    EXPECT_FALSE(shell::validate_url_pattern("example.com/*").ok());
    EXPECT_FALSE(shell::validate_url_pattern("https://example.com:80x/*").ok());
}

TEST(Capabilities, DenyWinsOverAllow)
{
    shell::Authority authority;
    // With only this capability, "allow-set-zoom" lets set_zoom through and
    // "core:window:allow-close" lets the plugin's close command through, for the "trov" window.
    authority.add({"a", "", {"trov"}, {"allow-set-zoom", "core:window:allow-close"}, true, {}});
    EXPECT_TRUE(authority.allows("set_zoom", "trov", "trov://localhost/", true));
    EXPECT_TRUE(authority.allows("plugin:window|close", "trov", "trov://localhost/", true));
    // The "trov*" window pattern also covers "trov", so this deny beats the allow added earlier.
    authority.add({"b", "", {"trov*"}, {"deny-set-zoom"}, true, {}});
    EXPECT_FALSE(authority.allows("set_zoom", "trov", "trov://localhost/", true));
    EXPECT_FALSE(authority.allows("plugin:window|minimize", "trov", "trov://localhost/", true));
}

TEST(Capabilities, APluginsDefaultAllowsItsCommandsAndDeniesNone)
{
    shell::Authority authority;
    // A default permission set allows that plugin's commands; neither default covers window close,
    // so it stays denied.
    authority.add({"a", "", {"trov"}, {"core:path:default", "notification:default"}, true, {}});
    EXPECT_TRUE(authority.allows("plugin:path|resolve_directory", "trov", "trov://localhost/", true));
    EXPECT_TRUE(authority.allows("plugin:notification|notify", "trov", "trov://localhost/", true));
    EXPECT_FALSE(authority.allows("plugin:window|close", "trov", "trov://localhost/", true));
    // An explicit deny still wins over the default.
    authority.add({"b", "", {"trov"}, {"notification:deny-notify"}, true, {}});
    EXPECT_FALSE(authority.allows("plugin:notification|notify", "trov", "trov://localhost/", true));
    EXPECT_TRUE(authority.allows("plugin:notification|get_active", "trov", "trov://localhost/", true));
}

TEST(MainThreadHops, NativeWebViewWorkRunsAtOnceOnTheMainThreadAndLaterFromOthers)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = app.get_window("trov");
        bool ran = false;
        // On the main thread, with_native_webview runs the work before it returns.
        ASSERT_TRUE(with_native_webview(app, main, [&](shell::Window&) { ran = true; }).ok());
        EXPECT_TRUE(ran);

        ran = false;
        // From another thread, the call returns ok but only queues the work, which runs when
        // settle drains the queue.
        std::thread([&] { ASSERT_TRUE(with_native_webview(app, main, [&](shell::Window&) { ran = true; }).ok()); }).join();
        EXPECT_FALSE(ran);
        fixture.settle();
        EXPECT_TRUE(ran);

        bool dispatched = false;
        // dispatch_main_async always queues, even when called on the main thread.
        dispatch_main_async(app, [&] { dispatched = true; });
        EXPECT_FALSE(dispatched) << "never before the call returns";
        fixture.settle();
        EXPECT_TRUE(dispatched);
    });
}

TEST(MainThreadHops, WorkForAClosedWindowDoesNotRun)
{
    AppFixture fixture;
    // Multiple windows are enabled, and hide_on_close is off so a close destroys the window.
    fixture.trov_json = trov_json_with({{"hide_on_close", false}}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto added = app.get_window("trov-1");
        bool ran = false;
        // Work for trov-1 is queued from a worker, and the window is closed before settle, so the
        // queued work is dropped.
        std::thread([&] { (void)with_native_webview(app, added, [&](shell::Window&) { ran = true; }); }).join();
        fixture.window("trov-1")->request_close();
        fixture.settle();
        EXPECT_FALSE(ran);
        // Once the window is gone, even a call made on the main thread fails.
        EXPECT_FALSE(with_native_webview(app, added, [](shell::Window&) { }).ok());
    });
}

// Notes the thread that released it.
struct ReleaseProbe {
    // Slot that the destructor fills with the id of the thread that freed the probe.
    std::thread::id* released_on;
    ~ReleaseProbe() { *released_on = std::this_thread::get_id(); }
};

// Work that a worker posts may come after the application, and the backend, are gone: it reaches
// the queue, which is closed then, not freed memory. Nothing runs any more; what was queued is
// released on the main thread as the application ends, and what comes later is released where it
// was posted.
TEST(MainThreadHops, AfterTheApplicationEndedNothingRunsAndQueuedWorkIsReleasedOnTheMainThread)
{
    // Kept on the heap so the fixture can be destroyed partway through with reset.
    auto fixture = std::make_unique<AppFixture>();
    std::shared_ptr<shell::MainThread> queue;
    bool ran = false;
    std::thread::id queued_released;
    fixture->run([&](shell::App& app) {
        // A shared reference that keeps the queue alive after the application.
        queue = app.main_thread().shared_from_this();
        // The probe is owned only by the posted closure, so the probe's destructor shows where
        // that closure was released.
        std::thread([&, probe = std::make_shared<ReleaseProbe>(&queued_released)]() mutable {
            queue->post([&ran, probe = std::move(probe)] { ran = true; });
        }).join();
        // The closure is still pending when run returns, because nothing settled the queue before
        // then.
        EXPECT_EQ(queue->pending(), 1u);
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(queued_released, std::this_thread::get_id());
    EXPECT_EQ(queue->pending(), 0u);

    // The fixture is destroyed, and the queue stays closed from now on.
    fixture.reset();
    std::thread::id late_released;
    std::thread::id worker;
    std::thread([&, probe = std::make_shared<ReleaseProbe>(&late_released)]() mutable {
        worker = std::this_thread::get_id();
        queue->post([&ran, probe = std::move(probe)] { ran = true; });
    }).join();
    // After the end, run_or_post and run_queued run nothing either.
    queue->run_or_post([&ran] { ran = true; });
    queue->run_queued();
    EXPECT_FALSE(ran);
    // Work posted after the end is released on the thread that posted it.
    EXPECT_EQ(late_released, worker);
    EXPECT_EQ(queue->pending(), 0u);
}

TEST(WindowStateFile, UnreadableOrForeignContentStartsEmpty)
{
    // Text that is not a JSON object yields no states.
    EXPECT_TRUE(shell::read_window_states("not json").empty());
    EXPECT_TRUE(shell::read_window_states("[1,2]").empty());
    // Entries that are not objects are dropped, a field of the wrong type reads as 0, and the rest
    // is kept; writing and reading the result gives the same width again.
    auto states = shell::read_window_states(R"({"trov": {"width": 900, "height": "tall", "x": 5}, "bad": 3})");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states["trov"].width, 900);
    EXPECT_EQ(states["trov"].height, 0);
    EXPECT_EQ(states["trov"].x, 5);
    auto again = shell::read_window_states(shell::write_window_states(states));
    EXPECT_EQ(again["trov"].width, 900);
}

TEST(WindowStateFile, OutOfRangeValuesBecomeGeometryAWindowCanTake)
{
    struct Case {
        const char* entry;
        shell::SavedWindowState expected;
    };
    constexpr double most = shell::max_window_extent;
    // Sizes below 1 become 0, fractions are cut toward zero (12.7 becomes 12, -3.2 becomes -3),
    // and values beyond the range clamp to plus or minus `most`.
    const Case cases[] = {
        {R"({"width": 1e300, "height": 1.7e308, "x": -1e300, "y": 1e308})", {most, most, -most, most}},
        {R"({"width": -800, "height": 0, "x": 12.7, "y": -3.2})", {0, 0, 12, -3}},
        {R"({"width": 0.25, "height": 2147483648, "x": -2147483649, "y": 9007199254740993})", {0, most, -most, most}},
        {R"({"width": 1024.9, "height": 768, "x": 100, "y": 50})", {1024, 768, 100, 50}},
    };
    for (const auto& c : cases) {
        auto states = shell::read_window_states(std::string(R"({"trov": )") + c.entry + "}");
        ASSERT_EQ(states.size(), 1u) << c.entry;
        const auto& state = states["trov"];
        EXPECT_EQ(state.width, c.expected.width) << c.entry;
        EXPECT_EQ(state.height, c.expected.height) << c.entry;
        EXPECT_EQ(state.x, c.expected.x) << c.entry;
        EXPECT_EQ(state.y, c.expected.y) << c.entry;
    }
    // A number beyond what a double holds makes the whole file unreadable: nothing is restored.
    EXPECT_TRUE(shell::read_window_states(R"({"trov": {"width": 1e400, "height": 600}})").empty());
}

} // namespace

namespace {

TEST(Attachments, LiveExactlyAsLongAsTheWebView)
{
    // Adds 1 to the shared counter when destroyed, so the test can see exactly when an attachment
    // is freed.
    struct Counted {
        explicit Counted(int& releases)
            : releases(releases)
        {
        }
        ~Counted() { ++releases; }
        int& releases;
    };
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"multi_window", true}});
    fixture.run([&](shell::App& app) {
        open_additional_window_safe(app);
        auto window = app.get_window("trov-1");
        int releases = 0;
        // The window owns the attachment under its name until the webview goes.
        window->attach("observer", std::make_shared<Counted>(releases));
        EXPECT_TRUE(window->attachment("observer"));
        EXPECT_FALSE(window->attachment("other"));
        // Closing the window frees the attachment at once, even though `window` is still held.
        fixture.window("trov-1")->request_close();
        EXPECT_EQ(releases, 1);
        EXPECT_FALSE(window->attachment("observer"));
        // Dropping the last handle afterwards frees nothing more.
        window.reset();
        EXPECT_EQ(releases, 1);
    });
}

} // namespace
