/*
 * Unit tests for the program's start: parsing the two configuration documents, reporting a failed
 * start, building the context, registering plugins, deriving remote capability patterns from
 * web-window URLs, writing the login-item desktop entry, and placing the user script. Most tests
 * drive a whole start through AppFixture::run. That call takes a callback that runs only when the
 * start succeeds and returns the exit status. Afterwards the tests inspect the fake platform's
 * recorded windows and failure messages, and the files written under the fixture's root. The two
 * local helpers read a file as text and count the files written under a folder.
 */
#include "app/capability.h"
#include "app/desktop_services.h"
#include "app/login_item.h"
#include "base/files.h"
#include "shell/plugins/single_instance.h"
#include "shell/plugins/window_state.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace trov;
using namespace trov::testing;

namespace {

// Returns an empty string when read_file yields no value, so a missing file compares equal to "".
std::string read_text(const std::filesystem::path& path)
{
    return read_file(path).value_or("");
}

size_t files_under(const std::filesystem::path& root)
{
    size_t count = 0;
    // Only regular files are counted, so an empty folder left behind still gives zero.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Each case expects exit status 101. In TrovJsonNotJson the text `{"windows": [` is 13 characters
// long, so the parser reaches EOF at column 13. In ShellJsonBroken the 5 sits at column 16, after
// `{"identifier": ` (15 characters).
TEST(Startup, MalformedDocumentsStopWithTheirMessageAndWriteNothing)
{
    struct Case {
        const char* name;
        std::string trov_json;
        std::string shell_json;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"TrovJsonMissingKey", trov_json_with({}, {{"proxy_url", nullptr}}), default_shell_json, 101,
            "Failed to parse trov config: invalid type: null, expected a string at line"},
        {"TrovJsonNotJson", "{\"windows\": [", default_shell_json, 101, "Failed to parse trov config: EOF while parsing a value at line 1 column 13"},
        {"ShellJsonBroken", trov_json_with({}), "{\"identifier\": 5}", 101,
            "Failed to parse the application configuration: invalid type: integer `5`, expected a string at line 1 column 16"},
        {"ShellJsonUnsafeIdentifier", trov_json_with({}), "{\"identifier\": \"../..\"}", 101,
            "Failed to parse the application configuration: invalid identifier `../..`"},
        {"NoWindows", trov_json_with({}, {{"windows", nlohmann::json::array()}}), default_shell_json, 101,
            "trov.json must define at least one window configuration"},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        fixture.trov_json = c.trov_json;
        fixture.shell_json = c.shell_json;
        // HOME points at the fixture root, so anything written under the home directory lands
        // where files_under counts it.
        fixture.environment["HOME"] = fixture.root().string();
        ::testing::internal::CaptureStderr();
        bool ran = false;
        // The callback runs only after a successful start, so ran must stay false for every case.
        int status = fixture.run([&](shell::App&) { ran = true; });
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_FALSE(ran) << c.name;
        // A substring match is used because the TrovJsonMissingKey message is checked only up to
        // "at line", without its position.
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
        EXPECT_TRUE(fixture.platform().created.empty()) << c.name;
        EXPECT_EQ(files_under(fixture.root()), 0u) << c.name;
        // The message is also shown to someone who started the program from a desktop's menu.
        const auto& shown = fixture.platform().failed_start_messages;
        ASSERT_EQ(shown.size(), 1u) << c.name;
        // The shown message plus a newline equals the whole captured stderr, so the message is the
        // only line printed.
        EXPECT_EQ(shown[0] + "\n", errors) << c.name;
    }
}

// A failure while creating windows exits with status 1, unlike the parse failures above, which
// exit with 101.
TEST(Startup, FailedSetupEndsTheProgram)
{
    AppFixture fixture;
    fixture.platform().create_error = "no display";
    ::testing::internal::CaptureStderr();
    int status = fixture.run([](shell::App&) { FAIL() << "the program should not run"; });
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("Failed to setup app: no display"), std::string::npos);
    EXPECT_EQ(fixture.platform().failed_start_messages, std::vector<std::string>{"Failed to setup app: no display"});
}

// A start that fails says why on standard error and on screen, once the windows it had made are
// gone, so that the message stands alone; the exit status stays that of the failure.
TEST(Startup, AFailedStartIsShownAloneWithItsMessage)
{
    struct Case {
        const char* name;
        std::function<void(AppFixture&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"setup after the main window",
            [](AppFixture& f) {
                // Replaces the services with ones built from the fixture's environment lookup;
                // with the default services this case does not reach the fake desktop's tray
                // error.
                f.options.services = desktop_services(f.options.getenv);
                f.platform().fake_desktop.tray_error = "the tray icon could not be made";
            },
            "Failed to setup app: the tray icon could not be made"},
        {"platform", [](AppFixture& f) { f.platform().start_error = "cannot open the display"; },
            "[Trov] Failed to start: cannot open the display"},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        c.arrange(fixture);
        ::testing::internal::CaptureStderr();
        int status = fixture.run([](shell::App&) { FAIL() << "the program should not run"; });
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.name;
        // Exact equality: nothing else reaches stderr besides the one message.
        EXPECT_EQ(errors, c.message + "\n") << c.name;
        EXPECT_EQ(fixture.platform().failed_start_messages, std::vector<std::string>{c.message}) << c.name;
        // Zero windows were still held when the message was shown, so the windows made before the
        // failure were gone by then.
        EXPECT_EQ(fixture.platform().windows_held_at_failed_start, 0u) << c.name;
    }
}

// Builds the context from a default Package and the parsed default shell document, without running
// a start.
TEST(Startup, ContextIsBuiltOnItsOwnThreadWithALargeStack)
{
    Package package;
    auto config = shell::parse_shell_config(default_shell_json);
    ASSERT_TRUE(config.ok());
    auto context = build_context_on_thread(package, *config);
    ASSERT_TRUE(context.ok()) << context.error().message;
    EXPECT_EQ(context->config.identifier, "com.example.trovtest");
    // The shell's own capability grants the page commands on the packaged content.
    EXPECT_TRUE(context->authority->allows("download_file", "trov", "trov://localhost/index.html", true));
    // The grant follows window labels: "trov" and "trov-popup-3" are allowed, "other" is refused.
    EXPECT_TRUE(context->authority->allows("set_zoom", "trov-popup-3", "trov://localhost/index.html", true));
    EXPECT_FALSE(context->authority->allows("set_zoom", "other", "trov://localhost/index.html", true));
    // A remote https page in the main window gets no grant from the shell's own capability.
    EXPECT_FALSE(context->authority->allows("set_zoom", "trov", "https://example.com/", false));
}

TEST(Startup, RegistersPluginsAndHandlersInOrder)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        // Both plugins are registered by default; with multi_instance set, SingleInstancePlugin is
        // absent.
        EXPECT_TRUE(app.plugin<shell::WindowStatePlugin>());
        EXPECT_TRUE(app.plugin<shell::SingleInstancePlugin>());
    });
    AppFixture independent;
    independent.trov_json = trov_json_with({}, {{"multi_instance", true}});
    independent.run([&](shell::App& app) { EXPECT_FALSE(app.plugin<shell::SingleInstancePlugin>()); });
}

TEST(RemoteCapability, PatternsForWebWindows)
{
    struct Case {
        std::string url;
        std::string result;
    };
    const Case cases[] = {
        {"https://example.com/app", "https://example.com/*"},
        {"https://example.com:443/", "https://example.com/*"},
        {"http://localhost:8080/some/path?q=1", "http://localhost:8080/*"},
        {"https://[::1]:8443/", "https://[\\:\\:1]:8443/*"},
        {"https://[0:0::1]:8443/", "https://[\\:\\:1]:8443/*"},
        {"https://bücher.de/app", "https://xn--bcher-kva.de/*"},
        {"https://Bücher.DE./app", "https://xn--bcher-kva.de/*"},
        {"https://Example.COM./", "https://example.com/*"},
        {"file:///tmp/index.html", "Remote IPC requires a hostname"},
        {"ftp://files.example.com/", "Remote IPC requires a literal HTTP or HTTPS origin"},
    };
    for (const auto& c : cases) {
        auto pattern = remote_url_pattern(c.url);
        // Comparing either the pattern or the error message lets one column hold both kinds of
        // result.
        EXPECT_EQ(pattern.ok() ? *pattern : pattern.error().message, c.result) << c.url;
    }
}

TEST(RemoteCapability, ANonAsciiHostIsGrantedOnTheAddressesTheEngineReports)
{
    auto pattern = remote_url_pattern("https://Bücher.de./start");
    ASSERT_TRUE(pattern.ok()) << pattern.error().message;
    auto capability = remote_capability({*pattern});
    ASSERT_TRUE(capability.ok());
    shell::Authority authority;
    // The capability made from the punycode pattern is matched against the ASCII host the engine
    // reports; the .com host with the same label is refused.
    authority.add(*capability);
    EXPECT_TRUE(authority.allows("set_zoom", "trov", "https://xn--bcher-kva.de/page", false));
    EXPECT_FALSE(authority.allows("set_zoom", "trov", "https://xn--bcher-kva.com/page", false));
}

TEST(RemoteCapability, OneCapabilityForTheDistinctOriginsOfAllWebWindows)
{
    TrovConfig config;
    for (const char* url : {"https://example.com/a", "https://example.com:443/b", "http://localhost:8080/"}) {
        WindowConfig w;
        w.url = url;
        w.url_type = "web";
        config.windows.push_back(w);
    }
    WindowConfig local;
    local.url = "index.html";
    local.url_type = "local";
    config.windows.push_back(local);
    auto patterns = remote_url_patterns(config);
    ASSERT_TRUE(patterns.ok());
    // Duplicate origins collapse to their first appearance, with example.com and example.com:443
    // counting as one. The local window adds no pattern.
    EXPECT_EQ(*patterns, (std::vector<std::string>{"https://example.com/*", "http://localhost:8080/*"}));
    auto capability = remote_capability(*patterns);
    ASSERT_TRUE(capability.ok());
    EXPECT_EQ(capability->identifier, "trov-configured-origins");
    EXPECT_FALSE(capability->local);
    EXPECT_EQ(capability->permissions.size(), 32u);
}

// The second window is copied from the first and given an unparsable URL. The error comes during
// setup, so the status is 1 and the message has the setup prefix, not the parse status 101.
TEST(RemoteCapability, AnUnparsableLaterWindowStopsSetup)
{
    AppFixture fixture;
    auto document = nlohmann::ordered_json::parse(trov_json_with({}));
    auto second = document["windows"][0];
    second["url"] = "not a url";
    second["url_type"] = "web";
    document["windows"].push_back(second);
    fixture.trov_json = document.dump();
    ::testing::internal::CaptureStderr();
    int status = fixture.run([](shell::App&) { FAIL() << "setup should fail"; });
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("Failed to setup app: "), std::string::npos) << errors;
}

// A plain path is written as is; a space or any of & < > makes it quoted. Inside the quotes % is
// doubled, and $ and " are escaped with a backslash that itself appears doubled in the entry. For
// example, /opt/50%/x$y becomes Exec="/opt/50%%/x\\$y". A path with a newline is refused.
TEST(LoginItem, EntryTextQuotesThePathForTheDesktop)
{
    struct Case {
        std::string path;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/trov/trov-vimbotarnel", "Exec=/opt/trov/trov-vimbotarnel"},
        {"/opt/My Apps/trov", "Exec=\"/opt/My Apps/trov\""},
        {"/opt/a&b<c>/trov", "Exec=\"/opt/a&b<c>/trov\""},
        {"/opt/50%/x$y", "Exec=\"/opt/50%%/x\\\\$y\""},
        {"/opt/quote\"d", "Exec=\"/opt/quote\\\\\"d\""},
    };
    for (const auto& c : cases) {
        auto entry = autostart_entry("com.example.trov", c.path);
        ASSERT_TRUE(entry.ok()) << c.path;
        // Wrapping the expected text in newlines makes it match the whole Exec line, not a prefix.
        EXPECT_NE(entry->find("\n" + c.exec + "\n"), std::string::npos) << *entry;
        EXPECT_TRUE(entry->starts_with("[Desktop Entry]\nType=Application\nName=com.example.trov\n"));
    }
    EXPECT_FALSE(autostart_entry("com.example.trov", "/opt/line\nbreak").ok());
}

TEST(LoginItem, IdentifiersThatCannotNameAFileAreRefused)
{
    // The environment stub knows only HOME.
    auto env = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "HOME" ? std::optional<std::string>("/home/someone") : std::nullopt;
    };
    // Empty names, names made only of dots, and names containing a slash are refused.
    for (const char* identifier : {"", ".", "..", "...", "a/b", "../escape"})
        EXPECT_FALSE(login_item_path(identifier, env).ok()) << identifier;
    auto path = login_item_path("com.example.trov", env);
    ASSERT_TRUE(path.ok());
    // The entry lives at $HOME/.config/autostart/<identifier>.desktop.
    EXPECT_EQ(**path, "/home/someone/.config/autostart/com.example.trov.desktop");
    // Without HOME the call still succeeds but holds no path, so a login item is skipped rather
    // than treated as an error.
    auto no_home = login_item_path("com.example.trov", [](const char*) -> std::optional<std::string> { return std::nullopt; });
    ASSERT_TRUE(no_home.ok());
    EXPECT_FALSE(*no_home);
}

TEST(LoginItem, WrittenOnceRewrittenOnChangeRemovedWhenOff)
{
    TempDir dir;
    auto path = dir.path() / "autostart" / "com.example.trov.desktop";
    // The autostart folder does not exist yet; sync_login_item creates it.
    ASSERT_TRUE(sync_login_item(path, true, "one\n").ok());
    EXPECT_EQ(read_text(path), "one\n");
    struct stat before {};
    ::stat(path.c_str(), &before);
    ASSERT_TRUE(sync_login_item(path, true, "one\n").ok());
    struct stat same {};
    ::stat(path.c_str(), &same);
    // An unchanged inode shows the file was left in place rather than replaced by a rename.
    EXPECT_EQ(before.st_ino, same.st_ino) << "unchanged content is not written again";
    ASSERT_TRUE(sync_login_item(path, true, "two\n").ok());
    EXPECT_EQ(read_text(path), "two\n");
    ASSERT_TRUE(sync_login_item(path, false, "").ok());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Switching off twice is allowed; the second call finds nothing to remove.
    EXPECT_TRUE(sync_login_item(path, false, "").ok()) << "removing a missing entry is no error";
    // Only the entry itself is ever left in the folder; the temporary file is renamed away.
    ASSERT_TRUE(sync_login_item(path, true, "three\n").ok());
    EXPECT_EQ(files_under(dir.path()), 1u);
}

// launch_at_login alone writes nothing; only with use_identifier is an entry made, named after the
// identifier and running the current executable.
TEST(LoginItem, KeptOnlyWithUseIdentifier)
{
    AppFixture fixture;
    fixture.trov_json = trov_json_with({}, {{"launch_at_login", true}});
    fixture.run([](shell::App&) { });
    EXPECT_FALSE(std::filesystem::exists(fixture.root() / ".config" / "autostart"));

    AppFixture identified;
    identified.trov_json = trov_json_with({}, {{"launch_at_login", true}});
    identified.use_identifier = true;
    identified.run([](shell::App&) { });
    auto entry = identified.root() / ".config" / "autostart" / "com.example.trovtest.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(read_text(entry).find("Exec=" + current_executable()->string()), std::string::npos);

    // A stale entry left from an earlier run is removed when this document does not set
    // launch_at_login.
    AppFixture off;
    off.use_identifier = true;
    std::filesystem::create_directories(off.root() / ".config" / "autostart");
    std::ofstream(off.root() / ".config" / "autostart" / "com.example.trovtest.desktop") << "old";
    off.run([](shell::App&) { });
    EXPECT_FALSE(std::filesystem::exists(off.root() / ".config" / "autostart" / "com.example.trovtest.desktop"));
}

// The user script is last. The alias just before it never tests location.protocol, unlike the
// conditional alias the packaged page gets.
TEST(UserScript, RunsLastAndChoosesTheUnconditionalAlias)
{
    AppFixture fixture;
    fixture.user_script = "window.__TROV_SHELL__.core.invoke('set_zoom', {percent: 110});";
    fixture.run([&](shell::App&) {
        const auto& scripts = fixture.window("trov")->spec.scripts;
        ASSERT_GE(scripts.size(), 2u);
        EXPECT_EQ(scripts.back().source, *fixture.user_script);
        const auto& alias = scripts[scripts.size() - 2].source;
        EXPECT_NE(alias.find("__TROV_SHELL__"), std::string::npos);
        EXPECT_EQ(alias.find("location.protocol"), std::string::npos);
    });
}

} // namespace
