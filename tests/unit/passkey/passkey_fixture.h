/*
 * Builds a passkey handler over a fake platform so tests can drive whole ceremonies from a page
 * message to the dialog answer. The constructor builds the app from packed content. It gives the
 * handler an authenticator built on a FakeVerifier that accepts user_password and on the
 * FakeKeyring. Language, clock, logging and off-main work all go through fixture fields that a
 * test may change at any time. A test posts JSON as a page relay would and gets an Answer that
 * fills once the handler replies. It then calls settle or run_workers to drain queued work, and
 * type_password to answer the verification dialog.
 */
#pragma once

// A passkey handler on the in-memory platform: real keys and store, an in-memory keyring, a user
// whose password is known, dialogs answered by the test and workers run when the test says.

#include "app/passkey/ceremony.h"
#include "passkey/base64.h"
#include "support/fake_keyring.h"
#include "support/fake_platform.h"
#include "support/fake_verifier.h"
#include "support/packed_content.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

namespace trov::testing {

// The password the FakeVerifier is built to accept; type_password and create_passkey use it unless
// told otherwise.
inline constexpr const char* user_password = "open sesame";

// The answer a page got for one message; empty until it came.
using Answer = std::shared_ptr<std::optional<std::string>>;

class PasskeyBench {
public:
    PasskeyBench()
    {
        shell::Context context;
        context.config.identifier = "com.example.test";
        context.config.product_name = "Test";
        context.assets = std::make_shared<shell::AssetStore>(content.assets());
        // The app is built first because both the handler's creation and open_window need it.
        app = std::move(shell::AppBuilder().build(std::move(context), platform)).value();
        auto verifier_owner = std::make_unique<FakeVerifier>(user_password);
        // The raw pointer is taken before verifier_owner is moved into the authenticator, after
        // which verifier_owner is empty.
        verifier = verifier_owner.get();
        passkey::PasskeyServices services;
        services.authenticator = std::make_shared<passkey::Authenticator>(std::move(verifier_owner), &keyring, "Test passkeys");
        services.dialogs = &platform.dialogs();
        // These lambdas capture this and read the fields at call time, so changing language or now
        // after construction changes what the handler sees on its next call.
        services.language = [this] { return language; };
        services.product_name = "Test";
        services.now_seconds = [this] { return now; };
        // Work the handler sends off the main thread runs at once on the caller while
        // defer_workers is false; otherwise it waits in workers until run_workers, or settle after
        // defer_workers is cleared.
        services.run_off_main = [this](std::function<void()> task) {
            if (defer_workers)
                workers.push_back(std::move(task));
            else
                task();
        };
        services.log = [this](const std::string& line) { log.push_back(line); };
        handler = passkey::PasskeyHandler::create(*app, std::move(services));
        main = open_window("trov");
    }

    std::shared_ptr<FakeWindow> open_window(const std::string& label)
    {
        shell::WindowSpec spec;
        spec.label = label;
        spec.url = "https://app.example.com/";
        auto window = std::dynamic_pointer_cast<FakeWindow>(app->create_window(spec).value());
        window->focused = true;
        return window;
    }

    // Posts one message as the page's relay would, from `window`'s top frame.
    Answer post(const nlohmann::json& request, FakeWindow* window = nullptr, bool main_frame = true, std::string document = "doc-1")
    {
        return post_text(request.dump(), window, main_frame, std::move(document));
    }
    Answer post_text(std::optional<std::string> text, FakeWindow* window = nullptr, bool main_frame = true, std::string document = "doc-1")
    {
        auto answer = std::make_shared<std::optional<std::string>>();
        // The message carries the fixture's current origin, so a test poses as another site by
        // changing origin before posting. The text may be nullopt, to send a message with no text.
        shell::PageMessage message {std::move(text), main_frame, origin, std::move(document)};
        // The shared optional is captured by copy, so it outlives this call and is filled whenever
        // the handler replies, even after a later settle.
        shell::MessageReply reply([answer](const std::string& text) { *answer = text; }, R"({"error":"Unanswered"})");
        // A null window means the main window opened by the constructor.
        handler->receive(window ? *window : *main, store, std::move(message), std::move(reply));
        return answer;
    }

    static nlohmann::json create_request(uint64_t id, nlohmann::json changes = nlohmann::json::object())
    {
        nlohmann::json key = {
            {"challenge", "Y2hhbGxlbmdlLWJ5dGVz"},
            {"rp", {{"id", "example.com"}}},
            {"user", {{"id", "dXNlci0x"}, {"name", "ada"}, {"displayName", "Ada Lovelace"}}},
            {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}}},
        };
        // merge_patch overlays changes field by field and recurses into objects. For example,
        // {"user":{"name":"bo"}} keeps the user's id and displayName, a null value removes a
        // field, and arrays are replaced whole.
        key.merge_patch(changes);
        return {{"kind", "create"}, {"id", id}, {"publicKey", key}};
    }
    static nlohmann::json get_request(uint64_t id, nlohmann::json changes = nlohmann::json::object())
    {
        nlohmann::json key = {{"challenge", "c2lnbi1pbi1jaGFsbGVuZ2U"}, {"rpId", "example.com"}};
        key.merge_patch(changes);
        return {{"kind", "get"}, {"id", id}, {"publicKey", key}};
    }

    // Runs workers held back and the main thread's queue until both are quiet.
    void settle()
    {
        // The main queue is drained first. Then, unless workers are being held, each queued worker
        // runs with the main queue drained after it, since a worker may post back to the main
        // thread.
        platform.settle();
        while (!defer_workers && !workers.empty()) {
            auto task = std::move(workers.front());
            workers.pop_front();
            task();
            platform.settle();
        }
    }
    // Runs every held worker whatever defer_workers says, including workers those tasks queue. The
    // main queue is drained only once, after the last task.
    void run_workers()
    {
        while (!workers.empty()) {
            auto task = std::move(workers.front());
            workers.pop_front();
            task();
        }
        platform.settle();
    }

    FakeDialogs& dialogs() { return platform.fake_dialogs; }
    // Types the password into the open verification dialog and presses its first button.
    bool type_password(const std::string& password = user_password)
    {
        // Presses button 0 with the password in the dialog's field, then settles so the
        // verification and the reply it leads to complete before returning whether a dialog was
        // pressed.
        bool pressed = dialogs().press(0, {password});
        settle();
        return pressed;
    }

    // Creates a passkey for this user id and name through the whole ceremony; answers the reply.
    nlohmann::json create_passkey(const std::string& user_id, const std::string& name, uint64_t id = 1)
    {
        // The display name is sent empty, so only the given id and name vary between passkeys made
        // this way.
        auto answer = post(create_request(id, {{"user", {{"id", user_id}, {"name", name}, {"displayName", ""}}}}));
        settle();
        EXPECT_TRUE(type_password());
        EXPECT_TRUE(answer->has_value());
        // With no answer, the failure is already recorded above and a null JSON value is returned
        // instead of parsing.
        return answer->has_value() ? nlohmann::json::parse(**answer) : nlohmann::json();
    }

    std::vector<passkey::Passkey> stored() const
    {
        // Log lines from the read are dropped; a store that is missing or fails to read gives an
        // empty list.
        auto read = passkey::read_passkey_store(store, [](const std::string&) { });
        return read.ok() ? read->passkeys : std::vector<passkey::Passkey> {};
    }

    static std::string error_of(const Answer& answer)
    {
        if (!answer->has_value())
            return "(no answer)";
        // With exceptions off, text that is not JSON parses to a discarded value. That value has
        // no "error" member, so it reports "(success)".
        auto reply = nlohmann::json::parse(**answer, nullptr, false);
        return reply.contains("error") ? reply["error"].get<std::string>() : "(success)";
    }

    // dir is declared first because members initialise in declaration order and platform and store
    // are built from its path.
    TempDir dir;
    FakePlatform platform {dir.path()};
    PackedContent content;
    std::unique_ptr<shell::App> app;
    FakeKeyring keyring;
    FakeVerifier* verifier = nullptr;
    // Declared after app, so it is destroyed before app.
    std::shared_ptr<passkey::PasskeyHandler> handler;
    std::shared_ptr<FakeWindow> main;
    // Passed with every message, and read back by stored().
    std::filesystem::path store = dir.path() / "data" / "passkeys.json";
    // The origin every posted message claims until a test changes it.
    shell::DocumentOrigin origin {"https", "login.example.com", 0};
    uint8_t language = 0;
    // Returned by now_seconds, in seconds.
    uint64_t now = 1700000000;
    // False runs off-main work inline; true holds it in workers.
    bool defer_workers = false;
    std::deque<std::function<void()>> workers;
    // Every line the handler logs, in order.
    std::vector<std::string> log;
};

} // namespace trov::testing
