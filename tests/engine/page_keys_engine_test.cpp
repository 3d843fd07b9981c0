// Page keys in the real engine, typed as key presses of the display: every shortcut acts exactly
// once although the menu has an accelerator for most of them, a page that prevents a key keeps
// it, the menu's accelerators work without the page's shortcuts, and "Paste and Match Style"
// pastes plain text. Each test has a display of its own, for its clipboard and its focus.

#include "desktop_support.h"
#include "engine_support.h"
#include "keyboard.h"
#include "pointer.h"
#include "window_manager.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

constexpr GdkModifierType ctrl = GDK_CONTROL_MASK;

constexpr const char* long_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>%s</title></head>
<body><p id="ready">%s</p><div style="height: 5000px"></div><p>end</p></body></html>)";

std::string page(const std::string& name)
{
    std::string out = long_page;
    for (int i = 0; i < 2; ++i)
        out.replace(out.find("%s"), 2, name);
    return out;
}

std::string url(const std::string& file)
{
    return "trov://localhost/" + file;
}

// Counts the loads the web view starts.
class LoadCounter {
public:
    explicit LoadCounter(WebKitWebView* view)
        : m_view(view)
    {
        m_handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_STARTED)
                ++*static_cast<int*>(data);
        }),
            &m_started);
    }
    ~LoadCounter() { g_signal_handler_disconnect(m_view, m_handler); }
    int started() const { return m_started; }

private:
    WebKitWebView* m_view;
    gulong m_handler = 0;
    int m_started = 0;
};

std::string location(WebKitWebView* view)
{
    return run_script(view, "location.href + ' ' + document.readyState").value_or("");
}

bool shows(WebKitWebView* view, const std::string& file)
{
    return location(view) == "\"" + url(file) + " complete\"";
}

void go_to(WebKitWebView* view, const std::string& file)
{
    run_script(view, "location.href = '" + file + "'; 0");
    ASSERT_TRUE(wait_until([&] { return shows(view, file); })) << file;
}

double zoom(WebKitWebView* view)
{
    return webkit_web_view_get_zoom_level(view);
}

// Control+L puts the address of `file` on the clipboard.
bool copies_address(PageKeyboard& keys, const std::string& file)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, "before", -1);
    keys.press(GDK_KEY_l, ctrl);
    return wait_until([&] { return clipboard_text(clipboard) == url(file); });
}

// F11 turns full screen on, and again off, once each.
void toggles_full_screen_once(PageKeyboard& keys, const MainWindow& main)
{
    EXPECT_TRUE(keys.acts_once(GDK_KEY_F11, GdkModifierType(0), [&] { return main->is_fullscreen().value_or(false); }));
    EXPECT_TRUE(keys.acts_once(GDK_KEY_F11, GdkModifierType(0), [&] { return !main->is_fullscreen().value_or(true); }));
}

// Control+W hides the main window, as its close button would.
void hides_on_close(PageKeyboard& keys, const MainWindow& main)
{
    keys.press(GDK_KEY_w, ctrl);
    EXPECT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }));
    EXPECT_TRUE(main->is_alive());
}

// Control+R starts one load of the same page, not two.
bool reloads_once(PageKeyboard& keys, WebKitWebView* view)
{
    LoadCounter loads(view);
    return keys.acts_once(GDK_KEY_r, ctrl, [&] { return loads.started() == 1 && shows(view, "index.html"); });
}

TEST(PageKeys, EachShortcutActsOnce)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", page("home")}, {"a.html", page("a")}, {"b.html", page("b")}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        // The window gives its web view the focus once it shows.
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));

        // Reload: the page's claim keeps the menu's Control+R from reloading a second time.
        EXPECT_TRUE(reloads_once(keys, view));

        // Zoom in, in again with "+", out and back to the actual size.
        const std::pair<std::pair<guint, GdkModifierType>, double> zooms[] = {
            {{GDK_KEY_equal, ctrl}, 1.1},
            {{GDK_KEY_plus, GdkModifierType(ctrl | GDK_SHIFT_MASK)}, 1.2},
            {{GDK_KEY_minus, ctrl}, 1.1},
            {{GDK_KEY_0, ctrl}, 1.0},
        };
        for (const auto& [press, level] : zooms)
            EXPECT_TRUE(keys.acts_once(press.first, press.second, [&] { return zoom(view) == level; })) << gdk_keyval_name(press.first) << " gave " << zoom(view);
        EXPECT_EQ(run_script(view, "localStorage.htmlZoom"), "\"100%\"");

        // History: one step back and forward each, by Control+[ and ] and by Alt+arrows.
        go_to(view, "a.html");
        go_to(view, "b.html");
        const std::pair<std::pair<guint, GdkModifierType>, const char*> steps[] = {
            {{GDK_KEY_bracketleft, ctrl}, "a.html"},
            {{GDK_KEY_bracketright, ctrl}, "b.html"},
            {{GDK_KEY_Left, GDK_MOD1_MASK}, "a.html"},
            {{GDK_KEY_Right, GDK_MOD1_MASK}, "b.html"},
        };
        for (const auto& [press, file] : steps)
            EXPECT_TRUE(keys.acts_once(press.first, press.second, [&] { return shows(view, file); })) << gdk_keyval_name(press.first) << " gave " << location(view);

        // To the ends of the page and back.
        keys.press(GDK_KEY_Down, ctrl);
        EXPECT_TRUE(wait_until([&] { return run_script(view, "window.scrollY > 1000") == "true"; }));
        keys.press(GDK_KEY_Up, ctrl);
        EXPECT_TRUE(wait_until([&] { return run_script(view, "window.scrollY") == "0"; }));

        EXPECT_TRUE(copies_address(keys, "b.html"));
        toggles_full_screen_once(keys, main);
        keys.press(GDK_KEY_H, GdkModifierType(ctrl | GDK_SHIFT_MASK));
        EXPECT_TRUE(wait_until([&] { return shows(view, "index.html"); }));
        hides_on_close(keys, main);
    });
    EXPECT_EQ(status, 0);
}

// Each site keeps its own zoom: its pages open at the zoom stored in the site's storage, as a new
// window of the site (or the next start of the program) does, and a site without one at the
// actual size.
TEST(PageKeys, ThePagesOfASiteOpenAtItsLastZoom)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", page("home")}, {"a.html", page("a")}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        for (double level : {1.1, 1.2})
            ASSERT_TRUE(keys.acts_once(GDK_KEY_equal, ctrl, [&] { return zoom(view) == level; })) << zoom(view);
        webkit_web_view_set_zoom_level(view, 1.0);
        go_to(view, "a.html");
        EXPECT_TRUE(wait_until([&] { return zoom(view) == 1.2; })) << zoom(view);
        EXPECT_EQ(run_script(view, "localStorage.htmlZoom"), "\"120%\"");

        // A site that was never zoomed opens at the actual size, not at the zoom shown before.
        run_script(view, "localStorage.removeItem('htmlZoom'); 0");
        go_to(view, "index.html");
        EXPECT_TRUE(wait_until([&] { return zoom(view) == 1.0; })) << zoom(view);
        EXPECT_EQ(run_script(view, "localStorage.htmlZoom === undefined"), "true");
    });
    EXPECT_EQ(status, 0);
}

// The strip at the top of a window without decorations moves the window while its button is held
// and the pointer moves, and no longer; a click moves nothing, and a double click on it toggles
// full screen. With the display's own mouse, under a window manager, which moves the window
// itself, and without one, where GTK moves it.
class DragStrip : public ::testing::TestWithParam<bool> { };

TEST_P(DragStrip, MovesTheWindowOnlyWhileHeldAndADoubleClickTogglesFullScreen)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    std::optional<WindowManager> window_manager;
    if (GetParam()) {
        window_manager.emplace();
        ASSERT_TRUE(window_manager->ok());
    }
    ChangedPackage changed(nlohmann::json{{"hide_window_decorations", true}});
    changed.serve({{"index.html", page("strip")}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PagePointer pointer(*main);
        ASSERT_TRUE(pointer.ok());
        ASSERT_TRUE(wait_until([&] { return run_script(view, "document.elementFromPoint(300, 10).id") == "\"trov-top-dom\""; }));
        run_script(view, "window.presses = 0; addEventListener('mousedown', () => ++window.presses, true);"
                         "addEventListener('mousemove', (e) => window.moved = e.clientX + ',' + e.clientY); 0");
        auto presses_seen = [&](int count) {
            return wait_until([&] { return run_script(view, "window.presses") == std::to_string(count); });
        };
        // Waits until the page has dealt with what came before, its request to move included.
        auto page_settled = [&] {
            run_script(view, "0");
            wait_until([] { return false; }, std::chrono::milliseconds(300));
            run_script(view, "0");
        };

        // A click moves nothing, neither now nor as the pointer moves on afterwards.
        GdkPoint before = pointer.window_origin();
        GdkPoint start = pointer.on_screen(300, 10);
        pointer.move_to(start);
        pointer.primary_button(true);
        pointer.primary_button(false);
        ASSERT_TRUE(presses_seen(1));
        page_settled();
        pointer.move_to({start.x + 60, start.y + 40});
        page_settled();
        EXPECT_FALSE(pointer.pointer_grabbed());
        GdkPoint after_click = pointer.window_origin();
        EXPECT_EQ(after_click.x, before.x);
        EXPECT_EQ(after_click.y, before.y);

        // Held and moved, the window follows, the point pressed staying under the pointer.
        pointer.move_to(start);
        pointer.primary_button(true);
        ASSERT_TRUE(presses_seen(2));
        page_settled();
        // A hand moves on and on: the first step past the threshold starts the move, the next ones
        // move the window.
        for (int step = 1; step <= 4; ++step) {
            pointer.move_to({start.x + 25 * step, start.y + 15 * step});
            wait_until([] { return false; }, std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(wait_until([&] {
            GdkPoint now = pointer.window_origin();
            return now.x == before.x + 100 && now.y == before.y + 60;
        }));
        // Letting go ends the move: the window stays where it is and the page gets the pointer's
        // moves again.
        pointer.primary_button(false);
        pointer.move_to({start.x + 150, start.y + 90});
        EXPECT_TRUE(wait_until([&] { return run_script(view, "window.moved") == "\"350,40\""; })) << run_script(view, "window.moved").value_or("");
        GdkPoint after = pointer.window_origin();
        EXPECT_EQ(after.x, before.x + 100);
        EXPECT_EQ(after.y, before.y + 60);

        // A double click reaches the page whole.
        auto double_click = [&] {
            pointer.move_to(pointer.on_screen(300, 10));
            for (int i = 0; i < 2; ++i) {
                pointer.primary_button(true);
                pointer.primary_button(false);
            }
        };
        double_click();
        EXPECT_TRUE(wait_until([&] { return main->is_fullscreen().value_or(false); }));
        if (window_manager)
            EXPECT_TRUE(wait_until([&] { return pointer.window_origin().y == 0; })) << "the window manager made the window full screen";
        // Past twice the desktop's double-click time, within which GDK takes a third click for a
        // triple click: the next two clicks are a double click of their own.
        int double_click_time = 400;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_time, nullptr);
        wait_until([] { return false; }, std::chrono::milliseconds(2 * double_click_time + 200));
        double_click();
        EXPECT_TRUE(wait_until([&] { return !main->is_fullscreen().value_or(true); }));
        EXPECT_FALSE(pointer.pointer_grabbed());
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DragStrip, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("UnderOpenbox") : std::string("WithoutOne"); });

TEST(PageKeys, APageThatPreventsAKeyKeepsIt)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", R"(<!doctype html><title>keeps</title><p id="ready">keeps its keys</p>
<script>
  window.kept = [];
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && ['r', '=', 'l'].includes(event.key)) {
      event.preventDefault();
      kept.push(event.key);
    }
  });
</script>)"}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        LoadCounter loads(view);
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, "mine", -1);
        keys.press(GDK_KEY_r, ctrl);
        keys.press(GDK_KEY_equal, ctrl);
        keys.press(GDK_KEY_l, ctrl);
        EXPECT_TRUE(wait_until([&] { return run_script(view, "kept.join(' ')") == "\"r = l\""; }));
        keys.settle();
        EXPECT_EQ(loads.started(), 0);
        EXPECT_DOUBLE_EQ(zoom(view), 1.0);
        EXPECT_EQ(clipboard_text(clipboard), "mine");
    });
    EXPECT_EQ(status, 0);
}

// The page script takes Control+A, C and X in fields and does them itself; editing must work as
// ever, and Control+V must paste once although the script keeps a paste of its own ready.
TEST(PageKeys, EditingKeysWorkInATextFieldAndControlVPastesOnce)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", R"(<!doctype html><title>edit</title><p id="ready">edit here</p><textarea id="field"></textarea>)"}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        auto field = [&] { return run_script(view, "document.getElementById('field').value").value_or(""); };
        run_script(view, "document.getElementById('field').focus(); 0");
        for (guint key : {GDK_KEY_h, GDK_KEY_i})
            keys.press(key, GdkModifierType(0));
        EXPECT_TRUE(wait_until([&] { return field() == "\"hi\""; })) << field();

        keys.press(GDK_KEY_a, ctrl);
        keys.press(GDK_KEY_c, ctrl);
        keys.press(GDK_KEY_End, GdkModifierType(0));
        keys.press(GDK_KEY_v, ctrl);
        EXPECT_TRUE(wait_until([&] { return field() == "\"hihi\""; })) << field();
        keys.settle();
        EXPECT_EQ(field(), "\"hihi\"");

        keys.press(GDK_KEY_a, ctrl);
        keys.press(GDK_KEY_x, ctrl);
        EXPECT_TRUE(wait_until([&] { return field() == "\"\""; })) << field();
        EXPECT_EQ(clipboard_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), "hihi");
    });
    EXPECT_EQ(status, 0);
}

TEST(PageKeys, WithoutThePageShortcutsTheMenuAcceleratorsActOnce)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json{{"disabled_web_shortcuts", true}});
    changed.serve({{"index.html", page("home")}, {"a.html", page("a")}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        EXPECT_TRUE(reloads_once(keys, view));
        EXPECT_TRUE(keys.acts_once(GDK_KEY_equal, ctrl, [&] { return zoom(view) == 1.1; })) << zoom(view);

        go_to(view, "a.html");
        keys.press(GDK_KEY_bracketleft, ctrl);
        EXPECT_TRUE(wait_until([&] { return shows(view, "index.html"); }));
        // Alt+Left belongs to the page's shortcuts only.
        keys.press(GDK_KEY_Right, GDK_MOD1_MASK);
        keys.settle();
        EXPECT_TRUE(shows(view, "index.html"));

        // The menu's own items: home, the address to the clipboard, full screen and close.
        go_to(view, "a.html");
        keys.press(GDK_KEY_H, GdkModifierType(ctrl | GDK_SHIFT_MASK));
        EXPECT_TRUE(wait_until([&] { return shows(view, "index.html"); }));
        EXPECT_TRUE(copies_address(keys, "index.html"));
        toggles_full_screen_once(keys, main);
        hides_on_close(keys, main);
    });
    EXPECT_EQ(status, 0);
}

TEST(PageKeys, PasteAndMatchStylePastesPlainText)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", R"(<!doctype html><title>paste</title><p id="ready">paste here</p>
<textarea id="field"></textarea><div id="rich" contenteditable="true"></div>
<script>
  window.pastes = 0;
  document.addEventListener('paste', () => pastes++);
</script>)"}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        WebKitWebView* view = main->webview();
        PageKeyboard keys(*main);
        ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
        set_rich_clipboard("<b>bold</b> words", "bold words");

        // From the menu's accelerator, into a text field.
        run_script(view, "document.getElementById('field').focus(); 0");
        keys.press(GDK_KEY_V, GdkModifierType(ctrl | GDK_SHIFT_MASK | GDK_MOD1_MASK));
        EXPECT_TRUE(wait_until([&] { return run_script(view, "document.getElementById('field').value") == "\"bold words\""; }));
        EXPECT_EQ(run_script(view, "pastes"), "1");

        // From the menu item itself, into editable content: the text comes without its markup.
        run_script(view, "document.getElementById('rich').focus(); 0");
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "trov-item", g_variant_new_string("paste_and_match_style"));
        EXPECT_TRUE(wait_until([&] { return run_script(view, "document.getElementById('rich').textContent") == "\"bold words\""; }));
        EXPECT_EQ(run_script(view, "document.getElementById('rich').querySelector('b') === null"), "true");
        EXPECT_EQ(run_script(view, "pastes"), "2");
    });
    EXPECT_EQ(status, 0);
}

} // namespace
