// Script dialogs, HTTP authentication, certificate exceptions, navigation buttons and popup
// close on the real engine, answered by the test as a user would.

#include "desktop_support.h"
#include "dialog_support.h"
#include "engine_support.h"
#include "keyboard.h"
#include "window_manager.h"
#include "support/http_server.h"
#include "tls_server.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace trov;
using namespace trov::engine;
using namespace std::chrono_literals;

namespace {

using Window = std::shared_ptr<shell::gtk::GtkShellWindow>;

// Answers the body's text as the script result's JSON, so a page showing welcome comes back as
// "\"welcome\"" with its quotes, which is why the tests compare against quoted text; a page
// without a body gives "\"\"", and a script that fails to answer gives an empty string.
std::string page_text(const Window& window)
{
    return run_script(window->webview(), "document.body ? document.body.textContent : ''").value_or("");
}

// The answers the page got, as JSON, once there are `count` of them.
std::optional<std::string> results_once(const Window& window, size_t count)
{
    // Stays empty until the script first answers; each poll overwrites it, so after the wait it
    // holds the last reading.
    std::optional<std::string> json;
    // The wait's own verdict is dropped: if `count` answers never come, the last reading, the text
    // null or nothing, is returned and the caller's comparison is what fails.
    wait_until([&] {
        // The script answers null until window.results holds at least `count` entries, then the
        // array as a JSON string; run_script quotes that string once more, so the caller sees it
        // escaped twice.
        json = run_script(window->webview(), "window.results && window.results.length >= " + std::to_string(count)
                + " ? JSON.stringify(window.results) : null");
        return json && *json != "null";
    });
    return json;
}

TEST(ScriptDialogs, AlertConfirmAndPromptAreAnsweredInTheirWindow)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // All six calls run from one setTimeout so that run_script returns at once instead of
            // waiting behind the first alert, which holds the page until answered; the <b> and %s
            // in the alert check that the text is shown literally, neither as markup nor as a
            // format.
            run_script(main->webview(), R"(window.results = []; setTimeout(() => {
                alert('Hi <b>there</b> %s'); results.push('alerted');
                results.push(confirm('Sure?'));
                results.push(confirm('Really?'));
                results.push(prompt('Name?', 'Ann'));
                results.push(prompt('Name?', 'Ann'));
                results.push(prompt('Empty?', 'x'));
            }, 0); 0)");

            // Each dialog is awaited on the main window's toplevel in turn; the page opens the
            // next one only after the previous has been answered.
            GtkDialog* dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            // While the alert is up the page is held, so the results are not read until the end.
            EXPECT_TRUE(page_blocked(main));
            // Titled with the page's host, as the window manager and the headline show it.
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "localhost");
            EXPECT_EQ(dialog_texts(dialog), (std::vector<std::string>{"localhost", "Hi <b>there</b> %s"}));
            EXPECT_FALSE(dialog_uses_markup(dialog));
            EXPECT_EQ(dialog_buttons(dialog), std::vector<std::string>{"OK"});
            // The page runs on only once the dialog is answered, so its answers are read at the end.
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));

            dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            // The affirmative button last, at the right, as GNOME places it.
            EXPECT_EQ(dialog_buttons(dialog), (std::vector<std::string>{"Cancel", "OK"}));
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));
            dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            // Escape dismisses the second confirm, which the page receives as false.
            send_key(dialog, GDK_KEY_Escape);

            dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            auto entries = dialog_entries(dialog);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_STREQ(gtk_entry_get_text(entries[0]), "Ann");
            // A prompt opens with its default, Ann, selected whole: the selection spans its 3
            // characters.
            int start = 0;
            int end = 0;
            EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entries[0]), &start, &end));
            EXPECT_EQ(end - start, 3);
            gtk_entry_set_text(entries[0], "Bob");
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));
            dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(press_dialog_button(dialog, "Cancel"));
            dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            // An emptied entry answered with OK gives the page an empty string, unlike Cancel,
            // which gives null.
            gtk_entry_set_text(dialog_entries(dialog)[0], "");
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));

            // The answers in order: the alert pushes 'alerted', OK gives true, Escape false, the
            // edited prompt 'Bob', Cancel null and the emptied prompt ''.
            EXPECT_EQ(results_once(main, 6), "\"[\\\"alerted\\\",true,false,\\\"Bob\\\",null,\\\"\\\"]\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(ScriptDialogs, ButtonsInTheUsersLanguageAndADialogEndsWithItsPage)
{
    isolate_user_folders();
    trov::testing::HttpServer server;
    server.on("/elsewhere", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>elsewhere</p>"});
    RunOptions options = in_language("zh_CN.UTF-8");
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // Started from a timer so the script call returns before the confirm holds the page.
            run_script(main->webview(), "setTimeout(() => confirm('确定吗？'), 0); 0");
            GtkDialog* dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            // Under zh_CN the two buttons come translated, Cancel first and the affirmative one
            // second, in the same order as the English dialog.
            EXPECT_EQ(dialog_buttons(dialog), (std::vector<std::string>{"取消", "好"}));
            // The shell takes the window elsewhere: the page cannot leave while it waits on the
            // question, so the question goes, answered as dismissed.
            ASSERT_TRUE(main->load_url(server.url("/elsewhere")).ok());
            // The load has to finish at the new address, which the page cannot reach while its
            // confirm is still waiting.
            EXPECT_TRUE(wait_for_page("trov", server.url("/elsewhere")));
            // The pending confirm is taken down with its page; no button was pressed for it.
            EXPECT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
        },
        options);
    EXPECT_EQ(status, 0);
}

// A long message scrolls inside its dialog: on a small screen the dialog and its buttons stay on
// the screen.
TEST(ScriptDialogs, ALongMessageScrollsInsideADialogThatFitsTheScreen)
{
    isolate_user_folders();
    // A screen only 480 pixels high, the limit the checks below hold the dialog and its button to.
    ASSERT_TRUE(use_private_display("800x480x24"));
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // Forty lines, each joined by a newline (written \\n so the script receives the
            // escape), make a message far taller than the screen.
            run_script(main->webview(), "setTimeout(() => alert(Array.from({length: 40}, (_, i) => 'line ' + i + ' of a long message').join('\\n')), 0); 0");
            GtkDialog* dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);
            ASSERT_EQ(dialog_texts(dialog).size(), 2u);
            EXPECT_NE(dialog_texts(dialog)[1].find("line 39 of a long message"), std::string::npos);
            // The widget registered for response 0, whose position is checked against the bottom
            // of the screen.
            GtkWidget* ok = gtk_dialog_get_widget_for_response(dialog, 0);
            ASSERT_TRUE(ok);
            // Polled because the dialog's size and place settle only after it is mapped; for
            // example a dialog at y 20 with the button 400 pixels down and 30 high ends at 450,
            // within 480.
            EXPECT_TRUE(wait_until([&] {
                int x = 0;
                int y = 0;
                gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &x, &y);
                GtkAllocation button;
                gtk_widget_get_allocation(ok, &button);
                int button_y = 0;
                // Only button_y is used; x is overwritten here and is not read again.
                gtk_widget_translate_coordinates(ok, GTK_WIDGET(dialog), 0, 0, &x, &button_y);
                return gtk_widget_get_allocated_height(GTK_WIDGET(dialog)) <= 480 && y >= 0 && y + button_y + button.height <= 480;
            })) << "the dialog is " << gtk_widget_get_allocated_height(GTK_WIDGET(dialog)) << " pixels high";
            // The message's own scroller holds more than it shows.
            GtkAdjustment* lines = nullptr;
            // A std::function so the C callback of gtk_container_foreach can recurse through its
            // data pointer; it descends into containers but not into a scrolled window, and the
            // last scrolled window met wins.
            std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
                if (GTK_IS_SCROLLED_WINDOW(widget))
                    lines = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
                else if (GTK_IS_CONTAINER(widget))
                    gtk_container_foreach(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { (*static_cast<std::function<void(GtkWidget*)>*>(data))(child); }, &find);
            };
            find(gtk_dialog_get_content_area(dialog));
            ASSERT_TRUE(lines);
            // An upper bound above the page size means the message is taller than the part shown,
            // so it scrolls.
            EXPECT_GT(gtk_adjustment_get_upper(lines), gtk_adjustment_get_page_size(lines)) << "the message does not scroll";
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// A page that asks before it is left is left without a question: the shell shows none, and the
// engine's own, drawn inside the page, never comes either.
TEST(ScriptDialogs, APageIsLeftWithoutAskingFirst)
{
    isolate_user_folders();
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", R"(<!doctype html><title>Stays</title><p id="ready">stays</p>
<script>
  addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = 'Leave?'; });
  addEventListener('keydown', () => { window.typed = true; });
</script>)"},
        {"next.html", "<!doctype html><title>Next</title><p>next</p>"}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The engine asks only for a page the user has used.
            PageKeyboard keys(*main);
            ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
            // A real key press counts as the user having used the page, the condition under which
            // the engine would otherwise ask before leaving.
            keys.press(GDK_KEY_a, GdkModifierType(0));
            // The key must have reached the page before navigating, or the page would not yet
            // count as used.
            ASSERT_TRUE(wait_until([&] { return run_script(main->webview(), "window.typed === true") == "true"; }));
            run_script(main->webview(), "location.href = 'next.html'; 0");
            EXPECT_TRUE(wait_for_page("trov", "trov://localhost/next.html"));
            // Both the shell's dialog and the engine's in-page question are absent once the next
            // page has loaded.
            EXPECT_EQ(find_dialog(), nullptr);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// The main window's page opens an empty popup, kept as window.opened.
Window open_popup(const Window& main)
{
    // The opener keeps the popup's handle as window.opened, which the close test reads back
    // afterwards.
    run_script(main->webview(), "window.opened = window.open('about:blank', '', 'width=400,height=300'); 0");
    Window popup;
    // The label assumes this is the first popup of the run; if it never appears the wait's verdict
    // is dropped and an empty pointer is returned, which callers assert on.
    wait_until([&] { return (popup = find_window("trov-popup-1")) != nullptr; });
    return popup;
}

TEST(PopupClose, APopupThatClosesItselfDisappearsAtOnceAndIsClosedASecondLater)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            // The main window ignores its page's close.
            run_script(main->webview(), "window.close(); 0");
            // The main window has been asked to close first, so the checks below also show that
            // only the popup went.
            Window popup = open_popup(main);
            ASSERT_TRUE(popup);
            ASSERT_TRUE(wait_until([&] { return popup->is_visible().value_or(false); }));

            // Timed from here: the popup must be hidden almost at once, yet stay alive for about a
            // second before it is destroyed.
            run_script(popup->webview(), "window.close(); 0");
            auto asked = std::chrono::steady_clock::now();
            ASSERT_TRUE(wait_until([&] { return !popup->is_visible().value_or(true); }));
            EXPECT_TRUE(popup->is_alive()) << "hidden first";
            ASSERT_TRUE(wait_until([&] { return !popup->is_alive(); }, 5s));
            // At least 900 ms between the page's close and the window's end, within the 5 seconds
            // the wait allows.
            EXPECT_GE(std::chrono::steady_clock::now() - asked, 900ms);
            EXPECT_EQ(find_window("trov-popup-1"), nullptr);
            EXPECT_TRUE(main->is_alive());
            EXPECT_TRUE(main->is_visible().value_or(false));
            // The opener's handle reports the popup as closed once the window is gone.
            EXPECT_EQ(run_script(main->webview(), "window.opened.closed"), "true");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(PopupClose, AWindowClosedWithItsDialogOpenTakesTheDialogAlong)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            Window popup = open_popup(main);
            ASSERT_TRUE(popup);
            // From a timer so the script call returns before the alert holds the popup's page.
            run_script(popup->webview(), "setTimeout(() => alert('still here?'), 0); 0");
            ASSERT_TRUE(wait_for_dialog(toplevel_of(popup)));
            // The popup is closed by the shell while its alert is still unanswered.
            ASSERT_TRUE(popup->close().ok());
            // The dialog belonged to the popup and is looked up across all windows, so none may
            // remain anywhere.
            EXPECT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
            // The main window goes on working.
            EXPECT_EQ(run_script(main->webview(), "1 + 1"), "2");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(NavigationButtons, FollowTheHistoryAndStepIt)
{
    isolate_user_folders();
    trov::testing::HttpServer server;
    server.on("/a", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>a</p>"});
    server.on("/b", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>b</p>"});
    ChangedPackage changed(nlohmann::json{{"navigation_buttons", true}});
    // zh_TW, so the buttons are found by their translated tooltips and accessible names.
    RunOptions options = in_language("zh_TW.UTF-8");
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            GtkWidget* bar = gtk_window_get_titlebar(toplevel_of(main));
            ASSERT_TRUE(bar && GTK_IS_HEADER_BAR(bar));
            GtkWidget* back = button_with_tooltip(bar, "上一頁");
            GtkWidget* forward = button_with_tooltip(bar, "下一頁");
            ASSERT_TRUE(back && forward);
            EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(back)), "上一頁");
            EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(forward)), "下一頁");
            auto buttons_are = [&](bool can_back, bool can_forward) {
                return wait_until([&] { return gtk_widget_get_sensitive(back) == can_back && gtk_widget_get_sensitive(forward) == can_forward; });
            };
            // At the package's first page there is no history in either direction.
            EXPECT_TRUE(buttons_are(false, false));

            ASSERT_TRUE(main->load_url(server.url("/a")).ok());
            ASSERT_TRUE(wait_for_page("trov", server.url("/a")));
            EXPECT_TRUE(buttons_are(true, false));
            ASSERT_TRUE(main->load_url(server.url("/b")).ok());
            ASSERT_TRUE(wait_for_page("trov", server.url("/b")));

            gtk_button_clicked(GTK_BUTTON(back));
            ASSERT_TRUE(wait_for_page("trov", server.url("/a")));
            EXPECT_TRUE(buttons_are(true, true));
            gtk_button_clicked(GTK_BUTTON(back));
            // Back to the package's own start page, waited for by window label only.
            ASSERT_TRUE(wait_for_page("trov"));
            // At the first entry again: back is off, forward stays on.
            EXPECT_TRUE(buttons_are(false, true));
            gtk_button_clicked(GTK_BUTTON(forward));
            ASSERT_TRUE(wait_for_page("trov", server.url("/a")));
            EXPECT_TRUE(buttons_are(true, true));
        },
        options);
    EXPECT_EQ(status, 0);
}

// The main window's site demands a Basic sign-in of realm "Staff" (user "ann", password "secret").
class SignInSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolate_user_folders();
        // The page needs Basic credentials for realm Staff; requests without the right ones get
        // the server's refusal.
        trov::testing::HttpResponse page{200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Private</title><p>welcome</p>"};
        page.basic_auth = trov::testing::BasicAuth{"Staff", "ann", "secret"};
        server.on("/private", page);
        // Optional so the package can be built here, after the route exists, with the server's URL
        // in its configuration; server is declared first and so outlives it.
        changed.emplace(nlohmann::json{{"url", server.url("/private")}, {"url_type", "web"}}, nlohmann::json{{"basic_auth", true}});
    }

    // Runs the program until `driver` ends; it starts once the first sign-in dialog is open.
    void run(const std::function<void(const Window& main, GtkDialog* dialog)>& driver)
    {
        // The driver starts only once some sign-in dialog exists; the dialog is found on the whole
        // display, not through the window.
        int status = run_package(
            changed->package,
            [&] {
                FinishOnExit finish;
                GtkDialog* dialog = wait_for_dialog();
                ASSERT_TRUE(dialog);
                auto main = find_window("trov");
                ASSERT_TRUE(main);
                driver(main, dialog);
            },
            private_instance());
        EXPECT_EQ(status, 0);
    }

    trov::testing::HttpServer server;
    std::optional<ChangedPackage> changed;
};

TEST_F(SignInSite, SignsInThroughTheDialogAndRetriesAfterAWrongPassword)
{
    run([&](const Window& main, GtkDialog* dialog) {
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), toplevel_of(main));
        EXPECT_EQ(dialog_texts(dialog),
            (std::vector<std::string>{"Sign In to 127.0.0.1", "Enter the username and password for Staff.", "Username:", "Password:"}));
        EXPECT_EQ(dialog_buttons(dialog), (std::vector<std::string>{"Cancel", "Sign In"}));
        auto entries = dialog_entries(dialog);
        ASSERT_EQ(entries.size(), 2u);
        // The second entry is the password and hides what is typed.
        EXPECT_FALSE(gtk_entry_get_visibility(entries[1]));
        gtk_entry_set_text(entries[0], "ann");
        gtk_entry_set_text(entries[1], "wrong");
        ASSERT_TRUE(press_dialog_button(dialog, "Sign In"));

        // A wrong password brings a new dialog with its own headline and message instead of
        // failing the load.
        GtkDialog* retry = wait_for_dialog();
        ASSERT_TRUE(retry);
        EXPECT_EQ(dialog_texts(retry)[0], "Couldn't Sign In to 127.0.0.1");
        EXPECT_EQ(dialog_texts(retry)[1], "The username or password was incorrect. Try again.");
        entries = dialog_entries(retry);
        gtk_entry_set_text(entries[0], "ann");
        gtk_entry_set_text(entries[1], "secret");
        ASSERT_TRUE(press_dialog_button(retry, "Sign In"));
        ASSERT_TRUE(wait_for_page("trov", server.url("/private")));
        EXPECT_EQ(page_text(main), "\"welcome\"");
        // The credential was never meant for the keyring, nor was the keyring asked for one.
        EXPECT_FALSE(webkit_website_data_manager_get_persistent_credential_storage_enabled(
            webkit_web_view_get_website_data_manager(main->webview())));

        // Another host of the same server meets the default: its refusal, without a dialog.
        std::string other = "http://localhost:" + std::to_string(server.port()) + "/private";
        ASSERT_TRUE(main->load_url(other).ok());
        ASSERT_TRUE(wait_for_page("trov", other));
        EXPECT_EQ(page_text(main), "\"denied\"");
        EXPECT_EQ(find_dialog(), nullptr);
    });
}

TEST_F(SignInSite, CancelCancelsTheLoad)
{
    run([&](const Window& main, GtkDialog* dialog) {
        ASSERT_TRUE(press_dialog_button(dialog, "Cancel"));
        // Cancel must end the load rather than leave it waiting.
        ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(main->webview()); }));
        EXPECT_EQ(find_dialog(), nullptr);
        // Neither the page behind the sign-in nor the refusal page is shown after a cancel.
        EXPECT_NE(page_text(main), "\"welcome\"");
        EXPECT_NE(page_text(main), "\"denied\"");
        // Only the first, unauthenticated request reached the server: cancelling sends nothing
        // more.
        EXPECT_EQ(server.requests_for("/private").size(), 1u);
    });
}

TEST_F(SignInSite, ANewLoadTakesTheOpenSignInDialogDown)
{
    server.on("/open", {200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><p>open</p>"});
    // The dialog passed in is not needed; its disappearance is checked on the whole display.
    run([&](const Window& main, GtkDialog*) {
        // The shell takes the window elsewhere while the sign-in is asked for: the engine cancels
        // the challenge, and its dialog goes without an answer from the user.
        ASSERT_TRUE(main->load_url(server.url("/open")).ok());
        ASSERT_TRUE(wait_for_page("trov", server.url("/open")));
        EXPECT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
        EXPECT_EQ(page_text(main), "\"open\"");
    });
}

TEST_F(SignInSite, OtherWindowsGetTheServersRefusalWithoutADialog)
{
    run([&](const Window& main, GtkDialog* dialog) {
        ASSERT_TRUE(press_dialog_button(dialog, "Cancel"));
        ASSERT_TRUE(wait_until([&] { return find_dialog() == nullptr && !webkit_web_view_is_loading(main->webview()); }));
        // The popup is opened on about:blank and then sent to the protected page, so its own load
        // meets the challenge.
        run_script(main->webview(), "window.open('about:blank', '', 'width=400,height=300').location.href = '" + server.url("/private") + "'; 0");
        auto popup = wait_for_page("trov-popup-1", server.url("/private"));
        ASSERT_TRUE(popup);
        // The popup shows the server's refusal, with no dialog of its own.
        EXPECT_EQ(page_text(popup), "\"denied\"");
        EXPECT_EQ(find_dialog(), nullptr);
    });
}

// The sign-in of the main window's site shows every time, above its window and with the focus,
// also under a window manager with the pointer over the window as it comes up: the window is
// revealed for it, and the dialog is mapped after the window, never before it.
TEST(SignInAtStart, ShowsAboveItsWindowUnderAWindowManager)
{
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    WindowManager window_manager;
    ASSERT_TRUE(window_manager.ok());
    // The pointer sits at the centre of the default 1280x800 screen, where the window comes up
    // under it.
    move_pointer_to({640, 400});
    trov::testing::HttpServer server;
    trov::testing::HttpResponse page{200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html><title>Private</title><p>welcome</p>"};
    page.basic_auth = trov::testing::BasicAuth{"Staff", "ann", "secret"};
    server.on("/private", page);
    ChangedPackage changed(nlohmann::json{{"url", server.url("/private")}, {"url_type", "web"}}, nlohmann::json{{"basic_auth", true}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            // The sign-in dialog is expected without any action from the test; the failure message
            // counts how many requests the page made.
            GtkDialog* dialog = wait_for_dialog();
            ASSERT_TRUE(dialog) << "no sign-in after " << server.requests_for("/private").size() << " requests of the page";
            auto main = find_window("trov");
            ASSERT_TRUE(main);
            GtkWidget* window = GTK_WIDGET(toplevel_of(main));
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
            EXPECT_TRUE(main->is_visible().value_or(false));
            // Polled until the dialog stands above its window in the stacking order, both having a
            // place there.
            EXPECT_TRUE(wait_until([&] { return stacking_place(GTK_WIDGET(dialog)) > stacking_place(window) && stacking_place(window) >= 0; }));
            EXPECT_TRUE(wait_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); }));
            // Still so once the start-up's own reveal would have come.
            wait_until([] { return false; }, std::chrono::milliseconds(3500));
            EXPECT_GT(stacking_place(GTK_WIDGET(dialog)), stacking_place(window));
            EXPECT_EQ(find_dialog(), dialog);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(Certificates, TheConfiguredHostsCertificateIsTrustedAndNoOtherHosts)
{
    isolate_user_folders();
    trov::testing::TlsServer server("<!doctype html><title>Secure</title><p>secure page</p>");
    ASSERT_TRUE(server.ok());
    // Certificate errors are ignored only for the configured host, localhost.
    ChangedPackage changed(nlohmann::json{{"url", server.url("localhost", "/secure")}, {"url_type", "web"}, {"ignore_certificate_errors", true}});
    int status = run_package(
        changed.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("localhost", "/secure"));
            ASSERT_TRUE(main);
            EXPECT_EQ(page_text(main), "\"secure page\"");

            // The same server under another name is refused.
            std::string other = server.url("127.0.0.1", "/other");
            ASSERT_TRUE(main->load_url(other).ok());
            // The load to the other name must end at that address, whatever the page then shows.
            ASSERT_TRUE(wait_until([&] {
                const char* uri = webkit_web_view_get_uri(main->webview());
                return !webkit_web_view_is_loading(main->webview()) && uri && other == uri;
            }));
            auto targets = server.targets();
            // The secure page was requested once; /other never reached the server as a request
            // because the connection under the other name was refused.
            EXPECT_EQ(std::count(targets.begin(), targets.end(), "/secure"), 1);
            EXPECT_EQ(std::count(targets.begin(), targets.end(), "/other"), 0);
            EXPECT_NE(page_text(main), "\"secure page\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
