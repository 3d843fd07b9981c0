// A new window's history holds its first page alone, whatever must be in place before that page
// loads: the answers to its site's sign-in, a certificate exception, or the extensions.

#include "app/desktop_services.h"
#include "desktop_support.h"
#include "dialog_support.h"
#include "engine_support.h"
#include "extension_support.h"
#include "keyboard.h"
#include "support/http_server.h"
#include "tls_server.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;

namespace {

// Runs one test per way a window can start: a plain page, a page behind a sign-in, a page with
// extensions, or a page on a TLS server whose certificate the package says to ignore. Scenario
// builds the package and servers for the chosen start before the program runs. The test body
// answers the sign-in dialog when there is one, waits for the page, and checks that the web view's
// back-forward list, the page's history and the title bar's Back and Forward buttons all see a
// single page. An Alt+Left press, confirmed by PageKeyboard::settle, must leave the same document
// in place.
enum class Start { Plain, SignIn, Extensions, CertificateException };

const char* const page_html = "<!doctype html><title>First</title><p>first page</p>";

// The package of the case with navigation buttons, the address its main window opens, and the
// servers behind it.
struct Scenario {
    explicit Scenario(Start start)
    {
        auto root = isolate_user_folders();
        const nlohmann::json buttons{{"navigation_buttons", true}};
        // SignIn adds basic_auth to this response before it is registered at the end of the
        // constructor, so the registration has to stay after the switch.
        trov::testing::HttpResponse page{200, "OK", {{"Content-Type", "text/html"}}, page_html};
        switch (start) {
        case Start::Plain:
            url = http.url("/page");
            changed.emplace(nlohmann::json{{"url", url}, {"url_type", "web"}, {"navigation_buttons", true}});
            break;
        case Start::SignIn:
            // The same user name and password that the test body types into the dialog.
            page.basic_auth = trov::testing::BasicAuth{"Staff", "ann", "secret"};
            url = http.url("/page");
            changed.emplace(nlohmann::json{{"url", url}, {"url_type", "web"}, {"navigation_buttons", true}}, nlohmann::json{{"basic_auth", true}});
            break;
        case Start::Extensions:
            url = http.url("/page");
            extensions.emplace(url, extensions_folder(root, {"classic"}), buttons);
            break;
        case Start::CertificateException:
            // Here the page is served by the TLS server under the name localhost, and
            // ignore_certificate_errors lets it load.
            tls.emplace(page_html);
            url = tls->url("localhost", "/page");
            changed.emplace(
                nlohmann::json{{"url", url}, {"url_type", "web"}, {"ignore_certificate_errors", true}, {"navigation_buttons", true}});
            break;
        }
        http.on("/page", page);
    }
    // Plain, SignIn and CertificateException set changed, and Extensions sets extensions, so
    // exactly one of the two holds a package.
    const Package& package() const { return changed ? changed->package : extensions->package; }

    // Declared first, so it is constructed before the constructor body calls http.url.
    trov::testing::HttpServer http;
    std::optional<trov::testing::TlsServer> tls;
    std::string url;
    std::optional<ChangedPackage> changed;
    std::optional<ExtensionPackage> extensions;
};

class FirstPage : public ::testing::TestWithParam<Start> { };

TEST_P(FirstPage, IsTheOnlyPageOfTheNewWindowsHistory)
{
    ASSERT_TRUE(use_private_display());
    Scenario setup(GetParam());
    // Only CertificateException sets tls.
    if (setup.tls) {
        ASSERT_TRUE(setup.tls->ok());
    }
    // The menu's Control+M tells when the page has answered every key before it.
    RunOptions options = in_language("en_US.UTF-8");
    options.services = desktop_services(options.getenv);
    int status = run_package(
        setup.package(),
        [&] {
            FinishOnExit finish;
            if (GetParam() == Start::SignIn) {
                // The sign-in dialog comes before the first page can load, so it is answered
                // before waiting for the page.
                GtkDialog* dialog = wait_for_dialog();
                ASSERT_TRUE(dialog);
                auto entries = dialog_entries(dialog);
                // The first entry takes the user name and the second the password.
                ASSERT_EQ(entries.size(), 2u);
                gtk_entry_set_text(entries[0], "ann");
                gtk_entry_set_text(entries[1], "secret");
                ASSERT_TRUE(press_dialog_button(dialog, "Sign In"));
            }
            auto main = wait_for_page("trov", setup.url);
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            ASSERT_EQ(run_script(view, "document.body.textContent"), "\"first page\"");

            WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
            // A length of 1 means that nothing loaded before the first page stayed in the list,
            // whatever the start.
            EXPECT_EQ(webkit_back_forward_list_get_length(list), 1u);
            WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
            ASSERT_TRUE(current);
            EXPECT_EQ(webkit_back_forward_list_item_get_uri(current), setup.url);
            EXPECT_EQ(run_script(view, "history.length"), "1");

            GtkWidget* bar = gtk_window_get_titlebar(toplevel_of(main));
            ASSERT_TRUE(bar);
            GtkWidget* back = button_with_tooltip(bar, "Back");
            GtkWidget* forward = button_with_tooltip(bar, "Forward");
            ASSERT_TRUE(back && forward);
            // With a single entry there is nowhere to go back or forward to.
            EXPECT_FALSE(gtk_widget_get_sensitive(back));
            EXPECT_FALSE(gtk_widget_get_sensitive(forward));

            // Alt+Left has nowhere to go: the page stays, the same document.
            PageKeyboard keys(*main);
            ASSERT_TRUE(wait_until([&] { return keys.page_has_focus(); }));
            // A reload or a new document would lose this flag, which the last check reads.
            run_script(view, "window.stayed = true; 0");
            keys.press(GDK_KEY_Left, GDK_MOD1_MASK);
            // Waits until Control+M has reached the menu, so the Alt+Left sent before it has been
            // handled.
            keys.settle();
            EXPECT_FALSE(webkit_web_view_is_loading(view));
            EXPECT_EQ(main->url().value_or(""), setup.url);
            EXPECT_EQ(run_script(view, "window.stayed === true && history.length"), "1");
        },
        std::move(options));
    EXPECT_EQ(status, 0);
}

std::string case_name(const ::testing::TestParamInfo<Start>& info)
{
    const char* const names[] = {"Plain", "SignIn", "Extensions", "CertificateException"};
    // Indexed by the enum's value, so the order must match Start's: Plain is 0, SignIn 1, and so
    // on.
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(NewWindow, FirstPage, ::testing::Values(Start::Plain, Start::SignIn, Start::Extensions, Start::CertificateException),
    case_name);

} // namespace
