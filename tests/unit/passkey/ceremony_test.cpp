/*
 * Tests which passkey messages the handler admits and how a running ceremony ends. PasskeyBench
 * posts JSON as if it came from a window's page; the optional arguments give the window, whether
 * the sender is the top frame, and the document. It returns an Answer that fills in when the
 * handler replies, and error_of reads either the error name or "(success)". Only one ceremony
 * holds the handler's slot at a time, as reported by busy(). A ceremony runs through a dialog, and
 * each ending tested here must close that dialog, answer NotAllowedError and free the slot.
 * settle() runs the platform loop so that posted work and dialogs take effect.
 */
#include "passkey_fixture.h"

#include "base/files.h"

using namespace trov;
using namespace trov::testing;
using Json = nlohmann::json;

namespace {

// Every refusal must come before a dialog opens or the slot is taken, so each case checks both
// busy() and open_count. A malformed message gets TypeError, while a sender or machine state that
// may not start a ceremony gets NotAllowedError.
TEST(PasskeyAdmission, RefusesMessagesThatMayNotStartACeremony)
{
    struct Case {
        const char* name;
        std::function<Answer(PasskeyBench&)> send;
        const char* error;
    };
    // "Create" with a capital letter is refused, so the kind is matched case-sensitively. The
    // third argument false marks the sender as an iframe rather than the top frame.
    const Case cases[] = {
        {"not a string", [](auto& f) { return f.post_text(std::nullopt); }, "TypeError"},
        {"not JSON", [](auto& f) { return f.post_text("{\"kind\":"); }, "TypeError"},
        {"an unknown kind", [](auto& f) { return f.post_text(R"({"kind":"Create","id":1})"); }, "TypeError"},
        {"a create without its options", [](auto& f) { return f.post_text(R"({"kind":"create","id":1})"); }, "TypeError"},
        {"a get from an iframe", [](auto& f) { return f.post(PasskeyBench::get_request(1), nullptr, false); }, "NotAllowedError"},
        {"a probe from an iframe", [](auto& f) { return f.post({{"kind", "available"}}, nullptr, false); }, "NotAllowedError"},
        {"a window without the focus",
            [](auto& f) {
                // Focus, visibility and can_verify are changed before the post because admission
                // checks them when the message arrives.
                f.main->focused = false;
                return f.post(PasskeyBench::create_request(1));
            },
            "NotAllowedError"},
        {"a window out of sight",
            [](auto& f) {
                f.main->visible = false;
                return f.post(PasskeyBench::get_request(1));
            },
            "NotAllowedError"},
        {"no user verification on this machine",
            [](auto& f) {
                f.verifier->can_verify = false;
                return f.post(PasskeyBench::create_request(1));
            },
            "NotAllowedError"},
    };
    for (const auto& c : cases) {
        // A fresh bench for each case, because several cases change the bench's window or
        // verifier.
        PasskeyBench fresh;
        auto answer = c.send(fresh);
        EXPECT_EQ(PasskeyBench::error_of(answer), c.error) << c.name;
        EXPECT_FALSE(fresh.handler->busy()) << c.name;
        EXPECT_EQ(fresh.dialogs().open_count(), 0u) << c.name;
    }
}

TEST(PasskeyAdmission, TheProbeTellsWhetherVerificationWorks)
{
    PasskeyBench f;
    // The probe's answer is read without settle(), so the reply arrives synchronously and no
    // dialog is involved.
    EXPECT_EQ(*f.post({{"kind", "available"}}), R"({"available":true})");
    PasskeyBench other;
    other.verifier->can_verify = false;
    EXPECT_EQ(*other.post({{"kind", "available"}}), R"({"available":false})");
}

TEST(PasskeyAdmission, OneCeremonyAtATime)
{
    PasskeyBench f;
    auto first = f.post(PasskeyBench::create_request(1));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    // The dialog is parented to the window that posted the request, "trov".
    EXPECT_TRUE(f.dialogs().current()->spec.message.starts_with("Test wants to save a passkey for example.com.\n"));
    EXPECT_EQ(f.dialogs().current()->parent, "trov");

    // While the first ceremony holds the slot, a second request is refused from the same window.
    // It is also refused from another window even though that request reuses id 1.
    auto second = f.post(PasskeyBench::get_request(2));
    EXPECT_EQ(PasskeyBench::error_of(second), "NotAllowedError");
    auto other_window = f.open_window("trov-1");
    EXPECT_EQ(PasskeyBench::error_of(f.post(PasskeyBench::get_request(1), other_window.get())), "NotAllowedError");
    // The probe runs outside any ceremony.
    EXPECT_EQ(*f.post({{"kind", "available"}}), R"({"available":true})");

    // The first goes on untouched.
    EXPECT_FALSE(first->has_value());
    // Answering the first ceremony's dialog with the correct password completes it with success
    // and stores one passkey, so the refused requests did not disturb it.
    ASSERT_TRUE(f.type_password());
    EXPECT_EQ(PasskeyBench::error_of(first), "(success)");
    EXPECT_FALSE(f.handler->busy());
    EXPECT_EQ(f.stored().size(), 1u);
}

// A cancel must match the ceremony's id, window and document. Each miss below differs from the
// running ceremony in one of these.
TEST(PasskeyAdmission, CancelEndsOnlyItsOwnCeremony)
{
    PasskeyBench f;
    auto other_window = f.open_window("trov-1");
    auto first = f.post(PasskeyBench::create_request(7));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);

    struct Case {
        const char* name;
        uint64_t id;
        FakeWindow* window;
        const char* document;
    };
    const Case misses[] = {
        {"another number", 8, nullptr, "doc-1"},
        {"another window", 7, other_window.get(), "doc-1"},
        {"a later document of the same window", 7, nullptr, "doc-2"},
    };
    for (const auto& c : misses) {
        // A cancel that misses still answers "{}", so the page cannot tell a miss from a hit by
        // the reply.
        EXPECT_EQ(*f.post({{"kind", "cancel"}, {"id", c.id}}, c.window, true, c.document), "{}") << c.name;
        f.settle();
        EXPECT_EQ(f.dialogs().open_count(), 1u) << c.name;
        EXPECT_FALSE(first->has_value()) << c.name;
    }

    EXPECT_EQ(*f.post({{"kind", "cancel"}, {"id", 7}}), "{}");
    // The slot is freed synchronously by the cancel; the dialog only closes once the loop settles.
    EXPECT_FALSE(f.handler->busy()) << "the slot is free at once";
    f.settle();
    EXPECT_EQ(f.dialogs().open_count(), 0u);
    EXPECT_EQ(PasskeyBench::error_of(first), "NotAllowedError");
    EXPECT_TRUE(f.stored().empty());

    // The next request is admitted.
    auto next = f.post(PasskeyBench::get_request(1));
    f.settle();
    EXPECT_EQ(f.dialogs().open_count(), 1u);
    // With no stored passkey, the admitted get shows the missing-passkey notice, which proves the
    // slot was free again.
    EXPECT_EQ(f.dialogs().current()->spec.title, "No Passkey for example.com");
}

// Four endings: document change, time limit, window close and escape. verifier->checks stays 0 in
// every case, so no ending reaches password verification.
TEST(PasskeyAdmission, EveryWayACeremonyEndsClosesItsDialogAndFreesTheSlot)
{
    struct Case {
        const char* name;
        std::function<void(PasskeyBench&)> end;
    };
    const Case cases[] = {
        {"the page went to another document", [](auto& f) { f.handler->document_ended(*f.main); }},
        {"the time limit", [](auto& f) { f.platform.settle(passkey::ceremony_time_limit); }},
        {"the window closed", [](auto& f) { (void)f.main->close(); }},
        {"the user cancelled", [](auto& f) { f.dialogs().escape(); }},
    };
    for (const auto& c : cases) {
        PasskeyBench f;
        auto answer = f.post(PasskeyBench::create_request(1));
        f.settle();
        ASSERT_EQ(f.dialogs().open_count(), 1u) << c.name;
        c.end(f);
        f.settle();
        EXPECT_EQ(f.dialogs().open_count(), 0u) << c.name;
        EXPECT_EQ(PasskeyBench::error_of(answer), "NotAllowedError") << c.name;
        EXPECT_FALSE(f.handler->busy()) << c.name;
        EXPECT_EQ(f.verifier->checks, 0) << c.name;
    }
}

// A dialog in a minimised window keeps the slot, so the second window's request is refused. Once
// the window is hidden without being minimised, a new request supersedes it: the first is answered
// NotAllowedError and the dialog moves to "trov-1".
TEST(PasskeyAdmission, AStaleDialogInAWindowOutOfSightGivesWay)
{
    PasskeyBench f;
    auto second_window = f.open_window("trov-1");
    auto first = f.post(PasskeyBench::get_request(1));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);

    // Minimised, the user can still come back to it.
    f.main->minimized = true;
    f.main->visible = false;
    EXPECT_EQ(PasskeyBench::error_of(f.post(PasskeyBench::create_request(1), second_window.get())), "NotAllowedError");
    EXPECT_EQ(f.dialogs().open_count(), 1u);

    // Hidden, it cannot be answered any more.
    f.main->minimized = false;
    auto second = f.post(PasskeyBench::create_request(1), second_window.get());
    f.settle();
    EXPECT_EQ(PasskeyBench::error_of(first), "NotAllowedError");
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    EXPECT_EQ(f.dialogs().current()->parent, "trov-1");
    ASSERT_TRUE(f.type_password());
    EXPECT_EQ(PasskeyBench::error_of(second), "(success)");
}

// defer_workers holds verification and key work in f.workers until run_workers(), so the cancel
// can land after the password is entered but before the result comes back.
TEST(PasskeyAdmission, ALateResultOfACancelledCeremonyLeavesTheNextOneAlone)
{
    PasskeyBench f;
    f.defer_workers = true;
    auto first = f.post(PasskeyBench::create_request(1));
    f.settle();
    // press(0, {user_password}) presses Continue with the password entered. Unlike type_password,
    // its work stays queued on the deferred worker.
    ASSERT_TRUE(f.dialogs().press(0, {user_password}));
    f.platform.settle();
    ASSERT_EQ(f.workers.size(), 1u) << "verification and key work wait on the worker";

    EXPECT_EQ(*f.post({{"kind", "cancel"}, {"id", 1}}), "{}");
    auto second = f.post(PasskeyBench::create_request(2, {{"user", {{"id", "dXNlci0y"}}}}));
    f.platform.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);

    // The first ceremony's late result must be recognised as stale. It answers only the first
    // request and neither saves nor releases the slot now held by the second.
    f.run_workers();
    EXPECT_EQ(PasskeyBench::error_of(first), "NotAllowedError");
    EXPECT_TRUE(f.stored().empty()) << "a cancelled creation saves nothing";
    EXPECT_TRUE(f.handler->busy()) << "the second ceremony still holds the slot";
    EXPECT_FALSE(second->has_value());

    ASSERT_TRUE(f.dialogs().press(0, {user_password}));
    f.run_workers();
    EXPECT_EQ(PasskeyBench::error_of(second), "(success)");
    EXPECT_EQ(f.stored().size(), 1u);
}

// The handler is destroyed while its dialog is open. Escaping that dialog must still deliver
// NotAllowedError rather than leave the page's request unanswered.
TEST(PasskeyAdmission, AReplyThatWouldBeDroppedAnswersNotAllowed)
{
    PasskeyBench f;
    auto answer = f.post(PasskeyBench::create_request(1));
    f.settle();
    ASSERT_EQ(f.dialogs().open_count(), 1u);
    // The handler goes away with the dialog still open: nothing may be left unanswered.
    f.handler.reset();
    f.dialogs().escape();
    f.settle();
    EXPECT_EQ(PasskeyBench::error_of(answer), "NotAllowedError");
}

} // namespace
