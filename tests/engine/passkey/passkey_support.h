#pragma once

// Helpers of the passkey engine tests: a relying party's page on http://localhost, the program
// on it, and answering the passkey dialogs as a user would.

#include "engine_support.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace trov::engine {

// A relying party's page: `bytes(text)`, `b64url(text)` and `createOptions(challenge, user,
// extra)` for its scripts.
extern const char* const relying_party_page;

// A home of the test's own and a server with the relying party's pages "/rp.html" and
// "/other.html"; the program runs with the options that `run_options` gives.
class RelyingPartyTest : public ::testing::Test {
protected:
    void SetUp() override;
    virtual RunOptions run_options() { return private_instance(); }

    std::string localhost(const std::string& path) const { return "http://localhost:" + std::to_string(server.port()) + path; }
    std::filesystem::path store() const { return root / "data" / "com.example.trovengine" / "passkeys.json"; }

    // Loads the relying party's page in the main window and waits until it is shown.
    std::shared_ptr<shell::gtk::GtkShellWindow> open_relying_party(const std::string& path = "/rp.html");

    // Runs the program with its main window on the relying party's page and `body` driving it;
    // expects the program to end well.
    void on_relying_party(const std::function<void(WebKitWebView* web, GtkWindow* window)>& body);

    std::filesystem::path root;
    trov::testing::HttpServer server;
};

// The user comes back to the window: a bare X server gives the focus to no one when a dialog
// closes, and only the focused window's page may start a ceremony.
void focus(GtkWindow*);

// Starts a promise in the page; `answer` then reads "ok:<JSON>" or "error:<name>: <message>".
void start(WebKitWebView*, const std::string& call);
std::string answer(WebKitWebView*, std::chrono::milliseconds timeout = std::chrono::seconds(30));
nlohmann::json ok_value(const std::string& text);

// The sentence of the fixture program's verification dialog that says what it asks for.
std::string asking_to(const std::string& reason);

// The account picker over `window` once it is open, with its list; both null when none opens.
struct Picker {
    GtkDialog* dialog = nullptr;
    GtkListBox* choices = nullptr;
};
Picker wait_for_picker(GtkWindow*);

// Checks the verification dialog over `window`: its title, that its message begins with
// `asking`, its hidden password entry; types `typed` and presses Continue.
void verify(GtkWindow*, const std::string& title, const std::string& asking, const std::string& typed);

} // namespace trov::engine
