// The find panel in the real engine, on a page whose content security policy refuses inline
// styles: typed into with real key presses, it counts and highlights the matches spread over the
// page's elements and steps through them once per key.

#include "desktop_support.h"
#include "engine_support.h"
#include "keyboard.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

// Matches in headings, text with markup, lists and tables; more in a field and hidden text.
const std::string fox_page = strict_policy_page("Foxes", R"(
  <h1 id="ready">The Fox</h1>
  <p>A quick brown <b>fox</b> jumps; the FOX runs.</p>
  <ul><li>fox one</li><li><span>two <i>foxes</i></span></li></ul>
  <table><tr><td>Fox</td><td>none here</td></tr></table>
  <textarea>fox in a field</textarea>
  <div aria-hidden="true">a hidden fox</div>)");

std::string counter(WebKitWebView* view)
{
    return run_script(view, "(document.querySelector('#trov-find-panel [data-trov-find-counter]') || {}).textContent").value_or("");
}

TEST(FindPanel, FindsTextAcrossElementsUnderAStrictPolicyAndStepsOncePerKey)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json{{"enable_find", true}});
    changed.serve({{"index.html", fox_page}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));

        keys.press(GDK_KEY_f, GDK_CONTROL_MASK);
        ASSERT_TRUE(wait_until([&] { return run_script(view, "document.activeElement === document.querySelector('#trov-find-panel input')") == "true"; }));
        // The panel's style applies although the page refuses inline styles.
        EXPECT_EQ(run_script(view, "((s) => [s.position, s.display, s.zIndex])(getComputedStyle(document.getElementById('trov-find-panel')))"),
            "[\"fixed\",\"flex\",\"2147483647\"]");
        for (guint key : {GDK_KEY_f, GDK_KEY_o, GDK_KEY_x})
            keys.press(key, GdkModifierType(0));
        // "The Fox", "fox", "FOX", "fox one", "foxes", "Fox": not the field's text, not the hidden one.
        EXPECT_TRUE(wait_until([&] { return counter(view) == "\"1/6\""; })) << counter(view);
        EXPECT_EQ(run_script(view, "CSS.highlights.get('trov-find-match').size"), "6");
        EXPECT_EQ(run_script(view, "[...CSS.highlights.get('trov-find-active')][0].toString()"), "\"Fox\"");

        const std::pair<std::pair<guint, GdkModifierType>, const char*> steps[] = {
            {{GDK_KEY_Return, GdkModifierType(0)}, "\"2/6\""},
            {{GDK_KEY_g, GDK_CONTROL_MASK}, "\"3/6\""},
            {{GDK_KEY_G, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}, "\"2/6\""},
            {{GDK_KEY_Return, GDK_SHIFT_MASK}, "\"1/6\""},
            {{GDK_KEY_Return, GDK_SHIFT_MASK}, "\"6/6\""},
        };
        for (const auto& [press, shown] : steps)
            EXPECT_TRUE(keys.acts_once(press.first, press.second, [&] { return counter(view) == shown; })) << gdk_keyval_name(press.first) << " gave " << counter(view);
        EXPECT_EQ(run_script(view, "[...CSS.highlights.get('trov-find-active')][0].toString()"), "\"Fox\"");

        // The menu's Find Next reaches the same panel.
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "trov-item", g_variant_new_string("find_next"));
        EXPECT_TRUE(wait_until([&] { return counter(view) == "\"1/6\""; })) << counter(view);

        keys.press(GDK_KEY_Escape, GdkModifierType(0));
        EXPECT_TRUE(wait_until([&] { return run_script(view, "window.trovFind.getState().isOpen") == "false"; }));
        EXPECT_EQ(run_script(view, "CSS.highlights.size"), "0");
        EXPECT_EQ(run_script(view, "getComputedStyle(document.getElementById('trov-find-panel')).display"), "\"none\"");
    });
    EXPECT_EQ(status, 0);
}

TEST(FindPanel, WithoutEnableFindThereIsNoPanel)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", fox_page}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        EXPECT_EQ(run_script(view, "typeof window.trovFind"), "\"undefined\"");
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        keys.press(GDK_KEY_f, GDK_CONTROL_MASK);
        keys.settle();
        EXPECT_EQ(run_script(view, "document.getElementById('trov-find-panel')"), "null");
    });
    EXPECT_EQ(status, 0);
}

} // namespace
