// Passkeys in the race of document_race.h: a foreign document that commits while the shell loads
// a page of another site never asks for a passkey with that site's origin.
#include "app/navigation.h"
#include "dialog_support.h"
#include "document_race.h"
#include "engine_support.h"
#include "passkey/user_verification.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

using namespace trov;
using namespace trov::engine;

namespace {

// Asks for a passkey of the relying party 127.0.0.1; window.__answer then reads "ok" or
// "error:<name>".
const char* create_for_granted_site = R"(
    window.__answer = undefined;
    navigator.credentials.create({ publicKey: {
      challenge: new Uint8Array(16), rp: { id: '127.0.0.1', name: 'granted' },
      user: { id: new Uint8Array([1]), name: 'ann', displayName: 'Ann' },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }] } })
      .then(() => { window.__answer = 'ok'; }, (e) => { window.__answer = 'error:' + (e && e.name); });
    0)";

// Polls the page until window.__answer is set. run_script hands back JSON text, so "null" means no
// answer yet, and a real answer is parsed from its JSON string form. If the wait runs out, the
// result is "(no answer)", which matches no expected value.
std::string answer(WebKitWebView* web)
{
    std::optional<std::string> text;
    bool answered = wait_until([&] {
        text = run_script(web, "window.__answer === undefined ? null : window.__answer");
        return text && *text != "null";
    });
    return answered ? nlohmann::json::parse(*text).get<std::string>() : "(no answer)";
}

// Presents the window and expects it to become active before the page starts a request, so the
// request is judged with the window in focus.
void focus(GtkWindow* window)
{
    gtk_window_present(window);
    EXPECT_TRUE(wait_until([&] { return gtk_window_is_active(window); }));
}

TEST(PasskeysInTheDocumentRace, TheSecondForeignDocumentNeverAsksWithTheGrantedSitesOrigin)
{
    // The passdb written below is read only through the preloaded pam_wrapper, so without
    // PAM_WRAPPER the verification dialogs could not be answered.
    ASSERT_NE(std::getenv("PAM_WRAPPER"), nullptr) << "run through ctest, which preloads pam_wrapper";
    auto root = isolate_user_folders();
    auto user = passkey::current_user_name();
    ASSERT_TRUE(user.ok());
    // One line "user:password:login" for the current user; PAM_MATRIX_PASSWD points the PAM test
    // service at it.
    std::ofstream(root / "passdb") << *user << ":engine-password:login\n";
    ::setenv("PAM_MATRIX_PASSWD", (root / "passdb").c_str(), 1);

    trov::testing::HttpServer server;
    server.on("/granted.html", {.headers = {{"Content-Type", "text/html"}}, .body = "<!doctype html><title>granted</title><p>granted</p>"});
    serve_foreign_pages(server, "");
    std::string granted = server.url("/granted.html");
    auto config = nlohmann::ordered_json::parse(embedded_package().trov_config);
    // The first window starts on the granted page as a web URL, and restoring the last URL is
    // turned off so that start page is not replaced.
    config["windows"][0]["url"] = granted;
    config["windows"][0]["url_type"] = "web";
    config["windows"][0]["restore_last_url"] = false;
    std::string trov_config = config.dump();
    Package package = embedded_package();
    package.trov_config = trov_config;

    int status = run_package(package, [&] {
        FinishOnExit finish;
        auto main = wait_for_page("trov", granted);
        ASSERT_TRUE(main);
        WebKitWebView* web = main->webview();
        GtkWindow* window = toplevel_of(main);

        // What the foreign document would reach: the granted site's own page is asked.
        focus(window);
        run_script(web, create_for_granted_site);
        GtkDialog* dialog = wait_for_dialog(window);
        ASSERT_TRUE(dialog);
        ASSERT_GE(dialog_texts(dialog).size(), 2u);
        EXPECT_TRUE(dialog_texts(dialog)[1].starts_with("Trov Engine Fixture wants to save a passkey for 127.0.0.1.\n"));
        ASSERT_TRUE(press_dialog_button(dialog, "Cancel"));
        EXPECT_EQ(answer(web), "error:NotAllowedError");

        // Pairs a trace name with the shell action that commit_during_shell_load runs.
        struct Choice {
            const char* name;
            std::function<void()> choose;
        };
        const Choice choices[] = {
            {"Home", [&] { navigate_home(main->app(), *main); }},
            {"Back", [&] { history_step(main->app(), main, true); }},
        };
        // Each choice starts from the granted page, because the end of each pass loads it again
        // and waits for it.
        for (const auto& choice : choices) {
            SCOPED_TRACE(choice.name);
            ASSERT_TRUE(commit_during_shell_load(main, server, choice.choose));
            focus(window);
            run_script(web, create_for_granted_site);
            EXPECT_EQ(answer(web), "error:SecurityError") << "the document asks as its own site, localhost";
            EXPECT_EQ(find_dialog(window), nullptr);
            // Back to the granted page so the next choice starts in the same state.
            ASSERT_TRUE(main->load_url(granted).ok());
            ASSERT_TRUE(wait_for_page("trov", granted));
        }
    }, private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
