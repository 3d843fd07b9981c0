#include "passkey_support.h"

#include "dialog_support.h"

#include <cstdlib>

namespace trov::engine {

namespace {

// pam_wrapper, where ctest preloads it, is loaded in this process, which asks PAM. The processes
// it starts (the web engine's, the verifiers) ask nothing, and each would make a folder
// /tmp/pam.X of its own, which one that is killed leaves behind.
const bool preload_kept_to_this_process = (::unsetenv("LD_PRELOAD"), true);

} // namespace

// createOptions builds creation options for rp id localhost with user verification required.
// Object.assign adds or replaces only top-level keys from extra. For example, createOptions('t',
// 'ann', {timeout: 1}) gives user id bytes('ann'), name 'ann', displayName 'ANN' and timeout 1.
// bytes is the UTF-8 encoding of the text.
const char* const relying_party_page = R"(<!doctype html><meta charset="utf-8"><title>relying party</title><p>relying party</p>
<script>
  window.bytes = (text) => new TextEncoder().encode(text);
  window.b64url = (text) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  window.createOptions = (challenge, user, extra) => Object.assign({
    challenge: bytes(challenge), rp: { id: 'localhost', name: 'Local' },
    user: { id: bytes(user), name: user, displayName: user.toUpperCase() },
    pubKeyCredParams: [{ type: 'public-key', alg: -7 }], authenticatorSelection: { userVerification: 'required' },
  }, extra || {});
</script>)";

// Both paths serve the same page, so moving from one to the other replaces the document but keeps
// the localhost origin and the page helpers.
void RelyingPartyTest::SetUp()
{
    root = isolate_user_folders();
    server.on("/rp.html", {200, "OK", {{"Content-Type", "text/html"}}, relying_party_page});
    server.on("/other.html", {200, "OK", {{"Content-Type", "text/html"}}, relying_party_page});
}

// The result of load_url is dropped; the second wait_for_page is the check. It yields nullptr if
// the main window never appears or never shows the requested URL.
std::shared_ptr<shell::gtk::GtkShellWindow> RelyingPartyTest::open_relying_party(const std::string& path)
{
    auto main = wait_for_page("trov");
    if (!main)
        return nullptr;
    (void)main->load_url(localhost(path));
    return wait_for_page("trov", localhost(path));
}

// The body gets the toplevel window of the page's web view, which is where the passkey dialogs are
// looked for. A program that ends with a nonzero status fails the test after the body has run.
void RelyingPartyTest::on_relying_party(const std::function<void(WebKitWebView* web, GtkWindow* window)>& body)
{
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto page = open_relying_party();
            ASSERT_TRUE(page);
            body(page->webview(), GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(page->webview()))));
        },
        run_options());
    EXPECT_EQ(status, 0);
}

// Presents the window and waits until it is active, expecting it to be active.
void focus(GtkWindow* window)
{
    gtk_window_present(window);
    EXPECT_TRUE(wait_until([&] { return gtk_window_is_active(window); }));
}

// The call is wrapped in parentheses so any promise expression works. __answer is reset first so
// an earlier answer is never read as this one. The trailing 0 makes the script's own value a plain
// number instead of the pending promise.
void start(WebKitWebView* webview, const std::string& call)
{
    run_script(webview, "window.__answer = undefined; (" + call
            + ").then((v) => { window.__answer = 'ok:' + JSON.stringify(v); },"
              " (e) => { window.__answer = 'error:' + (e && e.name) + ': ' + (e && e.message); }); 0");
}

// Polls until start's promise has settled. The page value is JSON text, so "null" means still
// pending. Gives up after `timeout` and returns "(no answer)".
std::string answer(WebKitWebView* webview, std::chrono::milliseconds timeout)
{
    std::optional<std::string> text;
    bool answered = wait_until([&] {
        text = run_script(webview, "window.__answer === undefined ? null : window.__answer");
        return text && *text != "null";
    }, timeout);
    return answered ? nlohmann::json::parse(*text).get<std::string>() : "(no answer)";
}

// Drops the three characters "ok:" and parses the rest, so "ok:true" gives true. Any other answer
// records a failure and gives a null JSON value, whose members then read as null.
nlohmann::json ok_value(const std::string& text)
{
    EXPECT_TRUE(text.starts_with("ok:")) << text;
    return text.starts_with("ok:") ? nlohmann::json::parse(text.substr(3)) : nlohmann::json();
}

// asking_to("sign in to localhost") gives "Trov Engine Fixture wants to sign in to localhost.".
std::string asking_to(const std::string& reason)
{
    return "Trov Engine Fixture wants to " + reason + ".";
}

// Either both fields are set or both stay null. A dialog without a list of accounts is left out,
// so callers test only `choices`.
Picker wait_for_picker(GtkWindow* window)
{
    Picker picker;
    GtkDialog* dialog = wait_for_dialog(window);
    EXPECT_TRUE(dialog);
    if (!dialog)
        return picker;
    EXPECT_EQ(dialog_texts(dialog).front(), "Sign In to localhost");
    picker.choices = dialog_choices(dialog);
    EXPECT_TRUE(picker.choices) << "the dialog has a list of accounts";
    if (picker.choices)
        picker.dialog = dialog;
    return picker;
}

// The message must begin with `asking` followed by a newline, which leaves room for further lines
// such as a retry notice. Exactly one entry must be present, and it must hide its text.
void verify(GtkWindow* window, const std::string& title, const std::string& asking, const std::string& typed)
{
    GtkDialog* dialog = wait_for_dialog(window);
    ASSERT_TRUE(dialog);
    auto texts = dialog_texts(dialog);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], title);
    EXPECT_TRUE(texts[1].starts_with(asking + "\n")) << texts[1];
    auto entries = dialog_entries(dialog);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(gtk_entry_get_visibility(entries[0])) << "the password is hidden";
    gtk_entry_set_text(entries[0], typed.c_str());
    ASSERT_TRUE(press_dialog_button(dialog, "Continue"));
}

} // namespace trov::engine
