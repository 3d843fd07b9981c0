// The window shell's commands that the capability grants, called from the packaged page on the
// real engine: notifications through a notification service, the path commands, the print
// dialog and the web inspector.

#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <gtk/gtkunixprint.h>

using namespace trov;
using namespace trov::engine;

namespace {

// Runs the shell command from page script. The command goes inside single quotes, and args is
// pasted in as a script literal. The answer is compared as text: going by the expected values, a
// JSON string holding "ok:" plus a JSON value or "error:" plus a message. When page_call gives
// nothing, "<no answer>" shows up in the failed check.
std::string invoke(const MainWindow& window, const std::string& command, const std::string& args = "{}")
{
    return page_call(window->webview(), "window.__TROV_NATIVE__.core.invoke('" + command + "', " + args + ")").value_or("<no answer>");
}

TEST(WindowShellCommands, NotificationCommandsReachTheNotificationService)
{
    isolate_user_folders();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // A scripted service on the private bus under the notifications name; its recorded calls are
    // what the checks below read.
    MockService service({"--template", "notification_daemon"}, "org.freedesktop.Notifications");
    ASSERT_TRUE(service.ok());
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        EXPECT_EQ(invoke(main, "plugin:notification|is_permission_granted"), "\"ok:true\"");
        EXPECT_EQ(invoke(main, "plugin:notification|request_permission"), "\"ok:\\\"granted\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:notification|notify", "{ options: { title: 'Tea', body: 'is ready' } }"), "\"ok:null\"");
        bool notified = false;
        // Polls the recorded calls until a Notify whose argument text carries the title and the
        // body together.
        ASSERT_TRUE(wait_until([&] {
            for (const auto& [method, args] : service.calls("/org/freedesktop/Notifications"))
                notified = notified || (method == "Notify" && args.find("<'Tea'>, <'is ready'>") != std::string::npos);
            return notified;
        }));
        // The list gives back the id 1, which the removal below refers to.
        EXPECT_EQ(invoke(main, "plugin:notification|get_active"), "\"ok:[{\\\"body\\\":\\\"is ready\\\",\\\"id\\\":1,\\\"title\\\":\\\"Tea\\\"}]\"");
        // The page takes its notification back: the service is asked to close it.
        EXPECT_EQ(invoke(main, "plugin:notification|remove_active", "{ notifications: [{ id: 1 }] }"), "\"ok:null\"");
        EXPECT_TRUE(wait_until([&] {
            for (const auto& [method, args] : service.calls("/org/freedesktop/Notifications")) {
                if (method == "CloseNotification")
                    return true;
            }
            return false;
        }));
        EXPECT_EQ(invoke(main, "plugin:notification|get_active"), "\"ok:[]\"");
        EXPECT_EQ(invoke(main, "plugin:notification|get_pending"), "\"ok:[]\"");
        // Cancelling an id that was already taken back still answers ok:null.
        EXPECT_EQ(invoke(main, "plugin:notification|cancel", "{ notifications: [1] }"), "\"ok:null\"");
        // Commands with no desktop counterpart answer with an error message rather than failing
        // the call.
        EXPECT_EQ(invoke(main, "plugin:notification|list_channels"),
            "\"error:Command plugin:notification|list_channels is not supported on this desktop\"");
        EXPECT_EQ(invoke(main, "plugin:notification|register_listener", "{ event: 'actionPerformed' }"),
            "\"error:Notification listeners are not supported on this desktop\"");
        EXPECT_EQ(invoke(main, "plugin:notification|register_action_types", "{ types: [] }"),
            "\"error:Notification actions are not supported on this desktop\"");
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowShellCommands, PathCommandsAnswerThePage)
{
    auto root = isolate_user_folders();
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        // The expected value is built with the same double JSON encoding as the answer, so any
        // characters in root that need escaping are escaped alike.
        EXPECT_EQ(invoke(main, "plugin:path|resolve_directory", "{ directory: 'appData', path: 'notes.txt' }"),
            nlohmann::json("ok:" + nlohmann::json((root / "data" / "com.example.trovengine" / "notes.txt").string()).dump()).dump());
        // Join also resolves "..": '/a' with 'b/../c' gives '/a/c'.
        EXPECT_EQ(invoke(main, "plugin:path|join", "{ paths: ['/a', 'b/../c'] }"), "\"ok:\\\"/a/c\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:path|normalize", "{ path: '/a/./b//' }"), "\"ok:\\\"/a/b\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:path|dirname", "{ path: '/a/b.txt' }"), "\"ok:\\\"/a\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:path|basename", "{ path: '/a/b.txt', ext: '.txt' }"), "\"ok:\\\"b\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:path|extname", "{ path: '/a/b.txt' }"), "\"ok:\\\".txt\\\"\"");
        EXPECT_EQ(invoke(main, "plugin:path|is_absolute", "{ path: 'a' }"), "\"ok:false\"");
        // A later absolute path starts over, and 'c/../d' reduces to 'd': '/b' then 'd' gives
        // '/b/d'.
        EXPECT_EQ(invoke(main, "plugin:path|resolve", "{ paths: ['a', '/b', 'c/../d'] }"), "\"ok:\\\"/b/d\\\"\"");
    });
    EXPECT_EQ(status, 0);
}

// The dialog of this window's print, if one is open.
GtkWidget* print_dialog(GtkWindow* parent)
{
    // The list itself must be freed, but the windows in it are not referenced by it, so only
    // g_list_free runs.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        // Only a visible print dialog that is transient for this window counts; if more than one
        // matches, the last one wins.
        if (GTK_IS_PRINT_UNIX_DIALOG(item->data) && gtk_window_get_transient_for(GTK_WINDOW(item->data)) == parent
            && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(toplevels);
    return found;
}

TEST(WindowShellCommands, PrintOpensThePrintDialogAndDevtoolsTheInspector)
{
    isolate_user_folders();
    int status = run_with_desktop([&](shell::App&, const MainWindow& main) {
        // The toplevel holding the web view is the window the print dialog is made transient for.
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->webview())));
        // The print system's backend asks the keyring service for printer passwords, and the
        // bus would start one with the home of whoever started the bus, the user's: the test
        // prints to a file only.
        g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
        // The page gets its answer while the dialog waits for the user.
        EXPECT_EQ(invoke(main, "plugin:webview|print"), "\"ok:null\"");
        GtkWidget* dialog = nullptr;
        // The assignment inside the check keeps the found dialog for the checks below.
        ASSERT_TRUE(wait_until([&] { return (dialog = print_dialog(window)) != nullptr; }));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        // Cancelling stands in for the user; the test then waits until no visible print dialog of
        // this window is left.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(wait_until([&] { return print_dialog(window) == nullptr; }));

        // The inspector has a web view only while it is shown, which the waits below use as the
        // open and closed signs.
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(main->webview());
        EXPECT_EQ(invoke(main, "plugin:webview|internal_toggle_devtools"), "\"ok:null\"");
        EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
        // The same command a second time closes the inspector it opened.
        EXPECT_EQ(invoke(main, "plugin:webview|internal_toggle_devtools"), "\"ok:null\"");
        EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));
    });
    EXPECT_EQ(status, 0);
}

} // namespace
