#include "app/extensions/host.h"
#include "app/extensions/worker_lifetime.h"
#include "extension_folders.h"
#include "support/app_fixture.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;
using std::chrono::seconds;

namespace {

const shell::TimePoint t0 = shell::TimePoint(std::chrono::hours(1));

TEST(WorkerRules, IdleThirtySecondsAfterItsLastEventOrCallOrFiveMinutesWhileItOwesAnAnswer)
{
    WorkerLifetime worker(t0);
    EXPECT_FALSE(worker.due(t0 + seconds(30) - shell::Duration(1), false));
    EXPECT_TRUE(worker.due(t0 + seconds(30), false));
    worker.reached(t0 + seconds(10));
    EXPECT_EQ(worker.deadline(false), t0 + seconds(40));
    worker.called(t0 + seconds(20));
    EXPECT_EQ(worker.deadline(false), t0 + seconds(50));
    // An event older than the last one changes nothing.
    worker.reached(t0 + seconds(15));
    EXPECT_EQ(worker.deadline(false), t0 + seconds(50));
    EXPECT_EQ(worker.deadline(true), t0 + seconds(20) + std::chrono::minutes(5));
    EXPECT_FALSE(worker.due(t0 + seconds(60), true));
    EXPECT_EQ(worker.state(), WorkerState::running);
}

TEST(WorkerRules, BeingSuspendedItGetsFiveSecondsItsCallsKeepItFromNothingAndAnEventCallsItOff)
{
    WorkerLifetime worker(t0);
    worker.suspending(t0 + seconds(30));
    EXPECT_EQ(worker.state(), WorkerState::suspending);
    // What it does for runtime.onSuspend.
    worker.called(t0 + seconds(31));
    EXPECT_EQ(worker.deadline(false), t0 + seconds(35));
    EXPECT_EQ(worker.deadline(true), t0 + seconds(35));
    EXPECT_TRUE(worker.due(t0 + seconds(35), false));
    // An event calls the suspension off once, and it runs for 30 seconds more.
    EXPECT_TRUE(worker.reached(t0 + seconds(32)));
    EXPECT_EQ(worker.state(), WorkerState::running);
    EXPECT_FALSE(worker.reached(t0 + seconds(33)));
    EXPECT_EQ(worker.deadline(false), t0 + seconds(63));

    worker.suspending(t0 + seconds(63));
    worker.suspended();
    // Suspended, it waits for the host to start it again: nothing is due, no event revives it.
    EXPECT_FALSE(worker.due(t0 + std::chrono::hours(5), true));
    EXPECT_FALSE(worker.reached(t0 + seconds(70)));
    EXPECT_EQ(worker.state(), WorkerState::suspended);
    worker.started(t0 + seconds(80));
    EXPECT_EQ(worker.state(), WorkerState::running);
    EXPECT_EQ(worker.deadline(false), t0 + seconds(110));
}

// A run with a service worker that its content script and its storage reach; the test plays
// the worker's page.
class ServiceWorkers : public ::testing::Test {
protected:
    ServiceWorkers()
    {
        fixture.extensions_dir = folders.path().string();
        fixture.platform().extension_layer = &layer;
        folders.add("ext", R"({"manifest_version": 3, "name": "Ext", "version": "1", "permissions": ["storage"],
            "background": {"service_worker": "sw.js"}, "content_scripts": [{"matches": ["https://*.example.com/*"], "js": ["cs.js"]}]})");
        folders.file("ext/sw.js", "");
        folders.file("ext/cs.js", "");
    }

    void run(std::function<void(Host&)> script)
    {
        fixture.run([&](shell::App& app) {
            fixture.settle();
            auto* host = app.state<ExtensionSystem>()->host.get();
            ASSERT_TRUE(host);
            script(*host);
        });
    }

    void advance(shell::Duration by) { fixture.platform().manual_clock().advance(by); }

    // The worker's latest page, and the sender of its messages.
    std::shared_ptr<FakeExtensionPage> page() { return layer.controller->pages_of("ext").back(); }
    shell::ExtensionSender worker() { return {"ext", page()->id(), nullptr}; }
    shell::ExtensionSender content() { return {"ext", std::nullopt, layer.controller->tab(*fixture.window("trov"))}; }

    // Starts the worker's page as the engine does: it listens, then its load completes.
    std::unique_ptr<EventListener> loaded(Host& host)
    {
        auto listener = std::make_unique<EventListener>(host, worker());
        host.page_loaded(page()->id());
        return listener;
    }

    static std::vector<std::string> names(const nlohmann::json& events)
    {
        std::vector<std::string> found;
        for (const auto& event : events)
            found.push_back(event.value("name", event.value("type", "")));
        return found;
    }

    WorkerState state(Host& host) { return host.extension("ext")->worker->state(); }

    ExtensionsFolder folders;
    FakeExtensionPlatform layer;
    AppFixture fixture;
};

TEST_F(ServiceWorkers, AMessageThatStartsTheWorkerWaitsForItToListenWhenItsLoadComesFirst)
{
    run([&](Host& host) {
        auto first = loaded(host);
        first->take();
        advance(seconds(30));
        first->take();
        ASSERT_EQ(state(host), WorkerState::suspended);
        MessageProbe sent;
        sent.send(host, content(), api_call("runtime.sendMessage", {"hello"}));
        // The engine may tell of the load before the page's first request for its events.
        host.page_loaded(page()->id());
        advance(background_listen_wait / 2);
        EXPECT_EQ(sent.answer(), "");
        EventListener again(host, worker());
        auto events = again.take();
        ASSERT_EQ(names(events), std::vector<std::string>{"message"});
        EXPECT_EQ(events[0]["message"], "hello");

        // A page that loads and never listens lets the message go on a moment later, to no one.
        MessageProbe response;
        response.send(host, worker(), {{"type", "respond"}, {"id", events[0]["id"]}, {"value", "hi"}});
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":true,"value":"hi"})");
        advance(seconds(30));
        again.take();
        ASSERT_EQ(state(host), WorkerState::suspended);
        MessageProbe unheard;
        unheard.send(host, content(), api_call("runtime.sendMessage", {"again"}));
        host.page_loaded(page()->id());
        advance(background_listen_wait - shell::Duration(1));
        EXPECT_EQ(unheard.answer(), "");
        advance(shell::Duration(1));
        EXPECT_EQ(unheard.answer(), "error:Could not establish connection. Receiving end does not exist.");
    });
}

TEST_F(ServiceWorkers, AfterThirtyIdleSecondsItIsToldAndClosedAndTheNextMessageStartsItAgain)
{
    run([&](Host& host) {
        auto listener = loaded(host);
        EXPECT_EQ(names(listener->take()), std::vector<std::string>{"runtime.onInstalled"});
        auto first = page();
        advance(seconds(29));
        EXPECT_TRUE(listener->take().empty());
        EXPECT_EQ(state(host), WorkerState::running);
        advance(seconds(1));
        // Told, it takes the event and asks for the next ones: its page closes.
        EXPECT_EQ(names(listener->take()), std::vector<std::string>{"runtime.onSuspend"});
        EXPECT_TRUE(listener->dropped());
        EXPECT_EQ(first->actions, std::vector<std::string>{"close"});
        EXPECT_EQ(state(host), WorkerState::suspended);
        EXPECT_FALSE(host.background_key("ext"));
        // Whatever the closing page still sends is not the extension's.
        MessageProbe late;
        late.send(host, {"ext", first->id(), nullptr}, api_call("storage.get", {"local", nullptr}));
        EXPECT_EQ(late.answer(), "error:The page is not one of the extension's");

        // A content script's message starts it again, and waits until it has loaded.
        MessageProbe sent;
        sent.send(host, content(), api_call("runtime.sendMessage", {"hello"}));
        ASSERT_NE(page(), first);
        EXPECT_EQ(page()->spec.url, first->spec.url);
        EXPECT_EQ(state(host), WorkerState::running);
        EXPECT_EQ(sent.answer(), "");
        auto again = loaded(host);
        auto events = again->take();
        ASSERT_EQ(names(events), std::vector<std::string>{"message"});
        EXPECT_EQ(events[0]["message"], "hello");
        MessageProbe response;
        response.send(host, worker(), {{"type", "respond"}, {"id", events[0]["id"]}, {"value", "hi"}});
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":true,"value":"hi"})");
        // It was not installed again.
        EXPECT_TRUE(again->take().empty());
    });
}

TEST_F(ServiceWorkers, AnEventForASuspendedWorkerStartsItAndReachesItOnceItListens)
{
    run([&](Host& host) {
        auto listener = loaded(host);
        listener->take();
        advance(seconds(30));
        listener->take();
        ASSERT_EQ(state(host), WorkerState::suspended);
        MessageProbe stored;
        stored.send(host, content(), api_call("storage.set", {"local", {{"colour", "teal"}}}));
        EXPECT_EQ(stored.answer(), "ok:null");
        EXPECT_EQ(state(host), WorkerState::running);
        auto again = loaded(host);
        auto events = again->take();
        ASSERT_EQ(names(events), std::vector<std::string>{"storage.onChanged"});
        EXPECT_EQ(events[0]["args"][0]["colour"]["newValue"], "teal");
        // The event counts as activity: 30 seconds from it, not from the start.
        advance(seconds(29));
        EXPECT_EQ(state(host), WorkerState::running);
    });
}

TEST_F(ServiceWorkers, AnEventBeforeTheStartingWorkerFirstListensReachesItOnceItListens)
{
    run([&](Host& host) {
        // The worker started with the extension and has not yet run its scripts.
        ASSERT_EQ(state(host), WorkerState::running);
        MessageProbe stored;
        stored.send(host, content(), api_call("storage.set", {"local", {{"colour", "plum"}}}));
        EXPECT_EQ(stored.answer(), "ok:null");
        auto listener = loaded(host);
        auto events = listener->take();
        ASSERT_EQ(names(events), (std::vector<std::string>{"runtime.onInstalled", "storage.onChanged"}));
        EXPECT_EQ(events[1]["args"][0]["colour"]["newValue"], "plum");
        // Once it has listened, events reach it as they happen, and once each.
        MessageProbe again;
        again.send(host, content(), api_call("storage.set", {"local", {{"colour", "sand"}}}));
        EXPECT_EQ(names(listener->take()), std::vector<std::string>{"storage.onChanged"});
    });
}

TEST_F(ServiceWorkers, AnEventWhileItIsBeingSuspendedCallsItOffAndAWorkerThatNeverAnswersIsClosedAfterFiveSeconds)
{
    run([&](Host& host) {
        auto listener = loaded(host);
        listener->take();
        advance(seconds(30));
        ASSERT_EQ(state(host), WorkerState::suspending);
        // Before it asks again, the user's storage changes.
        MessageProbe stored;
        stored.send(host, content(), api_call("storage.set", {"local", {{"colour", "red"}}}));
        EXPECT_EQ(state(host), WorkerState::running);
        EXPECT_EQ(names(listener->take()), (std::vector<std::string>{"runtime.onSuspend", "storage.onChanged", "runtime.onSuspendCanceled"}));
        EXPECT_EQ(page()->actions, std::vector<std::string>{});

        // Its calls while being told keep it from nothing; without asking again it goes after 5 s.
        advance(seconds(30));
        ASSERT_EQ(state(host), WorkerState::suspending);
        MessageProbe saved;
        saved.send(host, worker(), api_call("storage.set", {"local", {{"saved", true}}}));
        EXPECT_EQ(saved.answer(), "ok:null");
        advance(seconds(5) - shell::Duration(1));
        EXPECT_EQ(state(host), WorkerState::suspending);
        advance(shell::Duration(1));
        EXPECT_EQ(state(host), WorkerState::suspended);
        EXPECT_EQ(page()->actions, std::vector<std::string>{"close"});
    });
}

TEST_F(ServiceWorkers, CallsAndUnansweredMessagesKeepItRunningAndAWorkerThatHearsNothingIsClosedUntold)
{
    run([&](Host& host) {
        auto listener = loaded(host);
        listener->take();
        advance(seconds(20));
        MessageProbe read;
        read.send(host, worker(), api_call("storage.get", {"local", nullptr}));
        advance(seconds(29));
        EXPECT_EQ(state(host), WorkerState::running);
        // A message it has not answered yet keeps it running, for 5 minutes at most.
        MessageProbe sent;
        sent.send(host, content(), api_call("runtime.sendMessage", {"slow"}));
        ASSERT_EQ(names(listener->take()), std::vector<std::string>{"message"});
        advance(std::chrono::minutes(5) - seconds(1));
        EXPECT_EQ(state(host), WorkerState::running);
        advance(seconds(1));
        EXPECT_EQ(state(host), WorkerState::suspending);
        listener->take();
        EXPECT_EQ(state(host), WorkerState::suspended);
        // Its message counts as declined once it is gone.
        EXPECT_EQ(sent.answer(), R"(ok:{"responded":false})");

        // Started again by a message, a page that never loads has nothing to be told: it goes
        // after 30 seconds, and the message that waited for it finds no receiver.
        MessageProbe again;
        again.send(host, content(), api_call("runtime.sendMessage", {"again"}));
        auto quiet = page();
        advance(seconds(30));
        EXPECT_EQ(state(host), WorkerState::suspended);
        EXPECT_EQ(quiet->actions, std::vector<std::string>{"close"});
        EXPECT_EQ(again.answer(), std::string("error:") + no_receiver);
    });
}

} // namespace
