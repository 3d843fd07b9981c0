#include "api_fixture.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// An extension that hears navigations and one that does not; the main window's tab is 1.
class WebNavigationApi : public ApiFixture {
protected:
    WebNavigationApi()
    {
        add("navigator", {{"permissions", {"webNavigation"}}});
        add("deaf", nlohmann::json::object());
        add("reader", {{"permissions", {"tabs"}}});
    }

    std::shared_ptr<FakeExtensionTab> main_tab() { return layer.controller->tab(*fixture.window("trov")); }

    // A report of the navigator's API in a frame of the main window's tab.
    void frame_reports(int64_t frame, const std::string& kind, bool parent_is_top, const std::string& url)
    {
        MessageProbe probe;
        probe.send(*host, content("navigator"), api_call("webNavigation.frame", {kind, parent_is_top}, frame, url));
    }

    // The navigation events heard since the last call: "name frameId url".
    static std::vector<std::string> steps(EventListener& listener)
    {
        std::vector<std::string> out;
        for (const auto& event : listener.take()) {
            std::string name = event["name"];
            if (!name.starts_with("webNavigation."))
                continue;
            const auto& info = event["args"][0];
            EXPECT_EQ(info["tabId"], 1);
            EXPECT_TRUE(info["timeStamp"].is_number());
            std::string step = name.substr(14) + " " + info["frameId"].dump() + " " + info["url"].get<std::string>();
            if (info.contains("error"))
                step += " " + info["error"].get<std::string>();
            out.push_back(step);
        }
        return out;
    }
};

TEST_F(WebNavigationApi, ArgumentsAreCheckedFirstAndOnlyExtensionsWithThePermissionMayAsk)
{
    struct Case {
        const char* extension;
        const char* name;
        nlohmann::json args;
        std::string expected;
    };
    const Case cases[] = {
        {"navigator", "webNavigation.getFrame", {{{"tabId", 1}}},
            "error:Error in invocation of webNavigation.getFrame(object details, optional function callback): Error at parameter 'details': "
            "Missing required property 'frameId'."},
        {"navigator", "webNavigation.getFrame", {{{"tabId", "1"}, {"frameId", 0}}},
            "error:Error in invocation of webNavigation.getFrame(object details, optional function callback): Error at parameter 'details': "
            "Error at property 'tabId': Invalid type: expected integer, found string."},
        {"navigator", "webNavigation.getAllFrames", nlohmann::json::array(),
            "error:Error in invocation of webNavigation.getAllFrames(object details, optional function callback): No matching signature."},
        {"navigator", "webNavigation.getFrame", {{{"tabId", 9}, {"frameId", 0}}}, "ok:null"},
        {"navigator", "webNavigation.getFrame", {{{"tabId", 1}, {"frameId", 5}}}, "ok:null"},
        {"navigator", "webNavigation.getAllFrames", {{{"tabId", 9}}}, "ok:null"},
        {"deaf", "webNavigation.getAllFrames", {{{"tabId", 1}}}, "error:webNavigation.getAllFrames requires the \"webNavigation\" permission"},
    };
    run([&](shell::App&, extensions::Host&) {
        for (const auto& c : cases)
            EXPECT_EQ(ask(c.extension, c.name, c.args), c.expected) << c.name << " " << c.args.dump();
    });
}

// The main frame's steps come from the platform, the frames' from themselves; each frame's
// events keep the browsers' order, a failed load ends with its error, and only extensions with
// the permission hear any of it.
TEST_F(WebNavigationApi, EachFrameHearsItsStepsInOrder)
{
    run([&](shell::App&, extensions::Host& h) {
        auto tab = main_tab();
        EventListener navigator(h, page("navigator"));
        EventListener deaf(h, page("deaf"));
        navigator.take();
        using Step = shell::TabNavigation::Step;
        const std::string page_url = "https://example.com/a";
        h.tab_navigated(tab, {Step::Started, page_url, ""});
        tab->page_url = page_url;
        h.tab_navigated(tab, {Step::Committed, page_url, ""});
        // The frame below starts and is parsed; the top frame's parsing is told once.
        frame_reports(0, "domContentLoaded", false, page_url);
        frame_reports(42, "committed", true, "https://example.com/inner");
        frame_reports(42, "domContentLoaded", true, "https://example.com/inner");
        h.tab_navigated(tab, {Step::Finished, page_url, ""});
        frame_reports(42, "completed", true, "https://example.com/inner");
        EXPECT_EQ(steps(navigator), (std::vector<std::string>{"onBeforeNavigate 0 https://example.com/a", "onCommitted 0 https://example.com/a",
                                        "onDOMContentLoaded 0 https://example.com/a", "onBeforeNavigate 42 https://example.com/inner",
                                        "onCommitted 42 https://example.com/inner", "onDOMContentLoaded 42 https://example.com/inner",
                                        "onCompleted 0 https://example.com/a", "onCompleted 42 https://example.com/inner"}));
        EXPECT_EQ(ask("navigator", "webNavigation.getFrame", {{{"tabId", 1}, {"frameId", 42}}}),
            R"(ok:{"documentLifecycle":"active","errorOccurred":false,"frameId":42,"frameType":"sub_frame","parentFrameId":0,"processId":-1,"url":"https://example.com/inner"})");

        // The frame's parsing reported after the load finished is not told twice; a history
        // entry and a fragment of the same document are told apart, and the tab's new address is
        // an update of the tab.
        EventListener reader(h, page("reader"));
        reader.take();
        h.tab_navigated(tab, {Step::SameDocument, "https://example.com/b", ""});
        auto updates = reader.take();
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0]["name"], "tabs.onUpdated");
        EXPECT_EQ(updates[0]["args"][1], (nlohmann::json{{"url", "https://example.com/b"}}));
        h.tab_navigated(tab, {Step::SameDocument, "https://example.com/b#part", ""});
        EXPECT_EQ(steps(navigator), (std::vector<std::string>{"onHistoryStateUpdated 0 https://example.com/b",
                                        "onReferenceFragmentUpdated 0 https://example.com/b#part"}));

        // A new document takes the frames below with it; a failed load ends with its error.
        h.tab_navigated(tab, {Step::Started, "https://example.com/c", ""});
        h.tab_navigated(tab, {Step::Committed, "https://example.com/c", ""});
        frame_reports(42, "completed", true, "https://example.com/inner");
        h.tab_navigated(tab, {Step::Started, "https://down.test/", ""});
        h.tab_navigated(tab, {Step::Failed, "https://down.test/", "Could not connect"});
        h.tab_navigated(tab, {Step::Finished, "https://down.test/", ""});
        h.tab_navigated(tab, {Step::Started, "https://example.com/d", ""});
        h.tab_navigated(tab, {Step::Failed, "https://example.com/d", ""});
        EXPECT_EQ(steps(navigator), (std::vector<std::string>{"onBeforeNavigate 0 https://example.com/c", "onCommitted 0 https://example.com/c",
                                        "onBeforeNavigate 0 https://down.test/", "onErrorOccurred 0 https://down.test/ net::ERR_FAILED",
                                        "onBeforeNavigate 0 https://example.com/d", "onErrorOccurred 0 https://example.com/d net::ERR_ABORTED"}));
        EXPECT_EQ(ask("navigator", "webNavigation.getFrame", {{{"tabId", 1}, {"frameId", 42}}}), "ok:null");
        EXPECT_EQ(steps(deaf), std::vector<std::string>{});
    });
}

} // namespace
