// The desktop around the windows, on the real backend: notifications through a notification
// service on a private session bus, the menu bar, the tray as an indicator host sees it, the
// global shortcut typed on the X server, a restart in place, and a desktop that has none of
// these services.

#include "app/notifications.h"
#include "base/files.h"
#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros would hide names of the shell.
#undef Status
#undef None

#include <cstdlib>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;
using namespace std::chrono_literals;

namespace {

constexpr const char* notifications_path = "/org/freedesktop/Notifications";

size_t count_calls(const std::vector<std::pair<std::string, std::string>>& calls, const std::string& method)
{
    size_t n = 0;
    for (const auto& [name, args] : calls)
        n += name == method;
    return n;
}

std::string last_call(const std::vector<std::pair<std::string, std::string>>& calls, const std::string& method)
{
    std::string found;
    for (const auto& [name, args] : calls) {
        if (name == method)
            found = args;
    }
    return found;
}

nlohmann::json answer_of(std::function<void(shell::Responder)> command)
{
    nlohmann::json answer = "unanswered";
    command(shell::Responder([&](Result<nlohmann::json> result) {
        answer = result.ok() ? *result : nlohmann::json{{"error", result.error().message}};
    }));
    wait_until([&] { return answer != "unanswered"; }, 5s);
    return answer;
}

class NotificationService : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolate_user_folders();
        ASSERT_TRUE(bus.ok()) << "no private session bus";
        service.emplace(std::vector<std::string>{"--template", "notification_daemon", "-p", R"({"capabilities": "body body-markup actions"})"},
            "org.freedesktop.Notifications");
        ASSERT_TRUE(service->ok()) << "the mock notification service did not start";
    }

    PrivateBus bus;
    std::optional<MockService> service;
};

TEST_F(NotificationService, ANotificationReachesTheServiceAndItsClickComesBackToThePage)
{
    int status = run_with_desktop([&](shell::App& app, const MainWindow& main) {
        ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        run_script(main->webview(), "window.clickedIds = []; window.__trovNotificationClick = (id) => window.clickedIds.push(id); 0");

        NotificationParams params{"trov-1-abc", "Hello", "Fish & <chips>", "", false};
        EXPECT_EQ(answer_of([&](shell::Responder r) { send_notification(app, *main, params, r); }),
            (nlohmann::json{{"nativeClick", true}, {"suppressed", false}}));
        ASSERT_TRUE(wait_until([&] { return count_calls(service->calls(notifications_path), "Notify") == 1; }));
        std::string notify = last_call(service->calls(notifications_path), "Notify");
        EXPECT_NE(notify.find("<'Hello'>"), std::string::npos) << notify;
        // The service reads markup in the body, so the page's text arrives escaped.
        EXPECT_NE(notify.find("<'Fish &amp; &lt;chips&gt;'>"), std::string::npos) << notify;
        EXPECT_NE(notify.find("'default'"), std::string::npos) << notify;
        EXPECT_NE(notify.find("'desktop-entry': <'com.example.trovengine'>"), std::string::npos) << notify;
        // The application's icon stands for the sender: the fixture's 48-pixel image, 4 bytes a
        // pixel (under the hint's name of the service's version of the protocol).
        EXPECT_NE(notify.find("'image_data': <(48, 48, 192, true, 8, 4, [byte 0x30, 0x50, 0xc0, 0xff"), std::string::npos)
            << notify.substr(0, 300);

        // The user has put the window away, then clicks the notification.
        ASSERT_TRUE(main->hide().ok());
        service->emit(notifications_path, "org.freedesktop.Notifications", "ActionInvoked", "us", g_variant_new("(us)", 1u, "default"));
        EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "window.clickedIds.join()") == "\"trov-1-abc\""; }));
        EXPECT_TRUE(main->is_visible().value_or(false));
        // The clicked notification is taken down.
        EXPECT_TRUE(wait_until([&] { return last_call(service->calls(notifications_path), "CloseNotification") == "[<1>]"; }));

        // The page closes its second notification.
        params.id = "trov-2-def";
        ASSERT_EQ(answer_of([&](shell::Responder r) { send_notification(app, *main, params, r); })["nativeClick"], true);
        ASSERT_TRUE(wait_until([&] { return count_calls(service->calls(notifications_path), "Notify") == 2; }));
        EXPECT_EQ(answer_of([&](shell::Responder r) { close_notification(app, *main, "trov-2-def", r); }), nullptr);
        EXPECT_TRUE(wait_until([&] { return last_call(service->calls(notifications_path), "CloseNotification") == "[<2>]"; }));
    });
    EXPECT_EQ(status, 0);
}

TEST_F(NotificationService, APageNotificationIsClickedThroughTheService)
{
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        run_script(main->webview(),
            "window.events = []; window.note = new Notification('Page title', { body: 'Page body' });"
            "note.onshow = () => events.push('show'); note.onclick = () => events.push('click');"
            "note.onerror = () => events.push('error'); 0");
        ASSERT_TRUE(wait_until([&] { return run_script(main->webview(), "events.join()") != "\"\""; }));
        EXPECT_EQ(run_script(main->webview(), "events.join()"), "\"show\"");
        std::string notify = last_call(service->calls(notifications_path), "Notify");
        EXPECT_NE(notify.find("<'Page title'>, <'Page body'>"), std::string::npos) << notify;

        ASSERT_TRUE(main->hide().ok());
        service->emit(notifications_path, "org.freedesktop.Notifications", "ActionInvoked", "us", g_variant_new("(us)", 1u, "default"));
        EXPECT_TRUE(wait_until([&] { return run_script(main->webview(), "events.join()") == "\"show,click\""; }));
        EXPECT_TRUE(main->is_visible().value_or(false));
    });
    EXPECT_EQ(status, 0);
}

TEST(DesktopMenu, TheMenuBarCarriesTheItemsAcceleratorsAndActions)
{
    isolate_user_folders();
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->webview())));
        GtkApplication* application = gtk_window_get_application(window);
        ASSERT_TRUE(application) << "the window does not belong to the registered application";
        GMenuModel* bar = gtk_application_get_menubar(application);
        ASSERT_TRUE(bar);
        std::vector<std::string> titles;
        for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
            gchar* label = nullptr;
            g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            titles.push_back(label ? label : "");
            g_free(label);
        }
        // The application's own submenu carries its name, and so does its About item.
        EXPECT_EQ(titles, (std::vector<std::string>{"Trov Engine Fixture", "File", "Edit", "View", "Navigation", "Window", "Help"}));
        GMenuModel* own = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
        GMenuModel* first_section = own ? g_menu_model_get_item_link(own, 0, G_MENU_LINK_SECTION) : nullptr;
        gchar* about = nullptr;
        if (first_section)
            g_menu_model_get_item_attribute(first_section, 0, G_MENU_ATTRIBUTE_LABEL, "s", &about);
        EXPECT_STREQ(about, "About Trov Engine Fixture");
        g_free(about);
        g_clear_object(&first_section);
        g_clear_object(&own);

        auto accels = [&](const char* action) {
            gchar** list = gtk_application_get_accels_for_action(application, action);
            std::string first = list && list[0] ? list[0] : "";
            g_strfreev(list);
            return first;
        };
        EXPECT_EQ(accels("app.trov-item('reload')"), "<Primary>r");
        EXPECT_EQ(accels("app.trov-item('paste_and_match_style')"), "<Primary><Shift><Alt>v");
        EXPECT_EQ(accels("app.trov-item('zoom_in')"), "<Primary>equal");
        EXPECT_EQ(accels("app.trov-item('go_back')"), "<Primary>bracketleft");
        EXPECT_EQ(accels("app.trov-item('clear_cache_restart')"), "<Primary><Shift>BackSpace");
        EXPECT_EQ(accels("app.trov-item-disabled('toggle_devtools')"), "<Primary><Alt>i");
        EXPECT_EQ(accels("app.trov-standard('quit')"), "<Primary>q");
        EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(application), "trov-item-disabled"));

        g_action_group_activate_action(G_ACTION_GROUP(application), "trov-item", g_variant_new_string("copy_url"));
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gchar* copied = gtk_clipboard_wait_for_text(clipboard);
        EXPECT_STREQ(copied, "trov://localhost/index.html");
        g_free(copied);

        g_action_group_activate_action(G_ACTION_GROUP(application), "trov-item", g_variant_new_string("always_on_top"));
        EXPECT_TRUE(main->is_always_on_top().value_or(false));

        // The standard Quit ends the program.
        g_action_group_activate_action(G_ACTION_GROUP(application), "trov-standard", g_variant_new_string("quit"));
    });
    EXPECT_EQ(status, 0);
}

// An indicator host as a desktop panel would be: it registers the watcher, reads the item's
// menu and reports clicks to the item.
class IndicatorHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolate_user_folders();
        ASSERT_TRUE(bus.ok());
        watcher.emplace(std::vector<std::string>{"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"},
            "org.kde.StatusNotifierWatcher");
        ASSERT_TRUE(watcher->ok());
        watcher->call_mock("/StatusNotifierWatcher", "AddMethod", g_variant_new("(sssss)", "", "RegisterStatusNotifierItem", "s", "", ""));
        watcher->call_mock("/StatusNotifierWatcher", "AddMethod", g_variant_new("(sssss)", "", "RegisterStatusNotifierHost", "s", "", ""));
        watcher->call_mock("/StatusNotifierWatcher", "AddProperty",
            g_variant_new("(ssv)", "", "IsStatusNotifierHostRegistered", g_variant_new_boolean(TRUE)));
        watcher->call_mock("/StatusNotifierWatcher", "AddProperty", g_variant_new("(ssv)", "", "ProtocolVersion", g_variant_new_int32(0)));
        watcher->call_mock("/StatusNotifierWatcher", "AddProperty",
            g_variant_new("(ssv)", "", "RegisteredStatusNotifierItems", g_variant_new_strv(nullptr, 0)));
        host = g_dbus_connection_new_for_address_sync(bus.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr);
        ASSERT_TRUE(host);
    }
    void TearDown() override { g_clear_object(&host); }

    // The labels and ids of the item's menu entries.
    std::vector<std::pair<int, std::string>> menu(const std::string& owner, const std::string& path)
    {
        std::vector<std::pair<int, std::string>> out;
        GVariant* reply = call_and_wait(host, owner, path + "/Menu", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply)
            return out;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* properties = g_variant_get_child_value(child, 1);
            const char* label = nullptr;
            if (g_variant_lookup(properties, "label", "&s", &label))
                out.emplace_back(id, label);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return out;
    }

    PrivateBus bus;
    std::optional<MockService> watcher;
    GDBusConnection* host = nullptr;
};

TEST_F(IndicatorHost, ALeftClickTogglesTheWindowsAndTheMenuSpeaksTheUsersLanguage)
{
    ::setenv("LANG", "zh_TW.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        ASSERT_TRUE(wait_until([&] { return count_calls(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem") == 1; }));
        std::string owner = g_dbus_connection_get_unique_name(session_bus());
        const std::string path = "/org/ayatana/NotificationItem/com_example_trovengine_tray_1";

        auto entries = menu(owner, path);
        std::vector<std::string> labels;
        for (const auto& entry : entries)
            labels.push_back(entry.second);
        EXPECT_EQ(labels, (std::vector<std::string>{"隱藏", "顯示", "結束"}));

        // The host reports a left click as Activate.
        GVariant* reply = call_and_wait(host, owner, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10));
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
        EXPECT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }));
        reply = call_and_wait(host, owner, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10));
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
        EXPECT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));

        // The menu's entries act: "隱藏" hides, "結束" quits.
        ASSERT_EQ(entries.size(), 3u);
        auto click = [&](int id) {
            GVariant* done = call_and_wait(host, owner, path + "/Menu", "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
            if (done)
                g_variant_unref(done);
        };
        click(entries[0].first);
        EXPECT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }));
        click(entries[2].first);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.example.trovengine" / ".window-state.json"));
}

// Hosts read the item's properties to know how to treat a left click and what to call the icon:
// an item that does not say it is no mere menu gets its menu opened instead of an "Activate".
TEST_F(IndicatorHost, TheItemSaysItIsNoMereMenuAndCarriesTheProductsName)
{
    int status = run_with_desktop([&](shell::App&, const MainWindow&) {
        ASSERT_TRUE(wait_until([&] { return count_calls(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem") == 1; }));
        std::string owner = g_dbus_connection_get_unique_name(session_bus());
        const std::string path = "/org/ayatana/NotificationItem/com_example_trovengine_tray_1";
        const char* item = "org.kde.StatusNotifierItem";
        auto get = [&](const char* interface, const char* name) -> std::string {
            GVariant* reply = call_and_wait(host, owner, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
            if (!reply)
                return "no answer";
            gchar* text = g_variant_print(reply, TRUE);
            std::string printed = text;
            g_free(text);
            g_variant_unref(reply);
            return printed;
        };
        EXPECT_EQ(get(item, "ItemIsMenu"), "(<false>,)");
        EXPECT_EQ(get(item, "Title"), "(<'Trov Engine Fixture'>,)");
        // The library's own properties still answer.
        EXPECT_EQ(get(item, "Category"), "(<'ApplicationStatus'>,)");

        GVariant* reply = call_and_wait(host, owner, path, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", item));
        ASSERT_TRUE(reply);
        GVariant* all = g_variant_get_child_value(reply, 0);
        gboolean is_menu = TRUE;
        EXPECT_TRUE(g_variant_lookup(all, "ItemIsMenu", "b", &is_menu));
        EXPECT_FALSE(is_menu);
        const char* title = nullptr;
        EXPECT_TRUE(g_variant_lookup(all, "Title", "&s", &title));
        EXPECT_STREQ(title, "Trov Engine Fixture");
        const char* id = nullptr;
        EXPECT_TRUE(g_variant_lookup(all, "Id", "&s", &id));
        EXPECT_STREQ(id, "com_example_trovengine_tray_1");
        g_variant_unref(all);
        g_variant_unref(reply);
    });
    EXPECT_EQ(status, 0);
}

// The fixture's tray image does not exist, so the tray shows the application's icon.
TEST_F(IndicatorHost, ATrayWhoseImageIsMissingShowsTheApplicationIcon)
{
    int status = run_with_desktop([&](shell::App&, const MainWindow&) {
        ASSERT_TRUE(wait_until([&] { return count_calls(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem") == 1; }));
        std::string owner = g_dbus_connection_get_unique_name(session_bus());
        GVariant* reply = call_and_wait(host, owner, "/org/ayatana/NotificationItem/com_example_trovengine_tray_1",
            "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconName"));
        ASSERT_TRUE(reply);
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string icon = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        // The indicator names its icon by file: the largest size the program carries, 48 pixels.
        GdkPixbuf* image = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
        ASSERT_TRUE(image) << icon;
        EXPECT_EQ(gdk_pixbuf_get_width(image), 48);
        const guchar* pixel = gdk_pixbuf_get_pixels(image);
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x30, 0x50, 0xc0}));
        g_object_unref(image);
    });
    EXPECT_EQ(status, 0);
}

// The indicator library asks GLib for the session bus as it starts watching for the tray's
// watcher, and GLib answers the request for the bus on a thread of its shared pool. With that
// pool busy, the watcher's name is known before the bus, and the library, on its own, never
// tells the watcher of the item. The tray reaches the host all the same, once, whole.
TEST_F(IndicatorHost, ATrayMadeWhileGLibsWorkerThreadsAreBusyStillReachesTheHost)
{
    BusyThreadPool busy(12);
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        const std::string path = "/org/ayatana/NotificationItem/com_example_trovengine_tray_1";
        ASSERT_TRUE(wait_until([&] { return count_calls(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem") == 1; }));
        busy.release();
        EXPECT_EQ(last_call(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem"), "[<'" + path + "'>]");
        std::string owner = g_dbus_connection_get_unique_name(session_bus());
        EXPECT_EQ(menu(owner, path).size(), 3u);
        GVariant* reply = call_and_wait(host, owner, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10));
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
        EXPECT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }));
        EXPECT_EQ(count_calls(watcher->calls("/StatusNotifierWatcher"), "RegisterStatusNotifierItem"), 1u);
    });
    EXPECT_EQ(status, 0);
}

// Types keys on the X server as the user would, from a connection of its own.
class Keyboard {
public:
    Keyboard()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down, CurrentTime);
        XFlush(m_display);
    }
    // Holds the key combination for this client, as another program that took it would.
    // Answers false when some other client holds it already.
    bool grab(KeySym symbol, unsigned modifiers)
    {
        static int failed_request = 0;
        failed_request = 0;
        auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            failed_request = error->error_code;
            return 0;
        });
        XGrabKey(m_display, XKeysymToKeycode(m_display, symbol), modifiers, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return failed_request == 0;
    }

private:
    Display* m_display;
};

void pause_loop(std::chrono::milliseconds length)
{
    auto end = std::chrono::steady_clock::now() + length;
    wait_until([&] { return std::chrono::steady_clock::now() >= end; }, length + 1s);
}

TEST(GlobalShortcut, APressTogglesOnceAndItsReleaseDoesNot)
{
    isolate_user_folders();
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    ChangedPackage changed(nlohmann::json{{"activation_shortcut", "CmdOrCtrl+Shift+K"}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        pause_loop(400ms);

        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_Shift_L, true);
        keyboard.key(XK_k, true);
        EXPECT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }, 5s));
        // Held past the debounce, then released: still hidden.
        pause_loop(400ms);
        keyboard.key(XK_k, false);
        pause_loop(400ms);
        EXPECT_FALSE(main->is_visible().value_or(true));

        // A fresh press soon after the release toggles back, which it only can when the
        // release was seen: a press within a second of a held key would be its repeat.
        keyboard.key(XK_k, true);
        keyboard.key(XK_k, false);
        EXPECT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }, 5s));
        keyboard.key(XK_Shift_L, false);
        keyboard.key(XK_Control_L, false);
        pause_loop(400ms);
        EXPECT_TRUE(main->is_visible().value_or(false));
    });
    EXPECT_EQ(status, 0);
}

// No session bus, so no tray host and no notification service; the shortcut is held by another
// program. The program still shows its page.
TEST(BareDisplay, TheProgramStartsWithoutTrayNotificationServiceOrShortcut)
{
    isolate_user_folders();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trov-no-bus", 1);
    Keyboard other_program;
    ASSERT_TRUE(other_program.ok());
    // A key of its own, so that tests running at the same time on this display never meet.
    ASSERT_TRUE(other_program.grab(XK_F9, ControlMask | Mod1Mask));
    ChangedPackage changed(nlohmann::json{{"activation_shortcut", "CmdOrCtrl+Alt+F9"}});
    ::testing::internal::CaptureStderr();
    int status = run_with_desktop(changed.package, [&](shell::App& app, const MainWindow& main) {
        EXPECT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
        EXPECT_EQ(run_script(main->webview(), "document.getElementById('ready').textContent"), "\"fixture page\"");
        // Notifications degrade to an error the page receives.
        auto answer = answer_of([&](shell::Responder r) { send_notification(app, *main, {"n1", "Title", "Body", ""}, r); });
        ASSERT_TRUE(answer.contains("error")) << answer.dump();
        EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to show notification: ", 0), 0u) << answer.dump();
        EXPECT_EQ(answer_of([&](shell::Responder r) { close_notification(app, *main, "n1", r); }), nullptr);
    });
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    const std::string bind_failure = "[Trov] Failed to bind global shortcut 'CmdOrCtrl+Alt+F9': Ctrl+Alt+F9 is already taken by another program\n";
    EXPECT_NE(errors.find(bind_failure), std::string::npos) << errors;
}

// The children of a process, each with its state letter from /proc ('Z' for a zombie).
std::map<pid_t, char> children_of(pid_t parent)
{
    std::map<pid_t, char> children;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path() / "stat").value_or("");
        // "pid (name) state ppid ...", where the name may hold anything, parentheses included.
        size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        char state = 0;
        pid_t ppid = 0;
        if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.emplace(pid_t(std::stol(name)), state);
    }
    return children;
}

// Waits until a process of ours (a child, or an orphan that came to us as the subreaper) has
// ended, and reaps it.
bool reap(pid_t pid, std::chrono::milliseconds timeout = 15s)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && ::kill(pid, 0) != 0))
            return true;
        ::usleep(20000);
    }
    return false;
}

TEST(Restart, ClearCacheAndRestartEndsThisInstanceAndStartsANewOne)
{
    isolate_user_folders();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // Processes whose parent ends come to this test, which reaps them: the new instance, and the
    // old instance's web processes once it has ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // A network namespace of its own gives the program a single-instance socket that no other
    // test's program can meet.
    ChildProcess program({"unshare", "--net", TROV_FIXTURE_PROGRAM});
    ASSERT_TRUE(program.started());

    // The process behind a bus connection.
    auto pid_of = [&](const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            nullptr);
        guint32 value = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &value);
            g_variant_unref(reply);
        }
        return pid_t(value);
    };
    // The application exports its actions once its menu is set.
    auto exports_menu = [&](const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(session_bus(), name.c_str(), "/com/example/trovengine", "org.gtk.Actions", "List", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return false;
        gchar* text = g_variant_print(reply, FALSE);
        bool found = std::string(text).find("'trov-item'") != std::string::npos;
        g_free(text);
        g_variant_unref(reply);
        return found;
    };
    // The running program on this test's own bus: its connection and its process.
    auto application = [&]() -> std::optional<std::pair<std::string, pid_t>> {
        GVariant* reply = g_dbus_connection_call_sync(session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<std::pair<std::string, pid_t>> found;
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &name)) {
            if (name[0] == ':' && !found && exports_menu(name))
                found.emplace(name, pid_of(name));
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return found;
    };
    auto wait_for = [&](auto&& predicate) {
        for (int i = 0; i < 600; ++i) {
            if (predicate())
                return true;
            ::usleep(50000);
        }
        return false;
    };

    std::optional<std::pair<std::string, pid_t>> before;
    ASSERT_TRUE(wait_for([&] { return (before = application()) || program.exit_status(); }) && before) << "the program did not come up on the bus";
    ASSERT_EQ(before->second, program.pid());
    // Its web processes, once the page is loading.
    std::map<pid_t, char> old_web_processes;
    ASSERT_TRUE(wait_for([&] { return !(old_web_processes = children_of(program.pid())).empty(); }));

    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_new_string("clear_cache_restart"));
    GVariant* activated = g_dbus_connection_call_sync(session_bus(), before->first.c_str(), "/com/example/trovengine", "org.gtk.Actions",
        "Activate", g_variant_new("(sava{sv})", "trov-item", &parameter, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(activated);
    g_variant_unref(activated);

    // This instance ends as a quit ends it ...
    ASSERT_TRUE(wait_for([&] { return program.exit_status().has_value(); })) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*program.exit_status()) && WEXITSTATUS(*program.exit_status()) == 0);
    // ... and leaves no web process behind.
    for (const auto& [pid, state] : old_web_processes)
        EXPECT_TRUE(reap(pid)) << "web process " << pid << " outlived its program";

    // A new instance comes up and stays.
    std::optional<std::pair<std::string, pid_t>> after;
    ASSERT_TRUE(wait_for([&] { return (after = application()) && after->second != before->second; })) << "no new instance started";
    pid_t renewed = after->second;
    ASSERT_TRUE(wait_for([&] { return !children_of(renewed).empty(); }));
    for (const auto& [pid, state] : children_of(renewed))
        EXPECT_NE(state, 'Z') << "the new instance holds a zombie " << pid;
    EXPECT_EQ(::kill(renewed, 0), 0);

    // The new instance is this test's to end.
    auto web_processes = children_of(renewed);
    ::kill(renewed, SIGTERM);
    EXPECT_TRUE(reap(renewed));
    for (const auto& [pid, state] : web_processes)
        EXPECT_TRUE(reap(pid));
}

} // namespace
