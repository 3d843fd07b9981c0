/*
 * Checks the extension message router: a context parks a request with listen, send hands a message
 * to the listed contexts and returns the first respond or fail to the sender, and post delivers
 * events to a parked request or queues them. Each Answer gives out a responder that writes its
 * result into a shared optional string, which stays empty until something is answered.
 */
#include "app/extensions/messaging.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;

namespace {

// A responder that keeps what it was answered.
struct Answer {
    std::shared_ptr<std::optional<std::string>> text = std::make_shared<std::optional<std::string>>();
    shell::Responder responder()
    {
        auto out = text;
        // A success is kept as compact JSON and a failure as "error:" plus its message, so both
        // compare as plain strings.
        return shell::Responder([out](Result<nlohmann::json> result) { *out = result.ok() ? result->dump() : "error:" + result.error().message; });
    }
};

// Keys of one extension that differ only in their numbers.
const ContextKey background{"ext", 1, 0, 0};
const ContextKey popup{"ext", 2, 0, 0};
const ContextKey frame{"ext", 0, 1, 0};

TEST(Router, TheFirstResponseWinsAndLaterOnesAreIgnored)
{
    Router router;
    Answer to_background, to_popup, reply;
    router.listen(background, to_background.responder());
    router.listen(popup, to_popup.responder());
    router.send({background, popup}, "hi", {{"id", "ext"}}, reply.responder());
    ASSERT_TRUE(*to_background.text);
    // The first element of the delivered array is the sent message, which carries the id that
    // respond and fail must quote.
    auto id = nlohmann::json::parse(**to_background.text)[0]["id"].get<uint64_t>();
    router.respond(popup, id, nlohmann::json("from popup"));
    router.respond(background, id, nlohmann::json("from background"));
    EXPECT_EQ(*reply.text, R"({"responded":true,"value":"from popup"})");
    // A context that was not asked cannot answer.
    Answer other;
    router.send({background}, "again", {}, other.responder());
    // id + 1 is the second send's id, and popup was not one of its targets, so other hears
    // nothing.
    router.respond(popup, id + 1, nlohmann::json("intruder"));
    EXPECT_FALSE(*other.text);
}

TEST(Router, AFailedListenerFailsTheSendersCallWithItsMessage)
{
    Router router;
    Answer to_background, to_popup, reply;
    router.listen(background, to_background.responder());
    router.listen(popup, to_popup.responder());
    router.send({background, popup}, "hi", {}, reply.responder());
    auto id = nlohmann::json::parse(**to_background.text)[0]["id"].get<uint64_t>();
    router.fail(background, id, "No such record");
    EXPECT_EQ(*reply.text, "error:No such record");
    // The call is over: a later answer changes nothing.
    router.respond(popup, id, nlohmann::json("late"));
    EXPECT_EQ(*reply.text, "error:No such record");
}

TEST(Router, AContextThatAsksAgainReplacesItsOldRequest)
{
    Router router;
    Answer first, second;
    router.listen(frame, first.responder());
    router.listen(frame, second.responder());
    // The old request is told it is let go, so it stops asking.
    EXPECT_EQ(*first.text, "null");
    EXPECT_FALSE(*second.text);
    router.post(frame, {{"type", "event"}, {"name", "x"}});
    EXPECT_EQ(*second.text, R"([{"name":"x","type":"event"}])");
}

TEST(Router, AContextThatFallsTooFarBehindIsDropped)
{
    Router router;
    Answer first;
    router.listen(frame, first.responder());
    router.post(frame, {{"type", "event"}, {"name", "first"}});
    ASSERT_TRUE(*first.text);
    // It never asks again: its events pile up until it is let go.
    Answer reply;
    router.send({frame}, "waits", {}, reply.responder());
    // With no request parked, these posts push the queue past its cap.
    for (size_t i = 0; i < max_queued_events; ++i)
        router.post(frame, {{"type", "event"}, {"name", "more"}});
    // Dropping the context also ends the send that waited on it, answering it with responded
    // false.
    EXPECT_FALSE(router.is_listening(frame));
    EXPECT_EQ(*reply.text, R"({"responded":false})");
}

TEST(Router, EarlyEventsWaitForTheFirstRequestAndSurviveACommit)
{
    Router router;
    router.post_when_listening(background, {{"type", "event"}, {"name", "runtime.onInstalled"}});
    // This matches background, yet the early event is still delivered at its first listen.
    router.drop([](const ContextKey& key) { return key == background; });
    Answer first;
    router.listen(background, first.responder());
    EXPECT_EQ(*first.text, R"([{"name":"runtime.onInstalled","type":"event"}])");
}

} // namespace
