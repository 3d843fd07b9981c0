// Extensions' items in the page's context menu, opened and chosen with the display's own mouse
// under a window manager, as a user does.

#include "dialog_support.h"
#include "extension_support.h"
#include "keyboard.h"
#include "pointer.h"
#include "window_manager.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

// Walks the widget tree depth first and appends the text of each GtkLabel it reaches, in the
// container's order. gtk_container_forall also visits a container's internal children, so labels
// that a menu item builds for itself are counted too. Any widget that is neither a label nor a
// container adds nothing.
void collect_labels(GtkWidget* widget, std::string& text)
{
    // A label ends the walk down its branch, and its own children, if any, are not visited.
    if (GTK_IS_LABEL(widget))
        text += gtk_label_get_text(GTK_LABEL(widget));
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { collect_labels(child, *static_cast<std::string*>(data)); }, &text);
}

// The text a menu item shows, as the user reads it.
std::string shown_text(GtkWidget* item)
{
    std::string text;
    // An item with no label anywhere gives an empty string, so menu_item can never find it by
    // text.
    collect_labels(item, text);
    return text;
}

// The menus on the screen now, the latest opened last.
std::vector<GtkMenu*> open_menus()
{
    std::vector<GtkMenu*> menus;
    // A popped-up GtkMenu sits inside a toplevel window of its own, so each toplevel's single
    // child is checked for being a menu.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
        GtkWidget* child = GTK_IS_BIN(each->data) ? gtk_bin_get_child(GTK_BIN(each->data)) : nullptr;
        // Only mapped menus count. A menu that has been built but is closed, or a submenu not yet
        // shown, stays in its toplevel without being on the screen.
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            menus.push_back(GTK_MENU(child));
    }
    // Only the list is freed here; the windows it names are not owned by this function.
    g_list_free(toplevels);
    return menus;
}

// The texts of a menu's items, separators as "-".
std::vector<std::string> item_texts(GtkMenu* menu)
{
    std::vector<std::string> texts;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* each = children; each; each = each->next) {
        // Hidden children are left out so that tests compare against what is actually drawn.
        if (!gtk_widget_get_visible(GTK_WIDGET(each->data)))
            continue;
        // A separator becomes "-" so that a test can check where a group of items begins, as the
        // first test does with the entry just before the last.
        texts.push_back(GTK_IS_SEPARATOR_MENU_ITEM(each->data) ? "-" : shown_text(GTK_WIDGET(each->data)));
    }
    g_list_free(children);
    return texts;
}

// The item of an open menu that shows this text.
GtkWidget* menu_item(const std::string& text)
{
    // Menus are searched in the order open_menus gives them, and the first item whose text matches
    // wins. The answer is nullptr when nothing matches, and callers poll it through wait_until.
    for (GtkMenu* menu : open_menus()) {
        GtkWidget* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        // The loop stops once an item is found, but the list is still freed below before the item
        // is returned.
        for (GList* each = children; each && !found; each = each->next) {
            if (GTK_IS_MENU_ITEM(each->data) && gtk_widget_get_visible(GTK_WIDGET(each->data)) && shown_text(GTK_WIDGET(each->data)) == text)
                found = GTK_WIDGET(each->data);
        }
        g_list_free(children);
        if (found)
            return found;
    }
    return nullptr;
}

// Where the middle of a widget is on the screen.
GdkPoint middle_on_screen(GtkWidget* widget)
{
    // The centre is first translated into the toplevel's coordinates and then offset by the
    // toplevel window's origin on the screen. For example, an item 200×30 placed at (10, 40) in a
    // menu window whose origin is (500, 300) gives (500+10+100, 300+40+15) = (610, 355).
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, gtk_widget_get_allocated_width(widget) / 2, gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    return {origin_x + x, origin_y + y};
}

void pause_for(std::chrono::milliseconds time)
{
    // A predicate that never holds makes wait_until a sleep that keeps the main loop running, so
    // GTK and the engine go on handling events during the pause. Its false result is ignored.
    wait_until([] { return false; }, time);
}

// A click of `button` at this point of the screen, with the pauses of a user's hand.
void click_at(PagePointer& pointer, GdkPoint at, unsigned button)
{
    // The pointer moves first and then pauses, so the press arrives only after the move has been
    // handled.
    pointer.move_to(at);
    pause_for(std::chrono::milliseconds(150));
    pointer.button(button, true);
    pause_for(std::chrono::milliseconds(100));
    pointer.button(button, false);
}

// Right-clicks the middle of the page's element and waits for the context menu.
GtkMenu* context_menu_on(PagePointer& pointer, WebKitWebView* view, const std::string& selector)
{
    // The selector is placed inside single quotes in the script, so it must not contain one. The
    // answer is the element's centre in page pixels, rounded, as a JSON array [x, y], which
    // on_screen then maps to the screen.
    auto box = run_script(view, "(() => { const r = document.querySelector('" + selector + "').getBoundingClientRect();"
                                " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    // There is no answer when the script threw, for example when querySelector found nothing and
    // getBoundingClientRect was called on null.
    if (!box)
        return nullptr;
    auto point = nlohmann::json::parse(*box);
    // Button 3 is the right button, which opens the context menu.
    click_at(pointer, pointer.on_screen(point[0].get<int>(), point[1].get<int>()), 3);
    GtkMenu* menu = nullptr;
    // The menu may be mapped only some time after the release, so the function polls and takes the
    // last menu listed. If the default wait runs out with no menu, the answer is nullptr.
    wait_until([&] {
        auto menus = open_menus();
        menu = menus.empty() ? nullptr : menus.back();
        return menu != nullptr;
    });
    return menu;
}

// Chooses the item of an open menu with the mouse.
bool choose(PagePointer& pointer, const std::string& text)
{
    GtkWidget* item = nullptr;
    // The five-second limit keeps a missing item from holding the test for the whole default wait.
    // The false result lets the caller's ASSERT report the failure.
    if (!wait_until([&] { return (item = menu_item(text)) != nullptr; }, std::chrono::seconds(5)))
        return false;
    // Button 1 clicks the middle of the item, found by menu_item within the wait above.
    click_at(pointer, middle_on_screen(item), 1);
    return true;
}

// A PNG of one pixel.
const std::string pixel("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
                        "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e\xab\x3f\x00"
                        "\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

void serve_pages(HttpServer& server)
{
    // The links page: a link to click, and a span of words that the first test selects by dragging
    // across it.
    server.on("/menus.html", {200, "OK", {{"Content-Type", "text/html"}},
                                 "<!doctype html><title>Menus</title><body style='font: 20px sans-serif'>"
                                 "<p><a id='link' href='/target.html'>a link to follow</a></p>"
                                 "<p><span id='words'>needle in a haystack</span></p></body>"});
    // The body has no margin, but the iframe has a margin of 40px, so the frame's place in the
    // page is not zero and must be added to the image's place.
    server.on("/framed.html", {200, "OK", {{"Content-Type", "text/html"}},
                                  "<!doctype html><title>Framed</title><body style='margin: 0'>"
                                  "<iframe id='frame' src='/frame.html' style='margin: 40px; width: 300px; height: 200px'></iframe></body>"});
    // The image is 60×60 with a 30px margin inside a body that has no margin, so its centre lies
    // 60px in from the frame's left and top edges.
    server.on("/frame.html", {200, "OK", {{"Content-Type", "text/html"}},
                                 "<!doctype html><title>Frame</title><body style='margin: 0'>"
                                 "<img id='pic' src='/pixel.png' width='60' height='60' style='margin: 30px'></body>"});
    // The pixel string was built with an explicit length because its bytes include zeros, which
    // would end a C string early.
    server.on("/pixel.png", {200, "OK", {{"Content-Type", "image/png"}}, pixel});
}

// The extension's background once its items are made, and the clicks it heard.
struct PageMenuExtension {
    // Stays null when the extension's page never appeared or never became ready.
    WebKitWebView* background = nullptr;
    nlohmann::json clicks() const
    {
        // The page answers JSON.stringify's text as a JS string, so run_script gives a quoted
        // string. It is parsed twice: once for the text, then again for the array. When the script
        // fails, an empty list is answered.
        auto text = run_script(background, "JSON.stringify(self.clicks)");
        return nlohmann::json::parse(text ? nlohmann::json::parse(*text).get<std::string>() : "[]");
    }
};

PageMenuExtension wait_for_items()
{
    PageMenuExtension extension{wait_for_extension_page("webkit-extension://pagemenu/")};
    // Waits until the extension's own self.ready is exactly true. If it never is, background is
    // cleared, and with_page_menus asserts on that.
    if (extension.background && !wait_until([&] { return run_script(extension.background, "self.ready === true") == "true"; }))
        extension.background = nullptr;
    return extension;
}

// Runs the fixture program on the test server's page at `path`, with the extension's items made
// and the window active under a window manager, and hands the driver what it acts with.
using MenusDriver = std::function<void(HttpServer&, shell::gtk::GtkShellWindow& main, PageMenuExtension&, PagePointer&)>;
void with_page_menus(const std::string& path, const MenusDriver& driver)
{
    // The user folders, the private display and the window manager are all set up before the
    // program starts, so the program's windows appear already under the manager.
    auto root = isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    WindowManager window_manager;
    ASSERT_TRUE(window_manager.ok());
    HttpServer server;
    serve_pages(server);
    ExtensionPackage extensions(server.url(path), extensions_folder(root, {"pagemenu"}));
    int status = run_package(
        extensions.package,
        [&] {
            // Ends the program's event loop even when an ASSERT returns early from this lambda.
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url(path));
            ASSERT_TRUE(main);
            auto extension = wait_for_items();
            ASSERT_TRUE(extension.background);
            // Waits until the main window is active, so that the pointer's clicks reach it.
            ASSERT_TRUE(wait_until([&] { return gtk_window_is_active(toplevel_of(main)); }));
            PagePointer pointer(*main);
            ASSERT_TRUE(pointer.ok());
            driver(server, *main, extension, pointer);
        },
        private_instance());
    // Checked only after run_package returns, that is, after the driver has finished the event
    // loop.
    EXPECT_EQ(status, 0);
}

TEST(ExtensionMenus, AnItemChosenInThePagesContextMenuReachesItsExtension)
{
    with_page_menus("/menus.html", [](HttpServer& server, shell::gtk::GtkShellWindow& main, PageMenuExtension& extension, PagePointer& pointer) {
        WebKitWebView* view = main.webview();
        // A link: the engine's menu, which carries the extension's one item for links at
        // its end, its underscore shown as it is.
        GtkMenu* menu = context_menu_on(pointer, view, "#link");
        ASSERT_TRUE(menu);
        auto texts = item_texts(menu);
        // There must be at least three entries: the engine's own, the separator and the
        // extension's item.
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts.back(), "Note this _link");
        EXPECT_EQ(texts[texts.size() - 2], "-");
        ASSERT_TRUE(choose(pointer, "Note this _link"));
        // The clicks are read again after the wait, so that told holds the list as it is once the
        // first click has arrived.
        ASSERT_TRUE(wait_until([&] { return !extension.clicks().empty(); }));
        auto told = extension.clicks();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0]["info"], (nlohmann::json{{"menuItemId", "note-link"}, {"pageUrl", server.url("/menus.html")}, {"frameId", 0},
                                       {"linkUrl", server.url("/target.html")}, {"editable", false}}));
        EXPECT_EQ(told[0]["tabId"], 1);
        EXPECT_EQ(told[0]["tabUrl"], server.url("/menus.html"));
        // The link was not followed.
        EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), server.url("/menus.html"));

        // A selection, made with the mouse: the extension's two items for it, under its name.
        auto box = run_script(view, "(() => { const r = document.getElementById('words').getBoundingClientRect();"
                                    " return [Math.round(r.left), Math.round(r.right), Math.round(r.top + r.height / 2)]; })()");
        ASSERT_TRUE(box);
        auto edges = nlohmann::json::parse(*box);
        // The drag starts 1px inside the span's left edge, moves in steps of 10px with 20ms
        // pauses, and ends 2px past the right edge. For edges 8 and 208, the pointer moves to 9,
        // then 18, 28 and so on up to 198, and finally to 210.
        pointer.move_to(pointer.on_screen(edges[0].get<int>() + 1, edges[2].get<int>()));
        pause_for(std::chrono::milliseconds(150));
        pointer.button(1, true);
        for (int x = edges[0].get<int>() + 10; x < edges[1].get<int>(); x += 10) {
            pointer.move_to(pointer.on_screen(x, edges[2].get<int>()));
            pause_for(std::chrono::milliseconds(20));
        }
        pointer.move_to(pointer.on_screen(edges[1].get<int>() + 2, edges[2].get<int>()));
        pause_for(std::chrono::milliseconds(100));
        pointer.button(1, false);
        ASSERT_TRUE(wait_until([&] { return run_script(view, "String(getSelection())") == "\"needle in a haystack\""; }))
            << run_script(view, "String(getSelection())").value_or("none");
        menu = context_menu_on(pointer, view, "#words");
        ASSERT_TRUE(menu);
        // With a selection, the last entry is a submenu named after the extension, which holds its
        // two items.
        EXPECT_EQ(item_texts(menu).back(), "Page Menu");
        ASSERT_TRUE(choose(pointer, "Page Menu"));
        GtkWidget* find = nullptr;
        // The wait ends only once the submenu's item is mapped, so that open_menus().back() is the
        // submenu when it is read on the next line.
        ASSERT_TRUE(wait_until([&] { return (find = menu_item("Find \"needle in a haystack\"")) != nullptr && gtk_widget_get_mapped(find); }));
        EXPECT_EQ(item_texts(open_menus().back()), (std::vector<std::string>{"Find \"needle in a haystack\"", "Keep"}));
        ASSERT_TRUE(choose(pointer, "Keep"));
        ASSERT_TRUE(wait_until([&] { return extension.clicks().size() == 2; }));
        told = extension.clicks();
        // wasChecked false and checked true: choosing Keep turned the item on.
        EXPECT_EQ(told[1]["info"], (nlohmann::json{{"menuItemId", "keep"}, {"pageUrl", server.url("/menus.html")}, {"frameId", 0},
                                       {"selectionText", "needle in a haystack"}, {"editable", false}, {"wasChecked", false}, {"checked", true}}));
        // Choosing an item closes every menu, the submenu included.
        EXPECT_TRUE(open_menus().empty());
    });
}

TEST(ExtensionMenus, AnImageInAFrameGetsTheItemsOfItsFrameAndImage)
{
    with_page_menus("/framed.html", [](HttpServer& server, shell::gtk::GtkShellWindow& main, PageMenuExtension& extension, PagePointer& pointer) {
        WebKitWebView* view = main.webview();
        // The frame's document is read through contentDocument, which needs the frame to share the
        // page's origin. The wait lasts until the image has finished loading.
        ASSERT_TRUE(wait_until([&] {
            return run_script(view, "(() => { const i = document.getElementById('frame').contentDocument.getElementById('pic');"
                                    " return !!i && i.complete; })()")
                == "true";
        }));

        // The frame's image, through the frame's place in the page.
        auto at = run_script(view, "(() => { const frame = document.getElementById('frame'); const f = frame.getBoundingClientRect();"
                                   " const i = frame.contentDocument.getElementById('pic').getBoundingClientRect();"
                                   " return [Math.round(f.left + frame.clientLeft + i.left + i.width / 2),"
                                   " Math.round(f.top + frame.clientTop + i.top + i.height / 2)]; })()");
        ASSERT_TRUE(at);
        // Adds the frame's place, its border (clientLeft and clientTop) and the image's centre
        // within the frame. With a 2px border this gives x = 40 + 2 + 30 + 30 = 102.
        auto point = nlohmann::json::parse(*at);
        // Right-clicks the image, through the frame's place in the page.
        click_at(pointer, pointer.on_screen(point[0].get<int>(), point[1].get<int>()), 3);
        ASSERT_TRUE(wait_until([&] { return menu_item("Page Menu") != nullptr; }, std::chrono::seconds(10)));
        ASSERT_TRUE(choose(pointer, "Page Menu"));
        // The wait ends only when the submenu holding the item is on the screen, not merely built.
        ASSERT_TRUE(wait_until([&] { return menu_item("Framed image") != nullptr && gtk_widget_get_mapped(menu_item("Framed image")); }));
        EXPECT_EQ(item_texts(open_menus().back()), (std::vector<std::string>{"Framed image", "This frame"}));
        ASSERT_TRUE(choose(pointer, "Framed image"));
        ASSERT_TRUE(wait_until([&] { return !extension.clicks().empty(); }));
        EXPECT_EQ(extension.clicks()[0]["info"],
            (nlohmann::json{{"menuItemId", "framed-image"}, {"pageUrl", server.url("/framed.html")}, {"frameUrl", server.url("/frame.html")},
                {"srcUrl", server.url("/pixel.png")}, {"mediaType", "image"}, {"editable", false}}));
    });
}

} // namespace
