// Page styles in the real engine: styles reach a page whose policy refuses inline styles, and
// windows without decorations get the drag strip's style.

#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

constexpr const char* adopted_css = "[...document.adoptedStyleSheets].map(s => [...s.cssRules].map(r => r.cssText).join(' ')).join(' ')";

TEST(PageStyles, StylesApplyUnderAStrictContentSecurityPolicy)
{
    isolate_user_folders();
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", strict_policy_page("Strict", "<p id=\"ready\">strict page</p>")}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        // The page's own scroll bar is hidden through a constructed sheet, and so is the fullscreen
        // polyfill's style added; the window has its decorations, so there is no drag strip.
        EXPECT_TRUE(wait_until([&] {
            return run_script(view, "((css) => css.includes('::-webkit-scrollbar') && css.includes('trov-fullscreen-element'))(" + std::string(adopted_css) + ")")
                == "true";
        }));
        run_script(view, "window.sheetsBefore = document.adoptedStyleSheets.length; 0");
        EXPECT_EQ(run_script(view, std::string(adopted_css) + ".includes('trov-top-dom')"), "false");
        EXPECT_EQ(run_script(view, "document.getElementById('trov-top-dom') === null"), "true");

        // A rule that a <style> element could not apply here turns the body red.
        EXPECT_EQ(run_script(view, "window.red = __TROV_INJECT_STYLE__('body { background-color: rgb(255, 0, 0) }', 'test-red');"
                                   "window.red instanceof CSSStyleSheet"),
            "true");
        EXPECT_EQ(run_script(view, "getComputedStyle(document.body).backgroundColor"), "\"rgb(255, 0, 0)\"");
        EXPECT_EQ(run_script(view, "__TROV_INJECT_STYLE__('body { color: blue }', 'test-red') === window.red"), "true");
        // After an @import rule, the refused element comes back and nothing applies.
        EXPECT_EQ(run_script(view, "((s) => [s instanceof HTMLStyleElement, s.sheet === null, getComputedStyle(document.body).color])("
                                   "__TROV_INJECT_STYLE__('@import url(more.css); body { color: rgb(0, 0, 255) }', 'test-import'))"),
            "[true,true,\"rgb(0, 0, 0)\"]");
        EXPECT_EQ(run_script(view, "document.adoptedStyleSheets.length - window.sheetsBefore"), "1");
    });
    EXPECT_EQ(status, 0);
}

TEST(PageStyles, AWindowWithoutDecorationsGetsTheDragStrip)
{
    isolate_user_folders();
    ChangedPackage changed(nlohmann::json{{"hide_window_decorations", true}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        EXPECT_FALSE(main->is_decorated().value_or(true));
        WebKitWebView* view = main->webview();
        // A transparent strip over the top 20 px of the page, above the page's own content.
        EXPECT_TRUE(wait_until([&] { return run_script(view, "!!document.getElementById('trov-top-dom')") == "true"; }));
        EXPECT_EQ(run_script(view, "((s) => [s.position, s.top, s.height, s.zIndex, s.cursor])(getComputedStyle(document.getElementById('trov-top-dom')))"),
            "[\"fixed\",\"0px\",\"20px\",\"99999\",\"grab\"]");
        EXPECT_EQ(run_script(view, "document.elementFromPoint(300, 10).id"), "\"trov-top-dom\"");
    });
    EXPECT_EQ(status, 0);
}

} // namespace
