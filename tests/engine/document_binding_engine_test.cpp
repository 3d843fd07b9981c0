// Page commands are bound to the document that sent them: a page keeps its own rights, no more,
// until the next document commits, whatever address the shell is loading meanwhile.

#include "app/navigation.h"
#include "desktop_support.h"
#include "document_race.h"
#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

// The configured origin is the loopback server as 127.0.0.1; the same server named "localhost"
// is another origin, which no capability grants.
class GrantedAndForeignPages : public ::testing::Test {
protected:
    GrantedAndForeignPages()
    {
        // The granted page holds back its first byte, so its load stays uncommitted for a while:
        // the moment in which the web view already names it while the foreign page still runs.
        server.on("/granted.html",
            {.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}},
                .body = "<!doctype html><title>granted</title><p>granted</p>",
                .piece_size = 4096,
                .pause = std::chrono::milliseconds(1500)});
        server.on("/foreign.html",
            {.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}}, .body = "<!doctype html><title>foreign</title><p>foreign</p>"});
    }

    std::string granted() const { return server.url("/granted.html"); }
    std::string foreign() const { return "http://localhost:" + std::to_string(server.port()) + "/foreign.html"; }

    trov::testing::HttpServer server;
    ChangedPackage package {nlohmann::json {{"url", server.url("/granted.html")}, {"url_type", "web"}, {"restore_last_url", false}}};
};

// Calls set_zoom every 2 ms from the page and counts the answers by kind.
const char* call_continuously = R"(
    window.__answered = 0; window.__refused = 0; window.__other = '';
    setInterval(() => {
      window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 }).then(
        () => { window.__answered++; },
        (e) => { if (String(e) === 'Command set_zoom not allowed by ACL') window.__refused++; else window.__other = String(e); });
    }, 2);
    0)";

std::string refusal(const std::string& command)
{
    return nlohmann::json("error:Command " + command + " not allowed by ACL").dump();
}

std::string address_of(WebKitWebView* webview)
{
    const char* uri = webkit_web_view_get_uri(webview);
    return uri ? uri : "";
}

struct Counts {
    long answered = -1;
    long refused = -1;
};

// The foreign page's counts; none once another document has replaced it.
std::optional<Counts> counts(WebKitWebView* webview)
{
    auto text = run_script(webview, "location.pathname === '/foreign.html' ? window.__answered + ' ' + window.__refused + ' ' + window.__other : null");
    if (!text || *text == "null")
        return std::nullopt;
    Counts out;
    std::string value = nlohmann::json::parse(*text).get<std::string>();
    EXPECT_EQ(std::sscanf(value.c_str(), "%ld %ld", &out.answered, &out.refused), 2) << value;
    return out;
}

// Starts `navigate` while the foreign page calls continuously, and follows the foreign page until
// the granted one replaces it: every call in that time, while the web view already names the
// granted address, must be refused.
void expect_refused_until_replaced(const std::shared_ptr<shell::gtk::GtkShellWindow>& main, const std::string& granted,
    const std::function<void()>& navigate)
{
    ASSERT_TRUE(run_script(main->webview(), call_continuously));
    ASSERT_TRUE(wait_until([&] { return counts(main->webview()).value_or(Counts {}).refused >= 5; }));

    navigate();
    ASSERT_TRUE(wait_until([&] { return address_of(main->webview()) == granted; }));
    auto before = counts(main->webview());
    ASSERT_TRUE(before) << "the granted page committed too early for the test";
    long refused_while_loading = 0;
    while (auto now = counts(main->webview())) {
        EXPECT_EQ(now->answered, 0);
        refused_while_loading = now->refused - before->refused;
    }
    EXPECT_GE(refused_while_loading, 20) << "too few calls fell between the start of the load and its commit";
    ASSERT_TRUE(wait_for_page("trov", granted));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.0);
}

TEST_F(GrantedAndForeignPages, AForeignPageGetsNoAnswerWhileHomeOrBackLoadsTheGrantedPage)
{
    isolate_user_folders();
    run_package(package.package, [&] {
        FinishOnExit finish;
        auto main = wait_for_page("trov", granted());
        ASSERT_TRUE(main);
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 100 })"), "\"ok:null\"");

        // Home, from the menu or the page command.
        ASSERT_TRUE(main->load_url(foreign()).ok());
        ASSERT_TRUE(wait_for_page("trov", foreign()));
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"),
            "\"error:Command set_zoom not allowed by ACL\"");
        expect_refused_until_replaced(main, granted(), [&] { navigate_home(main->app(), *main); });

        // Back, to the granted page the history holds. A page kept in the back-forward cache
        // commits at once; one that left it (or never went in) loads again like this.
        webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(main->webview()), FALSE);
        ASSERT_TRUE(main->load_url(foreign()).ok());
        ASSERT_TRUE(wait_for_page("trov", foreign()));
        expect_refused_until_replaced(main, granted(), [&] { history_step(main->app(), main, true); });

        // The granted page is answered again once it is the document.
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 125 })"), "\"ok:null\"");
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.25);
    }, private_instance());
}

TEST_F(GrantedAndForeignPages, AGrantedPageIsStillAnsweredAfterSameDocumentNavigations)
{
    isolate_user_folders();
    run_package(package.package, [&] {
        FinishOnExit finish;
        auto main = wait_for_page("trov", granted());
        ASSERT_TRUE(main);
        run_script(main->webview(), "history.pushState({}, '', '/granted.html?moved=1'); location.hash = 'further'; 0");
        ASSERT_TRUE(wait_until([&] { return address_of(main->webview()) == granted() + "?moved=1#further"; }));
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 125 })"), "\"ok:null\"");
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.25);

        // Back within the same document as well.
        run_script(main->webview(), "history.back(); 0");
        ASSERT_TRUE(wait_until([&] { return address_of(main->webview()) == granted() + "?moved=1"; }));
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 110 })"), "\"ok:null\"");
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main->webview()), 1.1);
    }, private_instance());
}

// The race of document_race.h, with the user's Home and Back: the second foreign document
// commits while the shell loads the granted page, whose address the web view names at that
// commit, and it cancels that load. It is bound to its own address, and the granted page's rights stay out of its reach
// for as long as it runs.
TEST_F(GrantedAndForeignPages, ADocumentCommittingWhileTheShellLoadsTheGrantedPageGetsNoAnswer)
{
    serve_foreign_pages(server, call_continuously);
    isolate_user_folders();
    run_package(package.package, [&] {
        FinishOnExit finish;
        auto main = wait_for_page("trov", granted());
        ASSERT_TRUE(main);
        struct Choice {
            const char* name;
            std::function<void()> choose;
        };
        const Choice choices[] = {
            {"Home", [&] { navigate_home(main->app(), *main); }},
            {"Back", [&] { history_step(main->app(), main, true); }},
        };
        for (const auto& choice : choices) {
            SCOPED_TRACE(choice.name);
            ASSERT_TRUE(commit_during_shell_load(main, server, choice.choose));
            WebKitWebView* web = main->webview();
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"), refusal("set_zoom"));
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('plugin:path|resolve_directory', { directory: 'home' })"),
                refusal("plugin:path|resolve_directory"));
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('plugin:notification|is_permission_granted')"),
                refusal("plugin:notification|is_permission_granted"));
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('set_title_bar_color', { red: 1, green: 2, blue: 3 })"),
                refusal("set_title_bar_color"));
            auto counted = run_script(web, "[window.__answered, window.__refused > 0, window.__other]");
            EXPECT_EQ(counted, "[0,true,\"\"]");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(web), 1.0);

            ASSERT_TRUE(main->load_url(granted()).ok());
            ASSERT_TRUE(wait_for_page("trov", granted()));
        }
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 125 })"), "\"ok:null\"");
    }, private_instance());
}

// A page shown again from the back-forward cache is the same document: it is answered again,
// with the rights of its own address.
TEST_F(GrantedAndForeignPages, PagesShownFromTheBackForwardCacheAreAnsweredAsTheirOwnAddress)
{
    server.on("/kept.html", {.headers = {{"Content-Type", "text/html"}}, .body = "<!doctype html><title>kept</title><p>kept</p>"});
    serve_foreign_pages(server, "");
    isolate_user_folders();
    run_package(package.package, [&] {
        FinishOnExit finish;
        auto main = wait_for_page("trov", granted());
        ASSERT_TRUE(main);
        WebKitWebView* web = main->webview();
        std::string kept = server.url("/kept.html");
        ASSERT_TRUE(main->load_url(kept).ok());
        ASSERT_TRUE(wait_for_page("trov", kept));
        run_script(web, "window.__kept = true; history.pushState({}, '', '/kept.html?moved'); 0");
        ASSERT_TRUE(main->load_url(first_foreign(server)).ok());
        ASSERT_TRUE(wait_for_page("trov", first_foreign(server)));
        run_script(web, "window.__kept = true; 0");

        // Back to the granted page, as the page left it.
        run_script(web, "history.back(); 0");
        ASSERT_TRUE(wait_until([&] { return run_script(web, "location.href") == nlohmann::json(kept + "?moved").dump(); }));
        EXPECT_EQ(run_script(web, "window.__kept === true"), "true") << "shown from the cache, not loaded again";
        EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 125 })"), "\"ok:null\"");
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(web), 1.25);

        // Forward to the foreign page, which stays refused.
        run_script(web, "history.forward(); 0");
        ASSERT_TRUE(wait_until([&] { return run_script(web, "location.href") == nlohmann::json(first_foreign(server)).dump(); }));
        EXPECT_EQ(run_script(web, "window.__kept === true"), "true") << "shown from the cache, not loaded again";
        EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 150 })"), refusal("set_zoom"));
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(web), 1.25);
    }, private_instance());
}

} // namespace
