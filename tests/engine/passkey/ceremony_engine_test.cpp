// The passkey ceremonies in WebKitGTK with the user's password checked by the test instead of
// PAM, so that they also run in the sanitizer build: the dialogs as the user sees them, and every
// way a ceremony can end early (the page's timer, an abort, leaving the page, a window that goes
// away or loses the focus) while a dialog is up or the password is being checked.
#include "app/passkey/ceremony.h"
#include "dialog_support.h"
#include "engine_support.h"
#include "passkey/store.h"
#include "passkey_support.h"
#include "support/fake_verifier.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

using namespace trov;
using namespace trov::engine;
using Json = nlohmann::json;

namespace {

constexpr const char* password = "engine-password";
// 2024-01-05 15:07:00 UTC.
constexpr uint64_t january_fifth = 1704467220;

// Holds the password checks on their worker until the test lets them go, so that a ceremony can
// be ended while its check runs.
struct CheckGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;

    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool has_waiting()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
};

class GatedVerifier final : public passkey::UserVerifier {
public:
    explicit GatedVerifier(std::shared_ptr<CheckGate> gate)
        : m_gate(std::move(gate))
    {
    }
    bool available() override { return m_check.available(); }
    Status verify(SecretBytes typed) override
    {
        {
            std::unique_lock lock(m_gate->mutex);
            ++m_gate->waiting;
            m_gate->changed.wait(lock, [&] { return m_gate->open; });
            --m_gate->waiting;
        }
        return m_check.verify(std::move(typed));
    }

private:
    std::shared_ptr<CheckGate> m_gate;
    trov::testing::FakeVerifier m_check {password};
};

// Sets environment variables for one test and puts them back.
class Environment {
public:
    ~Environment()
    {
        for (auto& [name, value] : m_kept) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
    }
    void set(const std::string& name, const std::string& value)
    {
        if (!m_kept.contains(name)) {
            const char* before = std::getenv(name.c_str());
            m_kept[name] = before ? std::optional<std::string>(before) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
        ::tzset();
    }

private:
    std::map<std::string, std::optional<std::string>> m_kept;
};

class CeremonyInEngine : public RelyingPartyTest {
protected:
    RunOptions run_options() override
    {
        RunOptions options = private_instance();
        options.passkey_services = [this](shell::App& app) {
            auto services = passkey::passkey_services_verified_by(app, std::make_unique<GatedVerifier>(gate));
            services.language = [this] { return language; };
            services.now_seconds = [this] { return created; };
            return services;
        };
        return options;
    }

    // Runs `body` on the relying party's page; a password check the test held is let go before
    // the program ends, whatever `body` did.
    void on_page(const std::function<void(WebKitWebView*, GtkWindow*)>& body)
    {
        on_relying_party([&](WebKitWebView* web, GtkWindow* window) {
            struct Release {
                std::shared_ptr<CheckGate> gate;
                ~Release() { gate->release(); }
            } release {gate};
            body(web, window);
        });
    }

    // Makes a passkey for the account `user_id` named `user` through the page, saved at `when`.
    Json create(WebKitWebView* web, GtkWindow* window, const std::string& user, uint64_t when, const std::string& user_id = "")
    {
        created = when;
        focus(window);
        std::string name = Json(user).dump();
        std::string id = Json(user_id.empty() ? user : user_id).dump();
        start(web, "navigator.credentials.create({ publicKey: createOptions('c', " + name + ", { user: { id: bytes(" + id + "), name: " + name
                + " } }) }).then((c) => c.toJSON())");
        verify(window, "Save a Passkey", asking_to("save a passkey for localhost"), password);
        return ok_value(answer(web));
    }

    std::shared_ptr<CheckGate> gate = std::make_shared<CheckGate>();
    uint8_t language = 0;
    uint64_t created = january_fifth;
};

const std::string not_allowed = "error:NotAllowedError: The operation either timed out or was not allowed.";

std::string label_text(GtkListBoxRow* row)
{
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(row));
    return GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?";
}

// Saves a picture of the dialog under TROV_TEST_PICTURES, when that names a folder, for a
// person to look at.
void keep_picture(GtkDialog* dialog, const std::string& name)
{
    const char* folder = std::getenv("TROV_TEST_PICTURES");
    if (!folder)
        return;
    wait_until([] { return false; }, std::chrono::milliseconds(300));
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (picture) {
        gdk_pixbuf_save(picture, (std::filesystem::path(folder) / (name + ".png")).c_str(), "png", nullptr, nullptr);
        g_object_unref(picture);
    }
}

TEST_F(CeremonyInEngine, TheVerificationDialogSaysWhoAsksForWhatInTheUsersLanguage)
{
    on_page([&](WebKitWebView* web, GtkWindow* window) {
        ASSERT_TRUE(create(web, window, "ann", january_fifth).contains("id"));
        struct Case {
            const char* name;
            uint8_t language;
            const char* call;
            const char* title;
            const char* message;
            const char* cancel;
        };
        const Case cases[] = {
            {"save-1", 1, "navigator.credentials.create({ publicKey: createOptions('c', 'bob') })", "存储通行密钥",
                "Trov Engine Fixture 想要为 localhost 存储通行密钥。\n输入登录密码以允许此操作。", "取消"},
            {"save-2", 2, "navigator.credentials.create({ publicKey: createOptions('c', 'bob') })", "儲存通行密鑰",
                "Trov Engine Fixture 想要為 localhost 儲存通行密鑰。\n輸入登入密碼以允許此操作。", "取消"},
            {"sign-in-1", 1, "navigator.credentials.get({ publicKey: { challenge: bytes('g') } })", "使用通行密钥登录",
                "Trov Engine Fixture 想要登录 localhost。\n输入登录密码以允许此操作。", "取消"},
            {"sign-in-2", 2, "navigator.credentials.get({ publicKey: { challenge: bytes('g') } })", "使用通行密鑰登入",
                "Trov Engine Fixture 想要登入 localhost。\n輸入登入密碼以允許此操作。", "取消"},
            // Options in their JSON form, as a server sends them.
            {"sign-in-0", 0, "navigator.credentials.get({ publicKey: PublicKeyCredential.parseRequestOptionsFromJSON({ challenge: b64url('g') }) })",
                "Sign In with a Passkey",
                "Trov Engine Fixture wants to sign in to localhost.\nEnter your login password to allow this.", "Cancel"},
        };
        for (const auto& c : cases) {
            language = c.language;
            focus(window);
            start(web, c.call);
            GtkDialog* dialog = wait_for_dialog(window);
            ASSERT_TRUE(dialog) << c.name;
            auto texts = dialog_texts(dialog);
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(texts[0], c.title);
            EXPECT_EQ(texts[1], c.message);
            EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), c.title);
            keep_picture(dialog, std::string("verification-") + c.name);
            ASSERT_TRUE(press_dialog_button(dialog, c.cancel));
            EXPECT_EQ(answer(web), not_allowed);
        }
    });
}

TEST_F(CeremonyInEngine, ThePickerShowsEveryAccountOnOneLineWithDatesInTheUsersRegionalFormat)
{
    Environment environment;
    environment.set("TZ", "UTC");
    environment.set("LC_TIME", "de_DE.UTF-8");
    on_page([&](WebKitWebView* web, GtkWindow* window) {
        // Saved a day apart, in this order; the picker lists the newest first.
        const std::vector<std::string> users = {"ann", "ann", "bob", "Bartholomew Featherstonehaugh-Cholmondeley", "佐藤 眞子"};
        std::vector<Json> made;
        for (size_t i = 0; i < users.size(); ++i)
            made.push_back(create(web, window, users[i], january_fifth + i * 86400, "account-" + std::to_string(i)));
        ASSERT_EQ(made.size(), 5u);

        focus(window);
        start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('five') } }).then((c) => c.toJSON())");
        auto [picker, choices] = wait_for_picker(window);
        ASSERT_TRUE(choices);
        // Equal names are told apart by the day they were saved, written as this user writes
        // dates (LC_TIME), in their time zone.
        const std::vector<std::string> expected = {
            "佐藤 眞子", "Bartholomew Featherstonehaugh-Cholmondeley", "bob", "ann \xC2\xB7 06.01.2024, 15:07", "ann \xC2\xB7 05.01.2024, 15:07"};
        std::vector<std::string> labels;
        std::vector<GtkListBoxRow*> rows;
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(choices, i); ++i) {
            rows.push_back(row);
            labels.push_back(label_text(row));
        }
        EXPECT_EQ(labels, expected);
        keep_picture(picker, "picker-five-accounts");

        // Every account is in sight at once, each on one line, nothing cut.
        GtkWidget* scroller = gtk_widget_get_ancestor(GTK_WIDGET(choices), GTK_TYPE_SCROLLED_WINDOW);
        ASSERT_TRUE(scroller);
        GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
        EXPECT_LE(gtk_adjustment_get_upper(vertical), gtk_adjustment_get_page_size(vertical) + 0.5)
            << "the list scrolls: " << gtk_adjustment_get_upper(vertical) << " for " << gtk_adjustment_get_page_size(vertical);
        int scroller_height = gtk_widget_get_allocated_height(scroller);
        for (size_t i = 0; i < rows.size(); ++i) {
            int top = -1;
            int bottom = -1;
            int ignored = 0;
            gtk_widget_translate_coordinates(GTK_WIDGET(rows[i]), scroller, 0, 0, &ignored, &top);
            gtk_widget_translate_coordinates(GTK_WIDGET(rows[i]), scroller, 0, gtk_widget_get_allocated_height(GTK_WIDGET(rows[i])), &ignored,
                &bottom);
            EXPECT_GE(top, 0) << labels.at(i);
            EXPECT_LE(bottom, scroller_height) << labels.at(i);
            PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(gtk_bin_get_child(GTK_BIN(rows[i]))));
            EXPECT_EQ(pango_layout_get_line_count(layout), 1) << labels.at(i);
            EXPECT_FALSE(pango_layout_is_ellipsized(layout)) << labels.at(i);
        }

        // The older "ann" signs in.
        gtk_list_box_select_row(choices, rows.at(4));
        ASSERT_TRUE(press_dialog_button(picker, "Continue"));
        verify(window, "Sign In with a Passkey", asking_to("sign in to localhost"), password);
        EXPECT_EQ(ok_value(answer(web))["id"], made.front()["id"]);
    });
}

// The way a crash was once seen: a create left unanswered until the page's timer ended it, then
// a create and a get, then a create from a window without the focus.
TEST_F(CeremonyInEngine, ACreateThatThePagesTimerEndsThenACreateAndAGetThenAWindowWithoutTheFocus)
{
    on_page([&](WebKitWebView* web, GtkWindow* window) {
        focus(window);
        start(web, "navigator.credentials.create({ publicKey: createOptions('t', 'ann', { timeout: 1 }) })");
        ASSERT_TRUE(wait_for_dialog(window));
        EXPECT_EQ(answer(web, std::chrono::seconds(60)), not_allowed);
        EXPECT_TRUE(wait_until([&] { return find_dialog(window) == nullptr; })) << "the page's cancel closed the dialog";

        Json made = create(web, window, "ann", january_fifth);
        focus(window);
        start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('g') } }).then((c) => c.toJSON())");
        verify(window, "Sign In with a Passkey", asking_to("sign in to localhost"), password);
        EXPECT_EQ(ok_value(answer(web))["id"], made["id"]);

        // Another window takes the focus: the page may not start a ceremony.
        GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(other);
        focus(GTK_WINDOW(other));
        EXPECT_TRUE(wait_until([&] { return !gtk_window_is_active(window); }));
        start(web, "navigator.credentials.create({ publicKey: createOptions('u', 'bob') })");
        EXPECT_EQ(answer(web), not_allowed);
        EXPECT_EQ(find_dialog(window), nullptr);
        gtk_widget_destroy(other);

        // And the authenticator is free for the next request.
        EXPECT_TRUE(create(web, window, "bob", january_fifth).contains("id"));
    });
}

// A ceremony whose page goes away while the password is checked answers once, saves nothing, and
// frees the authenticator.
TEST_F(CeremonyInEngine, EndingACeremonyWhileItsPasswordIsChecked)
{
    on_page([&](WebKitWebView* web, GtkWindow* window) {
        struct Case {
            const char* name;
            const char* end;
            // What the page gets at once; nothing when it has gone.
            std::string page_answer;
        };
        const Case cases[] = {
            {"an abort", "window.__abort.abort(); 0", "error:AbortError: The operation was aborted."},
            {"leaving the page", "location.href = 'other.html'; 0", ""},
        };
        for (const auto& c : cases) {
            focus(window);
            gate->close();
            start(web, "(() => { window.__abort = new AbortController();"
                       " return navigator.credentials.create({ publicKey: createOptions('w', 'ann'), signal: window.__abort.signal }); })()");
            GtkDialog* dialog = wait_for_dialog(window);
            ASSERT_TRUE(dialog) << c.name;
            gtk_entry_set_text(dialog_entries(dialog).at(0), password);
            ASSERT_TRUE(press_dialog_button(dialog, "Continue"));
            ASSERT_TRUE(wait_until([&] { return gate->has_waiting(); })) << c.name;
            run_script(web, c.end);
            if (!c.page_answer.empty()) {
                EXPECT_EQ(answer(web), c.page_answer) << c.name;
            } else {
                ASSERT_TRUE(wait_for_page("trov", localhost("/other.html"))) << c.name;
                (void)find_window("trov")->load_url(localhost("/rp.html"));
                ASSERT_TRUE(wait_for_page("trov", localhost("/rp.html"))) << c.name;
            }
            // The check's late outcome finds its ceremony gone: nothing is saved for it.
            gate->release();
            EXPECT_TRUE(wait_until([&] { return !gate->has_waiting(); })) << c.name;
            EXPECT_TRUE(create(web, window, "bob", january_fifth).contains("id")) << c.name;
        }
    });
    auto saved = passkey::read_passkey_store(store());
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->passkeys.size(), 1u) << "one for bob, which each case replaced; none for ann";
    EXPECT_EQ(saved->passkeys[0].user_name, "bob");
}

// A window that went out of sight with its picker up, or away with its password being checked,
// does not keep the authenticator from the window the user is in.
TEST_F(CeremonyInEngine, AWindowThatGoesAwayMidCeremonyFreesTheAuthenticator)
{
    on_page([&](WebKitWebView* web, GtkWindow* window) {
        create(web, window, "ann", january_fifth);
        create(web, window, "bob", january_fifth + 60);

        auto open_popup = [&](const std::string& label) -> std::shared_ptr<shell::gtk::GtkShellWindow> {
            // A page opens a blank window first and then sends it to its sign-in page.
            run_script(web, "window.open('about:blank', '', 'width=500,height=400').location.href = 'rp.html'; 0");
            if (!wait_until([&] { return find_window(label) != nullptr; }))
                return nullptr;
            return wait_for_page(label, localhost("/rp.html"));
        };

        // Out of sight with its picker up: the next request from another window ends that
        // ceremony, whose page is refused, and goes on.
        auto popup = open_popup("trov-popup-1");
        ASSERT_TRUE(popup);
        GtkWindow* popup_window = toplevel_of(popup);
        focus(popup_window);
        start(popup->webview(), "navigator.credentials.get({ publicKey: { challenge: bytes('p') } })");
        ASSERT_TRUE(wait_for_dialog(popup_window));
        gtk_widget_hide(GTK_WIDGET(popup_window));
        focus(window);
        start(web, "navigator.credentials.get({ publicKey: { challenge: bytes('m') } })");
        GtkDialog* picker = wait_for_dialog(window);
        ASSERT_TRUE(picker);
        EXPECT_EQ(answer(popup->webview()), not_allowed);
        ASSERT_TRUE(press_dialog_button(picker, "Cancel"));
        EXPECT_EQ(answer(web), not_allowed);

        // Closed while its password is checked.
        auto second = open_popup("trov-popup-2");
        ASSERT_TRUE(second);
        GtkWindow* second_window = toplevel_of(second);
        focus(second_window);
        gate->close();
        start(second->webview(), "navigator.credentials.create({ publicKey: createOptions('q', 'cy') })");
        GtkDialog* dialog = wait_for_dialog(second_window);
        ASSERT_TRUE(dialog);
        gtk_entry_set_text(dialog_entries(dialog).at(0), password);
        ASSERT_TRUE(press_dialog_button(dialog, "Continue"));
        ASSERT_TRUE(wait_until([&] { return gate->has_waiting(); }));
        run_script(second->webview(), "window.close(); 0");
        second.reset();
        EXPECT_TRUE(wait_until([] { return find_window("trov-popup-2") == nullptr; }));
        gate->release();
        EXPECT_TRUE(wait_until([&] { return !gate->has_waiting(); }));
        EXPECT_TRUE(create(web, window, "dee", january_fifth).contains("id"));
    });
}

} // namespace
