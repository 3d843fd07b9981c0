/*
 * Checks the alarms API on a manual clock that the tests move forward. timer has a persistent
 * background page, worker has a service worker that is suspended when idle, and plain has no
 * alarms permission. The tests cover validation errors and firing times, including periodic alarms
 * that keep to their first time. They also check that replacing or clearing an alarm cancels its
 * old time, that an alarm restarts a suspended worker, and the per-extension limit on alarms.
 * Fired alarms are read from action events through an EventListener.
 */
#include "api_fixture.h"
#include "app/extensions/alarms.h"
#include "app/extensions/worker_lifetime.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// 2026-01-01 00:00 UTC, where the manual clock's date starts, in milliseconds.
constexpr double start_ms = 1767225600000.0;

class Alarms : public ApiFixture {
protected:
    Alarms()
    {
        // A background page that stays, and a service worker that is suspended when idle.
        folders.add("timer", R"({"manifest_version": 2, "name": "Timer", "version": "1", "permissions": ["alarms"],
            "background": {"scripts": ["bg.js"]}})");
        folders.file("timer/bg.js", "");
        add("worker", {{"permissions", {"alarms"}}});
        add("plain", nlohmann::json::object());
    }

    // Alarms are due by this manual clock, so the tests move time only through advance.
    void advance(shell::Duration by) { fixture.platform().manual_clock().advance(by); }

    // The extension's latest background page as it starts: it listens, and its load completes.
    std::unique_ptr<EventListener> started(const std::string& extension = "timer")
    {
        // The listener is attached before the load completes, so no event sent on load is missed;
        // take then drains what arrived during startup.
        auto listener = std::make_unique<EventListener>(*host, latest_page(extension));
        host->page_loaded(latest_page(extension).page.value());
        listener->take();
        return listener;
    }
    // Builds a sender for the newest page of the extension, so calls after a restart go to the
    // page running now.
    shell::ExtensionSender latest_page(const std::string& extension) { return {extension, layer.controller->pages_of(extension).back()->id(), nullptr}; }

    static std::string ok(const nlohmann::json& value) { return "ok:" + value.dump(); }

    // The alarms that went off, from the events the listener got.
    static nlohmann::json alarms_in(const nlohmann::json& events)
    {
        // Keeps only alarms.onAlarm events and returns the alarm object each one carries as its
        // first argument.
        nlohmann::json found = nlohmann::json::array();
        for (const auto& event : events) {
            if (event.value("name", "") == "alarms.onAlarm")
                found.push_back(event["args"][0]);
        }
        return found;
    }
};

TEST_F(Alarms, BadCallsGetTheUsualErrors)
{
    const std::string create = "Error in invocation of alarms.create(optional string name, object alarmInfo, optional function callback): ";
    struct Case {
        std::string method;
        nlohmann::json args;
        std::string answer;
    };
    // Rows cover signature mismatches, wrong types, unknown properties, no timing at all, and both
    // when and delayInMinutes set together.
    const Case cases[] = {
        {"alarms.create", nlohmann::json::array(), "error:" + create + "No matching signature."},
        {"alarms.create", {"name"}, "error:" + create + "No matching signature."},
        {"alarms.create", {nullptr, {{"delayInMinutes", "1"}}}, "error:" + create + "Error at parameter 'alarmInfo': Error at property 'delayInMinutes': "
                                                                 "Invalid type: expected number, found string."},
        {"alarms.create", {7, {{"delayInMinutes", 1}}}, "error:" + create + "Error at parameter 'name': Invalid type: expected string, found integer."},
        {"alarms.create", {"a", {{"delay", 1}}}, "error:" + create + "Error at parameter 'alarmInfo': Unexpected property: 'delay'."},
        {"alarms.create", {"a", nlohmann::json::object()}, "error:" + create + "Must set at least one of when, delayInMinutes, or periodInMinutes."},
        {"alarms.create", {"a", {{"when", 1}, {"delayInMinutes", 1}}}, "error:" + create + "Cannot set both when and delayInMinutes."},
        {"alarms.create", {"a", {{"delayInMinutes", 1}}, "more"}, "error:" + create + "No matching signature."},
        {"alarms.get", {1}, "error:Error in invocation of alarms.get(optional string name, optional function callback): "
                            "Error at parameter 'name': Invalid type: expected string, found integer."},
        {"alarms.clear", {{{"name", "a"}}}, "error:Error in invocation of alarms.clear(optional string name, optional function callback): "
                                            "Error at parameter 'name': Invalid type: expected string, found object."},
        {"alarms.getAll", {"a"}, "error:Error in invocation of alarms.getAll(optional function callback): No matching signature."},
        {"alarms.clearAll", {false}, "error:Error in invocation of alarms.clearAll(optional function callback): No matching signature."},
    };
    run([&](shell::App&, Host&) {
        for (const auto& [method, args, answer] : cases)
            EXPECT_EQ(ask("timer", method, args), answer) << method << " " << args.dump();
        // Nothing of it was kept.
        EXPECT_EQ(ask("timer", "alarms.getAll"), "ok:[]");
        // A missing permission or a content script sender is refused before any alarm is stored.
        EXPECT_EQ(ask("plain", "alarms.create", {"a", {{"delayInMinutes", 1}}}), "error:alarms.create requires the \"alarms\" permission");
        EXPECT_EQ(ask(content("timer"), "alarms.getAll"), "error:alarms.getAll is not available to content scripts");
    });
}

TEST_F(Alarms, AnAlarmGoesOffOnceAtItsTimeAndAPeriodicOneInLineWithItsFirstTime)
{
    run([&](shell::App&, Host&) {
        auto listener = started();
        // 1.5 minutes is 90000 ms, so scheduledTime is start_ms + 90000.
        EXPECT_EQ(ask("timer", "alarms.create", {"once", {{"delayInMinutes", 1.5}}}), "ok:null");
        // When in the past: at once. Period alone: one period from now.
        EXPECT_EQ(ask("timer", "alarms.create", {"late", {{"when", start_ms - 5000}}}), "ok:null");
        EXPECT_EQ(ask("timer", "alarms.create", {nullptr, {{"periodInMinutes", 2.0}}}), "ok:null");
        EXPECT_EQ(ask("timer", "alarms.get", {"once"}), ok({{"name", "once"}, {"scheduledTime", start_ms + 90000}}));
        // With no name given, get returns the alarm named ""; a period alone schedules the first
        // firing one period ahead, at start_ms + 120000.
        EXPECT_EQ(ask("timer", "alarms.get"), ok({{"name", ""}, {"periodInMinutes", 2.0}, {"scheduledTime", start_ms + 120000}}));
        EXPECT_EQ(ask("timer", "alarms.get", {"none"}), "ok:null");
        // Each extension has alarms of its own.
        EXPECT_EQ(ask("worker", "alarms.getAll"), "ok:[]");

        // Advancing by zero delivers the alarm whose time had already passed, with its
        // scheduledTime as given: 1767225595000 is start_ms - 5000.
        advance(shell::Duration(0));
        EXPECT_EQ(alarms_in(listener->take()), nlohmann::json::parse(R"([{"name": "late", "scheduledTime": 1767225595000.0}])"));
        // One tick before 90 s nothing fires; the next tick delivers "once" exactly on time.
        advance(seconds(90) - shell::Duration(1));
        EXPECT_TRUE(alarms_in(listener->take()).empty());
        advance(shell::Duration(1));
        EXPECT_EQ(alarms_in(listener->take()), nlohmann::json::parse(R"([{"name": "once", "scheduledTime": 1767225690000.0}])"));
        // Gone once it went off.
        EXPECT_EQ(ask("timer", "alarms.get", {"once"}), "ok:null");

        // 90 s plus 30 s reaches the 120 s first time, and the next firing is two minutes later at
        // +240000 rather than two minutes from now.
        advance(seconds(30));
        EXPECT_EQ(alarms_in(listener->take()), nlohmann::json::parse(R"([{"name": "", "periodInMinutes": 2, "scheduledTime": 1767225720000.0}])"));
        EXPECT_EQ(ask("timer", "alarms.get", {""}), ok({{"name", ""}, {"periodInMinutes", 2.0}, {"scheduledTime", start_ms + 240000}}));
        advance(minutes(2));
        EXPECT_EQ(alarms_in(listener->take()).size(), 1u);
    });
}

TEST_F(Alarms, ReplacingAndClearingAnAlarmKeepsItsOldTimeFromGoingOff)
{
    run([&](shell::App&, Host&) {
        auto listener = started();
        EXPECT_EQ(ask("timer", "alarms.create", {"a", {{"delayInMinutes", 1}}}), "ok:null");
        // Creating "a" again replaces it, so only the 3-minute time stays and getAll lists it
        // once.
        EXPECT_EQ(ask("timer", "alarms.create", {"a", {{"delayInMinutes", 3}}}), "ok:null");
        EXPECT_EQ(ask("timer", "alarms.create", {"b", {{"delayInMinutes", 1}}}), "ok:null");
        EXPECT_EQ(ask("timer", "alarms.create", {"c", {{"delayInMinutes", 1}}}), "ok:null");
        EXPECT_EQ(ask("timer", "alarms.getAll"), ok(nlohmann::json::array({{{"name", "a"}, {"scheduledTime", start_ms + 180000}},
                                                     {{"name", "b"}, {"scheduledTime", start_ms + 60000}}, {{"name", "c"}, {"scheduledTime", start_ms + 60000}}})));
        // clear returns true only when an alarm was removed, so the second call gives false;
        // clearAll behaves the same.
        EXPECT_EQ(ask("timer", "alarms.clear", {"b"}), "ok:true");
        EXPECT_EQ(ask("timer", "alarms.clear", {"b"}), "ok:false");
        advance(minutes(1));
        auto fired = alarms_in(listener->take());
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0]["name"], "c");
        EXPECT_EQ(ask("timer", "alarms.clearAll"), "ok:true");
        EXPECT_EQ(ask("timer", "alarms.clearAll"), "ok:false");
        // "a", due at 3 minutes, was cleared, so five more minutes bring nothing.
        advance(minutes(5));
        EXPECT_TRUE(alarms_in(listener->take()).empty());
    });
}

TEST_F(Alarms, AnAlarmOutlivesTheSuspendedWorkerAndStartsItAgain)
{
    run([&](shell::App&, Host& h) {
        auto listener = started("worker");
        EXPECT_EQ(ask("worker", "alarms.create", {"tick", {{"delayInMinutes", 1}, {"periodInMinutes", 1}}}), "ok:null");
        auto first = latest_page("worker");
        advance(seconds(30));
        listener->take();
        // After 30 s with the alarm pending, the worker has been suspended.
        ASSERT_EQ(h.extension("worker")->worker->state(), WorkerState::suspended);

        advance(seconds(30));
        // The alarm started a new page, and waits for it to listen.
        ASSERT_NE(latest_page("worker").page, first.page);
        EXPECT_EQ(h.extension("worker")->worker->state(), WorkerState::running);
        EventListener again(h, latest_page("worker"));
        h.page_loaded(latest_page("worker").page.value());
        auto fired = alarms_in(again.take());
        ASSERT_EQ(fired.size(), 1u);
        // The delivered alarm keeps its first time, and the next one is one period later at
        // start_ms + 120000.
        EXPECT_EQ(fired[0], (nlohmann::json{{"name", "tick"}, {"periodInMinutes", 1.0}, {"scheduledTime", start_ms + 60000}}));
        // The new page sees the alarm that the old one made.
        EXPECT_EQ(ask(latest_page("worker"), "alarms.get", {"tick"}),
            ok({{"name", "tick"}, {"periodInMinutes", 1.0}, {"scheduledTime", start_ms + 120000}}));
    });
}

TEST_F(Alarms, AnExtensionHasAtMostFiveHundredAlarmsAndAReplacementIsNoNewOne)
{
    run([&](shell::App&, Host&) {
        // Fills the extension up to max_alarms, the limit of 500 named in the error.
        for (size_t i = 0; i < max_alarms; ++i)
            ASSERT_EQ(ask("timer", "alarms.create", {std::to_string(i), {{"delayInMinutes", 1}}}), "ok:null") << i;
        EXPECT_EQ(ask("timer", "alarms.create", {"one more", {{"delayInMinutes", 1}}}), "error:The extension has too many alarms: at most 500 at once.");
        // Replacing an existing name at the limit is allowed, because it adds no new alarm.
        EXPECT_EQ(ask("timer", "alarms.create", {"7", {{"delayInMinutes", 2}}}), "ok:null");
    });
}

} // namespace
