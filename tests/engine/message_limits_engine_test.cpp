// Every channel that a window's pages reach refuses a message that is too long, nests too deep or
// comes from no current document, with its usual refusal, and the window's own calls are answered
// after them as before.
#include "engine_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trov;
using namespace trov::engine;

namespace {

// Posts the text the script expression makes to a handler in `world` (the page's own when empty)
// and answers "ok:<the reply as JSON>" or "error:<message>".
std::string post(WebKitWebView* web, const std::string& world, const std::string& handler, const std::string& text)
{
    run_in_world(web, world,
        "window.__posted = undefined; window.webkit.messageHandlers." + handler + ".postMessage(" + text
            + ").then((v) => { window.__posted = 'ok:' + JSON.stringify(v); }, (e) => { window.__posted = 'error:' + e.message; }); 0");
    std::optional<std::string> answer;
    bool answered = wait_until([&] {
        answer = run_in_world(web, world, "window.__posted === undefined ? null : window.__posted");
        return answer && *answer != "null";
    });
    return answered ? nlohmann::json::parse(*answer).get<std::string>() : "(no answer)";
}

TEST(MessageLimits, EveryChannelRefusesMessagesTooLongTooDeepOrFromNoCurrentDocument)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            WebKitWebView* web = main->webview();
            // The page's own token, as a script expression: the test stands in for a page that
            // got hold of it. It comes once the document has reported itself.
            ASSERT_TRUE(wait_until([&] { return !main->document().token().empty(); }));
            const std::string token = nlohmann::json(main->document().token()).dump();
            ASSERT_EQ(token.size(), 34u);
            const std::string not_allowed = R"(ok:"{\"error\":\"NotAllowedError\",\"message\":\"\"}")";

            struct Case {
                const char* what;
                const char* world;
                const char* handler;
                std::string text;
                std::string answer;
            };
            const Case cases[] = {
                {"page command of 32 MiB of brackets without a token", "", "trovInvoke", "'['.repeat(32 << 20)",
                    "error:the message is longer than this channel takes"},
                {"page command without a token", "", "trovInvoke", "'['.repeat(1 << 20)", "error:not allowed by ACL"},
                {"page command with a stranger's token", "", "trovInvoke", "'0'.repeat(32) + ':' + '['.repeat(1 << 20)",
                    "error:not allowed by ACL"},
                {"page command over 1 MiB and 64 KiB", "", "trovInvoke", token + " + ':' + 'x'.repeat((1 << 20) + (64 << 10))",
                    "error:the message is longer than this channel takes"},
                {"page command nested too deep", "", "trovInvoke", token + " + ':' + '['.repeat(1 << 20)",
                    "error:the message nests deeper than this channel takes"},
                {"passkey request without a token", "trov-shell", "trovPasskey", "'['.repeat(32 << 20)", not_allowed},
                {"passkey request over 1 MiB", "trov-shell", "trovPasskey", token + " + ':1s' + 'x'.repeat(1 << 20)", not_allowed},
                {"document report without a key", "trov-shell", "trovDocument", "'x'.repeat(32 << 20)", "ok:\"\""},
            };
            for (const auto& one : cases) {
                SCOPED_TRACE(one.what);
                EXPECT_EQ(post(web, one.world, one.handler, one.text), one.answer);
            }

            // What a window.open asks for: none of these sticks. The private world's own
            // window.open tells the native side nothing itself.
            const std::string features = "JSON.stringify({ url: 'about:blank', features: 'width=345,height=234' })";
            const std::string refused[] = {
                "'0'.repeat(32) + ':' + " + features,
                token + " + ':' + JSON.stringify({ url: 'about:blank', features: 'width=345,height=234', padding: 'x'.repeat(3 << 20) })",
                token + " + ':' + JSON.stringify({ url: 'about:blank', features: 'width=345,height=234', deep: [[[[[]]]]] })",
            };
            int popups = 0;
            for (const auto& text : refused) {
                SCOPED_TRACE(text);
                run_in_world(web, "trov-shell", "window.webkit.messageHandlers.trovWindowFeatures.postMessage(" + text + "); window.open('about:blank'); 0");
                std::shared_ptr<shell::gtk::GtkShellWindow> popup;
                std::string label = "trov-popup-" + std::to_string(++popups);
                ASSERT_TRUE(wait_until([&] { return (popup = find_window(label)) != nullptr; }));
                EXPECT_NE(default_size_of(popup), std::make_pair(345, 234));
            }
            run_in_world(web, "trov-shell", "window.webkit.messageHandlers.trovWindowFeatures.postMessage(" + token + " + ':' + " + features
                    + "); window.open('about:blank'); 0");
            std::shared_ptr<shell::gtk::GtkShellWindow> popup;
            std::string label = "trov-popup-" + std::to_string(++popups);
            ASSERT_TRUE(wait_until([&] { return (popup = find_window(label)) != nullptr; }));
            EXPECT_EQ(default_size_of(popup), std::make_pair(345, 234));

            // The page's own calls, through its internals, are answered.
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('set_zoom', { percent: 125 })"), "\"ok:null\"");
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(web), 1.25);
            std::string long_path = "'/' + 'a'.repeat(1 << 20)";
            EXPECT_EQ(page_call(web, "window.__TROV_NATIVE__.core.invoke('plugin:path|is_absolute', { path: " + long_path + " })"), "\"ok:true\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
