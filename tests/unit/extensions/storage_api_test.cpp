#include "api_fixture.h"
#include "app/extensions/storage_api.h"
#include "app/extensions/worker_lifetime.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;
using std::chrono::seconds;

namespace {

class StorageApi : public ApiFixture {
protected:
    StorageApi()
    {
        // The manifest grants storage and declares cs.js as a content script, and the next line
        // writes that file empty under the extension's folder.
        add("keeper", {{"permissions", {"storage"}}, {"content_scripts", {{{"matches", {"https://*.example.com/*"}}, {"js", {"cs.js"}}}}}});
        folders.file("keeper/cs.js", "");
    }
};

TEST_F(StorageApi, BadCallsGetTheBrowsersErrorsAndChangeNothing)
{
    struct Case {
        std::string method;
        nlohmann::json args;
        std::string answer;
    };
    const std::string get = "error:Error in invocation of storage.get(optional string|array|object keys, optional function callback): ";
    const std::string set = "error:Error in invocation of storage.set(object items, optional function callback): ";
    const std::string remove = "error:Error in invocation of storage.remove(string|array keys, optional function callback): ";
    const std::string bytes = "error:Error in invocation of storage.getBytesInUse(optional string|array keys, optional function callback): ";
    const std::string access = "error:Error in invocation of storage.setAccessLevel(object accessOptions, optional function callback): ";
    // Each case pairs a method and its arguments with the exact error text expected, and the first
    // element of args is the area name.
    const Case cases[] = {
        {"storage.get", {"session", 42}, get + "Error at parameter 'keys': Value did not match any choice."},
        {"storage.get", {"local", "a", "b"}, get + "No matching signature."},
        {"storage.set", {"session"}, set + "No matching signature."},
        {"storage.set", {"session", "text"}, set + "Error at parameter 'items': Invalid type: expected object, found string."},
        {"storage.remove", {"session"}, remove + "No matching signature."},
        {"storage.remove", {"local", {1}}, remove + "Error at parameter 'keys': Value did not match any choice."},
        {"storage.getBytesInUse", {"session", {{"a", 1}}}, bytes + "Error at parameter 'keys': Value did not match any choice."},
        {"storage.clear", {"session", "all"}, "error:Error in invocation of storage.clear(optional function callback): No matching signature."},
        {"storage.setAccessLevel", {"session"}, access + "No matching signature."},
        {"storage.setAccessLevel", {"session", {{"accessLevel", "EVERYONE"}}},
            access + "Error at parameter 'accessOptions': Error at property 'accessLevel': Value must be one of TRUSTED_AND_UNTRUSTED_CONTEXTS, "
                     "TRUSTED_CONTEXTS."},
        {"storage.setAccessLevel", {"session", nlohmann::json::object()}, access + "Error at parameter 'accessOptions': Missing required property 'accessLevel'."},
        {"storage.setAccessLevel", {"local", {{"accessLevel", "TRUSTED_CONTEXTS"}}}, "error:This StorageArea is not available for setting access level"},
        {"storage.get", {"attic", nullptr}, "error:Unknown storage area"},
    };
    run([&](shell::App&, Host&) {
        // Streaming method and args.dump() into the failure message shows which row failed, since
        // every row goes through the same EXPECT_EQ.
        for (const auto& [method, args, answer] : cases)
            EXPECT_EQ(ask("keeper", method, args), answer) << method << " " << args.dump();
        // After all the rejected calls, both areas are still empty, so none of the failed set
        // calls stored anything.
        EXPECT_EQ(ask("keeper", "storage.get", {"session", nullptr}), "ok:{}");
        EXPECT_EQ(ask("keeper", "storage.get", {"local", nullptr}), "ok:{}");
        // A content script is refused setAccessLevel even with a valid accessLevel.
        EXPECT_EQ(ask(content("keeper"), "storage.setAccessLevel", {"session", {{"accessLevel", "TRUSTED_AND_UNTRUSTED_CONTEXTS"}}}),
            "error:storage.setAccessLevel is not available to content scripts");
    });
}

TEST_F(StorageApi, TheSessionAreaIsApartFromTheLocalOneCountsItsBytesAndHasItsQuota)
{
    run([&](shell::App&, Host&) {
        EXPECT_EQ(ask("keeper", "storage.set", {"session", {{"token", "abc"}, {"n", 12}}}), "ok:null");
        EXPECT_EQ(ask("keeper", "storage.get", {"local", nullptr}), "ok:{}");
        EXPECT_EQ(ask("keeper", "storage.get", {"session", {"token"}}), R"(ok:{"token":"abc"})");
        // With a keys object, each key missing from the area comes back with the value given in
        // the object, here 1.
        EXPECT_EQ(ask("keeper", "storage.get", {"session", {{"missing", 1}}}), R"(ok:{"missing":1})");
        // {"n":12,"token":"abc"} is 22 bytes; a key and its value: "token" and "abc", 5 + 5.
        EXPECT_EQ(ask("keeper", "storage.getBytesInUse", {"session"}), "ok:22");
        EXPECT_EQ(ask("keeper", "storage.getBytesInUse", {"session", nullptr}), "ok:22");
        // Only "token" and "abc" count, 5 + 5 = 10.
        EXPECT_EQ(ask("keeper", "storage.getBytesInUse", {"session", "token"}), "ok:10");
        // "token" adds 10, and "n" with 12 adds 1 + 2 = 3, giving 13. "none" is absent and adds
        // nothing.
        EXPECT_EQ(ask("keeper", "storage.getBytesInUse", {"session", {"token", "n", "none"}}), "ok:13");
        // The local area is empty, and 2 is the length of "{}" under the whole-area count above.
        EXPECT_EQ(ask("keeper", "storage.getBytesInUse", {"local"}), "ok:2");

        // Over the quota, nothing of the call is stored.
        EXPECT_EQ(ask("keeper", "storage.set", {"session", {{"big", std::string(session_quota_bytes, 'x')}, {"small", 1}}}),
            "error:Session storage quota bytes exceeded. Values were not stored.");
        // Neither key was kept, not even "small", which would fit alone.
        EXPECT_EQ(ask("keeper", "storage.get", {"session", {"big", "small"}}), "ok:{}");
        EXPECT_EQ(ask("keeper", "storage.remove", {"session", "token"}), "ok:null");
        EXPECT_EQ(ask("keeper", "storage.clear", {"session"}), "ok:null");
        // A get with only the area name returns the whole area, so the remove and clear calls left
        // it empty.
        EXPECT_EQ(ask("keeper", "storage.get", {"session"}), "ok:{}");
    });
}

TEST_F(StorageApi, ContentScriptsReachTheSessionAreaOnlyOnceThePagesAllowIt)
{
    run([&](shell::App&, Host& h) {
        // The listener records events delivered to the keeper content script, and take() returns
        // what it has heard.
        EventListener page(h, content("keeper"));
        EXPECT_EQ(ask("keeper", "storage.set", {"session", {{"secret", 1}}}), "ok:null");
        // The content script neither reads it nor hears of its changes.
        EXPECT_TRUE(page.take().empty());
        // Under the default access level, reads, byte counts and clear from a content script are
        // all refused with the same error.
        for (const char* method : {"storage.get", "storage.getBytesInUse", "storage.clear"})
            EXPECT_EQ(ask(content("keeper"), method, {"session"}), "error:Access to storage is not allowed from this context.") << method;
        EXPECT_EQ(ask(content("keeper"), "storage.set", {"session", {{"secret", 2}}}), "error:Access to storage is not allowed from this context.");
        // The local area stays open to the content script whatever the session area's level is.
        EXPECT_EQ(ask(content("keeper"), "storage.get", {"local"}), "ok:{}");

        EXPECT_EQ(ask("keeper", "storage.setAccessLevel", {"session", {{"accessLevel", "TRUSTED_AND_UNTRUSTED_CONTEXTS"}}}), "ok:null");
        EXPECT_EQ(ask(content("keeper"), "storage.get", {"session"}), R"(ok:{"secret":1})");
        EXPECT_EQ(ask(content("keeper"), "storage.set", {"session", {{"secret", 2}}}), "ok:null");
        // Only the content script's own set at the allowed level produces an event. The change
        // object maps each key to its oldValue and newValue, and the area name follows it.
        auto changed = page.take();
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0]["args"], nlohmann::json::parse(R"([{"secret": {"oldValue": 1, "newValue": 2}}, "session"])"));

        // And back.
        EXPECT_EQ(ask("keeper", "storage.setAccessLevel", {"session", {{"accessLevel", "TRUSTED_CONTEXTS"}}}), "ok:null");
        // Setting TRUSTED_CONTEXTS again shuts the content script out once more.
        EXPECT_EQ(ask(content("keeper"), "storage.get", {"session"}), "error:Access to storage is not allowed from this context.");
    });
}

TEST_F(StorageApi, TheSessionAreaOutlivesTheSuspendedWorkerAndGoesWithAReload)
{
    run([&](shell::App&, Host& h) {
        EXPECT_EQ(ask("keeper", "storage.set", {"session", {{"count", 3}}}), "ok:null");
        auto first = layer.controller->pages_of("keeper").back()->id();
        // Sixty seconds on the manual clock leave the worker suspended, as the assertion checks.
        fixture.platform().manual_clock().advance(seconds(60));
        ASSERT_EQ(h.extension("keeper")->worker->state(), WorkerState::suspended);
        // Its next page finds what the one before kept.
        h.wake_worker("keeper");
        shell::ExtensionSender again{"keeper", layer.controller->pages_of("keeper").back()->id(), nullptr};
        // The woken worker runs in a new page, so the read below really crosses from one page to
        // the next.
        ASSERT_NE(again.page, first);
        EXPECT_EQ(ask(again, "storage.get", {"session", "count"}), R"(ok:{"count":3})");

        EXPECT_EQ(ask(again, "runtime.reload"), "ok:null");
        // settle lets the reload complete before the newest page is looked up.
        fixture.settle();
        shell::ExtensionSender reloaded{"keeper", layer.controller->pages_of("keeper").back()->id(), nullptr};
        // After a reload the session area is empty, although it survived suspension.
        EXPECT_EQ(ask(reloaded, "storage.get", {"session", nullptr}), "ok:{}");
    });
}

} // namespace
