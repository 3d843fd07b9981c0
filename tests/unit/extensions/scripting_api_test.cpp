/*
 * Tests the scripting API, and tabs.executeScript and tabs.insertCSS of manifest version 2,
 * through ApiFixture with a fake tab for the main window. The top frame's code is recorded in the
 * tab's functions list and finished by tab->answer. Frames below are reached through events to
 * content listeners, and they answer with scripting.executed calls that ask_frame makes as that
 * frame. A call's answer stays empty until the frames it went to have answered, or, for a frame
 * that stays silent, until frame_answer_limit has passed on the manual clock. Registered content
 * scripts are fetched by frames through scripting.registered, and those meant to persist are found
 * again in a later run.
 */
#include "api_fixture.h"
#include "app/extensions/scripting_api.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::testing;

namespace {

// Extensions that differ in what they may script: the main window's tab (1) shows
// https://www.example.com/page.
class ScriptingApi : public ApiFixture {
protected:
    ScriptingApi()
    {
        // "scripter" may script example.com pages, "hostless" has the scripting permission but no
        // host, and "unpermitted" has hosts but not the scripting permission; the cases pick the
        // one whose lack they test.
        add("scripter", {{"permissions", {"scripting"}}, {"host_permissions", {"https://*.example.com/*"}}});
        folders.file("scripter/mark.js", "document.title");
        folders.file("scripter/look.css", "p { color: red; }");
        add("hostless", {{"permissions", {"scripting"}}});
        add("unpermitted", {{"host_permissions", {"https://*.example.com/*"}}});
        // "classic" is written out whole because it needs manifest_version 2, where host patterns
        // sit under permissions, and a background script whose file is made just below.
        folders.add("classic", nlohmann::json{{"manifest_version", 2}, {"name", "Classic"}, {"version", "1"}, {"permissions", {"https://*.example.com/*"}},
                                   {"background", {{"scripts", {"bg.js"}}}}}.dump());
        folders.file("classic/bg.js", "");
        folders.file("classic/mark.js", "1");
    }

    // Tab id 1 in the calls is this tab; its address lies in scripter's hosts, and tests change
    // page_url to step outside them.
    std::shared_ptr<FakeExtensionTab> main_tab()
    {
        auto tab = layer.controller->tab(*fixture.window("trov"));
        tab->page_url = "https://www.example.com/page";
        return tab;
    }

    // A call made by the extension's API in a frame of the main window's tab.
    std::string ask_frame(const std::string& extension, int64_t frame, const std::string& name, nlohmann::json args, const std::string& url)
    {
        // The call goes out from the extension's content side, carrying the frame id and that
        // frame's address, as a script in the frame would send it.
        MessageProbe probe;
        probe.send(*host, content(extension), api_call(name, std::move(args), frame, url));
        return probe.answer();
    }

    static nlohmann::json value(const std::string& answer)
    {
        // Turns "ok:[]" into an empty array; an error answer is kept whole as a JSON string, so a
        // size or field check on it fails and prints the text.
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json(answer);
    }
};

TEST_F(ScriptingApi, ArgumentsAreCheckedFirstAndAnsweredWithTheBrowsersTexts)
{
    struct Case {
        const char* extension;
        const char* name;
        nlohmann::json args;
        std::string expected;
    };
    // Prefixes of the signature errors of the two calls; the cases append the fault found at a
    // property or an index.
    const std::string execute = "Error in invocation of scripting.executeScript(scripting.ScriptInjection injection, optional function callback): "
                                "Error at parameter 'injection': ";
    const std::string register_error = "Error in invocation of scripting.registerContentScripts(array scripts, optional function callback): "
                                       "Error at parameter 'scripts': ";
    // A function argument travels as an object under "$function"; the same text as a plain string
    // is refused as a string.
    const nlohmann::json function{{"$function", "() => 1"}};
    const nlohmann::json top{{"tabId", 1}};
    // Faults in the shape of the arguments come back in the long invocation form. Rules between
    // fields, tab 9, frame 5, missing files and missing permissions have short texts of their own.
    // "../hostless/sw.js" points outside scripter's folder and is refused as a file that cannot be
    // loaded.
    const Case cases[] = {
        {"scripter", "scripting.executeScript", {{{"func", function}}}, execute + "Missing required property 'target'."},
        {"scripter", "scripting.executeScript", {{{"target", nlohmann::json::object()}, {"func", function}}},
            execute + "Error at property 'target': Missing required property 'tabId'."},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"func", "() => 1"}}},
            execute + "Error at property 'func': Invalid type: expected function, found string."},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"func", function}, {"files", {"mark.js"}}}},
            "Exactly one of 'func' and 'files' must be specified"},
        {"scripter", "scripting.executeScript", {{{"target", top}}}, "Exactly one of 'func' and 'files' must be specified"},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"files", {"mark.js"}}, {"args", {1}}}}, "'args' may only be used with 'func'."},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"world", "PAGE"}, {"func", function}}},
            execute + "Error at property 'world': Value must be one of ISOLATED, MAIN."},
        {"scripter", "scripting.executeScript", {{{"target", {{"tabId", 1}, {"allFrames", true}, {"frameIds", {0}}}}, {"func", function}}},
            "Cannot specify both 'allFrames' and 'frameIds'."},
        {"scripter", "scripting.executeScript", {{{"target", {{"tabId", 9}}}, {"func", function}}}, "No tab with id: 9."},
        {"scripter", "scripting.executeScript", {{{"target", {{"tabId", 1}, {"frameIds", {5}}}}, {"func", function}}},
            "No frame with id 5 in tab with id 1."},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"files", {"nope.js"}}}}, "Could not load file: 'nope.js'."},
        {"scripter", "scripting.executeScript", {{{"target", top}, {"files", {"../hostless/sw.js"}}}}, "Could not load file: '../hostless/sw.js'."},
        {"hostless", "scripting.executeScript", {{{"target", top}, {"func", function}}},
            "Cannot access contents of the page. Extension manifest must request permission to access the respective host."},
        {"unpermitted", "scripting.executeScript", {{{"target", top}, {"func", function}}},
            "scripting.executeScript requires the \"scripting\" permission"},
        {"scripter", "scripting.insertCSS", {{{"target", top}}}, "Exactly one of 'css' and 'files' must be specified."},
        {"scripter", "scripting.removeCSS", {{{"target", top}, {"css", "p {}"}, {"origin", "PAGE"}}},
            "Error in invocation of scripting.removeCSS(scripting.CSSInjection injection, optional function callback): Error at parameter "
            "'injection': Error at property 'origin': Value must be one of AUTHOR, USER."},
        {"scripter", "scripting.registerContentScripts", {{{{"matches", {"https://*/*"}}, {"js", {"mark.js"}}}}},
            register_error + "Error at index 0: Missing required property 'id'."},
        {"scripter", "scripting.registerContentScripts", {{{{"id", ""}, {"matches", {"https://*/*"}}, {"js", {"mark.js"}}}}},
            "Script's ID must not be empty"},
        {"scripter", "scripting.registerContentScripts", {{{{"id", "_own"}, {"matches", {"https://*/*"}}, {"js", {"mark.js"}}}}},
            "Script's ID '_own' must not start with '_'"},
        {"scripter", "scripting.registerContentScripts", {{{{"id", "a"}, {"js", {"mark.js"}}}}}, "Script with ID 'a' must specify 'matches'"},
        {"scripter", "scripting.registerContentScripts", {{{{"id", "a"}, {"matches", {"https://*/*"}}}}},
            "Script with ID 'a' must specify at least one 'css' or 'js' file."},
        {"scripter", "scripting.registerContentScripts", {{{{"id", "a"}, {"matches", {"nowhere"}}, {"js", {"mark.js"}}}}},
            "Script with ID 'a' has invalid value for matches[0]: "},
        {"scripter", "scripting.registerContentScripts", {{{{"id", "a"}, {"matches", {"https://*/*"}}, {"js", {"gone.js"}}}}},
            "Could not load file: 'gone.js'."},
        {"scripter", "scripting.registerContentScripts",
            {{{{"id", "a"}, {"matches", {"https://*/*"}}, {"js", {"mark.js"}}}, {{"id", "a"}, {"matches", {"https://*/*"}}, {"css", {"look.css"}}}}},
            "Duplicate script ID 'a'"},
        {"scripter", "scripting.updateContentScripts", {{{{"id", "b"}, {"allFrames", true}}}}, "Nonexistent script ID 'b'"},
        {"scripter", "scripting.unregisterContentScripts", {{{"ids", {"b"}}}}, "Nonexistent script ID 'b'"},
        {"classic", "tabs.executeScript", {nullptr, {{"code", "1"}, {"file", "mark.js"}}},
            "Code and file should not be specified at the same time in the second argument."},
        {"classic", "tabs.executeScript", {nullptr, nlohmann::json::object()}, "No source code or file specified."},
        {"classic", "tabs.insertCSS", {1, {{"code", "p {}"}, {"allFrames", true}, {"frameId", 0}}}, "Cannot specify both 'allFrames' and 'frameId'."},
        {"classic", "tabs.executeScript", {1, {{"code", "1"}, {"runAt", "later"}}},
            "Error in invocation of tabs.executeScript(optional integer tabId, extensionTypes.InjectDetails details, optional function callback): "
            "Error at parameter 'details': Error at property 'runAt': Value must be one of document_end, document_idle, document_start."},
        {"scripter", "tabs.executeScript", {1, {{"code", "1"}}}, "tabs.executeScript is not supported"},
    };
    run([&](shell::App&, extensions::Host&) {
        auto tab = main_tab();
        for (const auto& c : cases) {
            // ask returns the answer with its "error:" or "ok:" prefix, which the checks below add
            // to the expected text.
            std::string answer = ask(c.extension, c.name, c.args);
            // A pattern's own fault follows the text that ends in ": ".
            if (c.expected.ends_with(": "))
                EXPECT_TRUE(answer.starts_with("error:" + c.expected)) << c.name << " " << c.args.dump() << "\n" << answer;
            else
                EXPECT_EQ(answer, "error:" + c.expected) << c.name << " " << c.args.dump();
        }
        // Nothing ran on the way to an error, and nothing was registered.
        EXPECT_TRUE(tab->functions.empty());
        // The registration cases above all failed, so the list of registered scripts is still
        // empty.
        EXPECT_EQ(ask("scripter", "scripting.getRegisteredContentScripts"), "ok:[]");
        // A version 2 extension without a host permission for the page reads its address in the refusal.
        tab->page_url = "https://other.test/";
        // With a null tab id the call goes to this tab, whose address now lies outside classic's
        // host patterns.
        EXPECT_EQ(ask("classic", "tabs.executeScript", {nullptr, {{"code", "1"}}}),
            "error:Cannot access contents of url \"https://other.test/\". Extension manifest must request permission to access this host.");
        // Content scripts cannot call it.
        EXPECT_EQ(ask(content("scripter"), "scripting.executeScript", {{{"target", top}, {"func", function}}}),
            "error:scripting.executeScript is not available to content scripts");
    });
}

// The top frame runs the body through the tab, in the extension's world or the page's; a frame
// below gets it as an event and answers it; a frame that never answers is left out in the end.
TEST_F(ScriptingApi, ResultsComeFromEveryFrameTheTopFrameFirst)
{
    run([&](shell::App&, extensions::Host&) {
        auto tab = main_tab();
        const nlohmann::json function{{"$function", "(a, b) => a + b"}};

        MessageProbe one;
        // A call made as the extension's page; the top frame's part goes to the fake tab, and the
        // answer stays empty until the tab answers.
        one.send(*host, page("scripter"), {{"type", "call"}, {"ns", "scripting"}, {"method", "executeScript"},
                                               {"args", {{{"target", {{"tabId", 1}}}, {"func", function}, {"args", {1, 2}}}}}});
        ASSERT_EQ(tab->functions.size(), 1u);
        // The isolated world is named after the extension; the body calls the function text with
        // the given arguments spread, here a + b with 1 and 2.
        EXPECT_EQ(tab->functions[0].world, "trov-extension-scripter");
        EXPECT_NE(tab->functions[0].body.find("((a, b) => a + b\n)(...[1,2])"), std::string::npos) << tab->functions[0].body;
        EXPECT_EQ(one.answer(), "");
        // The tab answers a JSON array whose first value becomes the top frame's result: [3] gives
        // frameId 0 with result 3.
        tab->answer(std::string("[3]"));
        EXPECT_EQ(one.answer(), R"(ok:[{"frameId":0,"result":3}])");

        // In the page's own world.
        MessageProbe main_world;
        main_world.send(*host, page("scripter"), {{"type", "call"}, {"ns", "scripting"}, {"method", "executeScript"},
                                                     {"args", {{{"target", {{"tabId", 1}}}, {"func", function}, {"world", "MAIN"}}}}});
        ASSERT_EQ(tab->functions.size(), 1u);
        // No world name means the page's own world; an error the tab gives back reaches the caller
        // as the error answer.
        EXPECT_EQ(tab->functions[0].world, std::nullopt);
        tab->answer(make_error("Error: thrown"));
        EXPECT_EQ(main_world.answer(), "error:Error: thrown");

        // Two frames below: one of the extension's hosts, one not; they start and listen.
        EXPECT_EQ(ask_frame("scripter", 7, "scripting.registered", nlohmann::json::array(), "https://www.example.com/inner"), "ok:[]");
        EXPECT_EQ(ask_frame("scripter", 8, "scripting.registered", nlohmann::json::array(), "https://elsewhere.test/"), "ok:[]");
        // Listeners on frames 7 and 8 catch what the host sends to each; frame 8 lies outside
        // scripter's hosts.
        EventListener inner(*host, content("scripter"), 7);
        EventListener foreign(*host, content("scripter"), 8);

        MessageProbe every;
        // allFrames reaches frame 7 as an "execute" event with the top frame's body in the
        // ISOLATED world, and passes frame 8 by.
        every.send(*host, page("scripter"), {{"type", "call"}, {"ns", "scripting"}, {"method", "executeScript"},
                                                {"args", {{{"target", {{"tabId", 1}, {"allFrames", true}}}, {"func", function}}}}});
        auto sent = inner.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["type"], "execute");
        EXPECT_EQ(sent[0]["world"], "ISOLATED");
        EXPECT_EQ(sent[0]["body"], tab->functions[0].body);
        EXPECT_EQ(foreign.take(), nlohmann::json::array());
        // Only the frame it went to answers it: the top frame's content cannot.
        ask_frame("scripter", 0, "scripting.executed", {sent[0]["run"], "[\"forged\"]", nullptr}, "https://www.example.com/page");
        // The answers carry the run id from the event; frame 0's answer is dropped because the run
        // went to frame 7 only, so "forged" never appears.
        ask_frame("scripter", 7, "scripting.executed", {sent[0]["run"], "[\"below\"]", nullptr}, "https://www.example.com/inner");
        // Frame 7 has answered but the top frame has not, so the call is still open.
        EXPECT_EQ(every.answer(), "");
        tab->answer(std::string("[\"top\"]"));
        // Results list the top frame first, then the frames below; naming frame 8 outright, as the
        // next check does, gives the host refusal rather than leaving it out.
        EXPECT_EQ(every.answer(), R"(ok:[{"frameId":0,"result":"top"},{"frameId":7,"result":"below"}])");

        // A frame named by the caller that it may not access is refused.
        EXPECT_EQ(ask("scripter", "scripting.executeScript", {{{"target", {{"tabId", 1}, {"frameIds", {8}}}}, {"func", function}}}),
            "error:Cannot access contents of the page. Extension manifest must request permission to access the respective host.");

        // A version 2 extension answers the values; a frame that never answers is left out.
        EXPECT_EQ(ask_frame("classic", 9, "scripting.registered", nlohmann::json::array(), "https://www.example.com/inner"), "ok:[]");
        EventListener classic_inner(*host, content("classic"), 9);
        MessageProbe classic;
        // classic asks with a file and allFrames; frame 9 gets the event but never answers.
        classic.send(*host, page("classic"), {{"type", "call"}, {"ns", "tabs"}, {"method", "executeScript"}, {"args", {nullptr, {{"file", "mark.js"}, {"allFrames", true}}}}});
        ASSERT_EQ(classic_inner.take().size(), 1u);
        tab->answer(std::string("[1]"));
        // The top frame's answer alone does not end the call while frame 9 is still out.
        EXPECT_EQ(classic.answer(), "");
        // Once frame_answer_limit has passed, the call ends without frame 9, and in the version 2
        // form the answer is a bare list of values, [1], with no frame ids.
        fixture.platform().manual_clock().advance(extensions::frame_answer_limit);
        EXPECT_EQ(classic.answer(), "ok:[1]");
    });
}

// Registered scripts reach the frames whose address they match, on the extension's hosts; those
// that are to outlive the session are there at the next start, the others are not.
TEST_F(ScriptingApi, RegisteredScriptsReachMatchingFramesAndThoseThatPersistOutliveTheSession)
{
    run([&](shell::App&, extensions::Host&) {
        main_tab();
        // kept sets no persistAcrossSessions and is found again in the next run; session sets it
        // false and also sets allFrames, so it alone reaches frames below.
        EXPECT_EQ(ask("scripter", "scripting.registerContentScripts",
                      {{{{"id", "kept"}, {"matches", {"https://*/*"}}, {"js", {"mark.js"}}, {"runAt", "document_end"}},
                          {{"id", "session"}, {"matches", {"https://www.example.com/*"}}, {"css", {"look.css"}}, {"allFrames", true},
                              {"persistAcrossSessions", false}}}}),
            "ok:null");
        // The top frame of a page of its hosts gets both; a frame below only the one for all
        // frames; a page outside its hosts nothing, though the pattern matches it.
        auto top = value(ask_frame("scripter", 0, "scripting.registered", nlohmann::json::array(), "https://www.example.com/page"));
        // Both reach the top frame in registration order; a js file arrives as its text plus a
        // sourceURL line naming its webkit-extension address, a css file as its text.
        ASSERT_EQ(top.size(), 2u) << top.dump();
        EXPECT_EQ(top[0]["runAt"], "document_end");
        EXPECT_EQ(top[0]["js"][0], "document.title\n//# sourceURL=webkit-extension://scripter/mark.js");
        EXPECT_EQ(top[1]["css"][0], "p { color: red; }");
        auto below = value(ask_frame("scripter", 4, "scripting.registered", nlohmann::json::array(), "https://www.example.com/inner"));
        ASSERT_EQ(below.size(), 1u);
        EXPECT_EQ(below[0]["css"].size(), 1u);
        EXPECT_EQ(ask_frame("scripter", 0, "scripting.registered", nlohmann::json::array(), "https://other.test/"), "ok:[]");

        EXPECT_EQ(ask("scripter", "scripting.updateContentScripts", {{{{"id", "kept"}, {"excludeMatches", {"https://www.example.com/*"}}}}}), "ok:null");
        EXPECT_EQ(value(ask_frame("scripter", 0, "scripting.registered", nlohmann::json::array(), "https://www.example.com/page")).size(), 1u);
        auto listed = value(ask("scripter", "scripting.getRegisteredContentScripts", {{{"ids", {"kept"}}}}));
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["excludeMatches"], nlohmann::json({"https://www.example.com/*"}));
        // A script registered without a world is listed in the ISOLATED world.
        EXPECT_EQ(listed[0]["world"], "ISOLATED");
    });
    // A second run is a new session: only kept is found, with the update made before.
    run([&](shell::App&, extensions::Host&) {
        auto listed = value(ask("scripter", "scripting.getRegisteredContentScripts"));
        ASSERT_EQ(listed.size(), 1u) << listed.dump();
        EXPECT_EQ(listed[0]["id"], "kept");
        EXPECT_EQ(listed[0]["excludeMatches"], nlohmann::json({"https://www.example.com/*"}));
        // Called without ids, unregisterContentScripts removes all of them, so the third run finds
        // none.
        EXPECT_EQ(ask("scripter", "scripting.unregisterContentScripts"), "ok:null");
    });
    run([&](shell::App&, extensions::Host&) { EXPECT_EQ(ask("scripter", "scripting.getRegisteredContentScripts"), "ok:[]"); });
}

} // namespace
