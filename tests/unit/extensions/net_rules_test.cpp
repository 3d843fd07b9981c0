/*
 * Tests how declarativeNetRequest rules become rule lists for the engine's content filters, and
 * how the extension namespace manages those rules. A small interpreter, outcome, plays the
 * engine's part: it runs a JSON rule list against one Load and reports whether the load is
 * blocked, upgraded or goes through. The pure tests feed parse_net_rule into engine_filter and
 * url_filter_regexes, then check the results or the left-out reasons. The NetRules fixture
 * installs extensions with rulesets, calls the API through ask, and reads the filter list the
 * controller holds for the extension.
 */
#include "api_fixture.h"
#include "app/extensions/names.h"
#include "app/extensions/net_rule_filters.h"

#include <gtest/gtest.h>

#include <regex>

using namespace trov;
using namespace trov::testing;
using namespace trov::extensions;

namespace {

// ---- the engine, as far as these tests need it ----

// One load as the engine's content filters see it.
struct Load {
    // Case tables fill these fields in declaration order with brace lists, so their order matters:
    // {url} alone is a third-party image GET in the top frame of page.example.
    std::string url;
    std::string type = "image";
    std::string context = "top-frame";
    // The host of the page's top document.
    std::string top_host = "page.example";
    // Picks which of "third-party" or "first-party" a trigger's load-type must list.
    bool third_party = true;
    // Compared whole with a trigger's request-method, in lower case like the rules'
    // requestMethods.
    std::string method = "get";
};

enum class Outcome { Loads, Blocked, Upgraded };

// True when value equals any element of a JSON array; it is also used on the vector of action
// types.
bool listed(const nlohmann::json& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool domain_matches(const nlohmann::json& domains, const std::string& host)
{
    for (const auto& entry : domains) {
        std::string domain = entry.get<std::string>();
        bool subdomains = domain.starts_with("*");
        if (subdomains)
            domain.erase(0, 1);
        if (host == domain || (subdomains && host.ends_with("." + domain)))
            return true;
    }
    return false;
}

bool search(const std::string& pattern, const std::string& text, bool case_sensitive)
{
    // The search is unanchored, so any anchoring must come from the pattern itself. It ignores
    // case unless asked not to, and it compiles the expression again on each call.
    auto flags = std::regex::ECMAScript | (case_sensitive ? std::regex::flag_type{} : std::regex::icase);
    return std::regex_search(text, std::regex(pattern, flags));
}

// What the engine does with a load: every rule whose trigger matches adds its action, and
// "ignore-previous-rules" drops what the rules before it added.
Outcome outcome(const nlohmann::json& rules, const Load& load)
{
    // Action types of the matching rules, in rule order. Each check below skips the rule at the
    // first condition that fails, and a condition the trigger lacks never rules a load out.
    std::vector<std::string> actions;
    // if-top-url patterns are matched against a URL built from the top host, always https with a
    // bare "/" path.
    const std::string top_url = "https://" + load.top_host + "/";
    for (const auto& rule : rules) {
        const auto& trigger = rule["trigger"];
        // Every rule is expected to carry url-filter. It is matched without regard to case unless
        // url-filter-is-case-sensitive is true.
        if (!search(trigger["url-filter"], load.url, trigger.value("url-filter-is-case-sensitive", false)))
            continue;
        if (trigger.contains("resource-type") && !listed(trigger["resource-type"], load.type))
            continue;
        if (trigger.contains("load-context") && !listed(trigger["load-context"], load.context))
            continue;
        if (trigger.contains("load-type") && !listed(trigger["load-type"], load.third_party ? "third-party" : "first-party"))
            continue;
        if (trigger.contains("if-domain") && !domain_matches(trigger["if-domain"], load.top_host))
            continue;
        if (trigger.contains("unless-domain") && domain_matches(trigger["unless-domain"], load.top_host))
            continue;
        if (trigger.contains("request-method") && trigger["request-method"] != load.method)
            continue;
        // if-top-url passes when any one of its patterns matches, and one case flag applies to all
        // of them.
        if (trigger.contains("if-top-url")) {
            bool any = false;
            for (const auto& pattern : trigger["if-top-url"])
                any = any || search(pattern, top_url, trigger.value("top-url-filter-is-case-sensitive", false));
            if (!any)
                continue;
        }
        // Other action types are only collected. Just block and make-https change the result, so
        // ignore-previous-rules is the only way a later rule can undo an earlier block.
        std::string type = rule["action"]["type"];
        if (type == "ignore-previous-rules")
            actions.clear();
        else
            actions.push_back(type);
    }
    // Block outranks make-https. make-https upgrades only http addresses, so an https load it
    // matched still comes out Loads.
    if (listed(actions, "block"))
        return Outcome::Blocked;
    if (listed(actions, "make-https") && load.url.starts_with("http:"))
        return Outcome::Upgraded;
    return Outcome::Loads;
}

// Dynamic is the default source; tabIds is accepted only for Session. A parse failure is recorded
// as a non-fatal test failure with the text and the message, and a default NetRule is returned so
// the case loop keeps going.
NetRule rule(const std::string& text, NetRuleSource source = NetRuleSource::Dynamic)
{
    auto parsed = parse_net_rule(nlohmann::json::parse(text), source);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? *parsed : NetRule{};
}

nlohmann::json filter_of(const std::vector<NetRule>& rules)
{
    std::vector<NamedRule> named;
    // Each NamedRule points into rules, so the vector must stay unchanged while named is in use.
    // Every rule is labelled as a dynamic one.
    for (const auto& each : rules)
        named.push_back({&each, "the dynamic rules"});
    EngineFilter filter = engine_filter(named);
    // The streamed message is built only when the check fails, so front() is never reached on an
    // empty list.
    EXPECT_TRUE(filter.left_out.empty()) << filter.left_out.front();
    return filter.rules;
}

// ---- address filters ----

TEST(NetRuleFilters, UrlFiltersBecomeTheEnginesExpressions)
{
    struct Case {
        const char* filter;
        std::vector<std::string> regexes;
    };
    // "||" becomes a scheme and optional-subdomain prefix, "^" the separator class, "|" at either
    // end an anchor, and "*" ".*". Regex metacharacters, "$" among them, are escaped. A "^" that
    // is last, or is followed only by "*", can also stand for the end of the address, so it yields
    // a second expression ending in "$".
    const Case cases[] = {
        {"ads", {"ads"}},
        {"||ads.example^", {"^[^:]+://+([^:/]+\\.)?ads\\.example[^a-zA-Z0-9_.%-]", "^[^:]+://+([^:/]+\\.)?ads\\.example$"}},
        {"|https://a.b/*.js|", {"^https://a\\.b/.*\\.js$"}},
        {"a^b", {"a[^a-zA-Z0-9_.%-]b"}},
        {"x^*", {"x[^a-zA-Z0-9_.%-].*", "x$"}},
        {"q=(1+2)$", {"q=\\(1\\+2\\)\\$"}},
    };
    for (const auto& [filter, regexes] : cases) {
        auto made = url_filter_regexes(filter);
        ASSERT_TRUE(made.ok()) << filter;
        EXPECT_EQ(*made, regexes) << filter;
    }
    // A filter with non-ASCII bytes is refused.
    EXPECT_FALSE(url_filter_regexes("caf\xc3\xa9").ok());
}

TEST(NetRuleFilters, UrlFiltersMatchTheAddressesBrowsersMatch)
{
    struct Case {
        const char* filter;
        const char* url;
        bool matches;
    };
    // notads.example fails because "||" allows only whole labels ending in a dot before the
    // domain. ads.example.org fails because the "." after the domain is no separator. The "|"
    // start anchor keeps an https address embedded later in the URL from matching, and "BANNER"
    // matches because the search ignores case.
    const Case cases[] = {
        {"||ads.example^", "https://ads.example/banner.png", true},
        {"||ads.example^", "http://cdn.ads.example:8080/x", true},
        {"||ads.example^", "https://notads.example/", false},
        {"||ads.example^", "https://ads.example.org/", false},
        {"|https://a.b/c^", "https://a.b/c", true},
        {"|https://a.b/c^", "https://a.b/c?x", true},
        {"|https://a.b/c^", "https://a.b/cd", false},
        {"|https://a.b/c^", "http://x/https://a.b/c", false},
        {"/track*.gif|", "https://a.example/track/1.gif", true},
        {"/track*.gif|", "https://a.example/track/1.gif?x", false},
        {"banner", "https://a.example/BANNER.png", true},
    };
    for (const auto& [filter, url, matches] : cases) {
        auto regexes = url_filter_regexes(filter);
        ASSERT_TRUE(regexes.ok());
        // As in outcome, a match by any one of a filter's expressions counts, and case is ignored.
        bool any = false;
        for (const auto& regex : *regexes)
            any = any || search(regex, url, false);
        EXPECT_EQ(any, matches) << filter << " on " << url;
    }
}

TEST(NetRuleFilters, RegexFiltersStayWithinTheEnginesSubset)
{
    // Lazy quantifiers, "|" and "{" inside a class, a trailing "$", and a repeated capturing group
    // all belong to the supported subset.
    for (const char* supported : {"^https?://(www\\.)?a\\.com/", "a.*?b", "[^a-z|{]x$", "\\/ad(s)+\\."})
        EXPECT_TRUE(check_engine_regex(supported).ok()) << supported;
    struct Case {
        const char* regex;
        const char* reason;
    };
    // Each refused expression must come back with a message containing its reason word. For
    // example, a "$" in the middle gives the end-anchor reason and a non-capturing group gives the
    // groups reason.
    const Case refused[] = {
        {"ads|banners", "alternatives"},
        {"a{2}", "counted repetitions"},
        {"/ad\\d+", "\\d"},
        {"a$b", "end anchor"},
        {"x^y", "start anchor"},
        {"(?:ad)s", "groups"},
        {"caf\xc3\xa9", "ASCII"},
    };
    for (const auto& [regex, reason] : refused) {
        Status checked = check_engine_regex(regex);
        ASSERT_FALSE(checked.ok()) << regex;
        EXPECT_NE(checked.error().message.find(reason), std::string::npos) << checked.error().message;
    }
}

// ---- rules in the engine ----

TEST(NetRuleFilters, TheEngineDecidesAsTheRulesSay)
{
    struct Case {
        const char* what;
        std::vector<const char*> rules;
        Load load;
        Outcome expected;
    };
    // Matches every address; the cases pair it with a narrower rule to show how priority and
    // action type settle a conflict.
    const char* block_all = R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "*"}})";
    // After the url, the Load fields set type, frame, top host, party and method, in that order.
    // Because outcome honours only block and make-https, a Loads case that includes block_all
    // passes only if the filter clears that block with ignore-previous-rules.
    const Case cases[] = {
        {"a blocked image", {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "||ads.example^", "resourceTypes": ["image"]}})"},
            {"https://ads.example/a.png"}, Outcome::Blocked},
        {"a script is no image", {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "||ads.example^", "resourceTypes": ["image"]}})"},
            {"https://ads.example/a.js", "script"}, Outcome::Loads},
        {"an allow of higher priority wins",
            {block_all, R"({"id": 2, "priority": 2, "action": {"type": "allow"}, "condition": {"urlFilter": "||good.example^"}})"},
            {"https://good.example/a.png"}, Outcome::Loads},
        {"and only for its addresses",
            {block_all, R"({"id": 2, "priority": 2, "action": {"type": "allow"}, "condition": {"urlFilter": "||good.example^"}})"},
            {"https://bad.example/a.png"}, Outcome::Blocked},
        {"an allow wins at equal priority, whatever the order",
            {R"({"id": 2, "action": {"type": "allow"}, "condition": {"urlFilter": "a.png"}})", block_all}, {"https://x.example/a.png"},
            Outcome::Loads},
        {"a block of higher priority wins over an allow",
            {R"({"id": 1, "action": {"type": "allow"}, "condition": {"urlFilter": "*"}})",
                R"({"id": 2, "priority": 3, "action": {"type": "block"}, "condition": {"urlFilter": "a.png"}})"},
            {"https://x.example/a.png"}, Outcome::Blocked},
        {"an upgrade of higher priority wins over a block",
            {block_all, R"({"id": 2, "priority": 2, "action": {"type": "upgradeScheme"}, "condition": {"urlFilter": "||site.example"}})"},
            {"http://site.example/a.png"}, Outcome::Upgraded},
        {"but leaves https addresses to the block",
            {block_all, R"({"id": 2, "priority": 2, "action": {"type": "upgradeScheme"}, "condition": {"urlFilter": "||site.example"}})"},
            {"https://site.example/a.png"}, Outcome::Blocked},
        {"a block wins over an upgrade at equal priority",
            {R"({"id": 2, "action": {"type": "upgradeScheme"}, "condition": {"urlFilter": "site.example"}})", block_all},
            {"http://site.example/a.png"}, Outcome::Blocked},
        {"main_frame is the top document",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "x", "resourceTypes": ["main_frame"]}})"},
            {"https://x.example/", "document", "top-frame"}, Outcome::Blocked},
        {"and no frame below it",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "x", "resourceTypes": ["main_frame"]}})"},
            {"https://x.example/", "document", "child-frame"}, Outcome::Loads},
        {"no resource types leaves the top document alone", {block_all}, {"https://x.example/", "document", "top-frame"}, Outcome::Loads},
        {"but blocks a frame's document", {block_all}, {"https://x.example/", "document", "child-frame"}, Outcome::Blocked},
        {"excluded resource types take the top document in",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"excludedResourceTypes": ["image"]}})"},
            {"https://x.example/", "document", "top-frame"}, Outcome::Blocked},
        {"initiator domains and their subdomains",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"initiatorDomains": ["shop.example"]}})"},
            {"https://cdn.example/a.png", "image", "top-frame", "www.shop.example"}, Outcome::Blocked},
        {"and no other",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"initiatorDomains": ["shop.example"]}})"},
            {"https://cdn.example/a.png", "image", "top-frame", "other.example"}, Outcome::Loads},
        {"excluded initiator domains",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"excludedInitiatorDomains": ["shop.example"]}})"},
            {"https://cdn.example/a.png", "image", "top-frame", "shop.example"}, Outcome::Loads},
        {"request domains",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"requestDomains": ["cdn.example"]}})"},
            {"https://img.cdn.example:444/a.png"}, Outcome::Blocked},
        {"first-party loads pass a third-party rule",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"domainType": "thirdParty"}})"},
            {"https://x.example/a.png", "image", "top-frame", "x.example", false}, Outcome::Loads},
        {"request methods",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "api", "requestMethods": ["post", "put"]}})"},
            {"https://x.example/api", "fetch", "top-frame", "page.example", true, "put"}, Outcome::Blocked},
        {"and not others",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "api", "requestMethods": ["post", "put"]}})"},
            {"https://x.example/api", "fetch", "top-frame", "page.example", true, "get"}, Outcome::Loads},
        {"a case-sensitive filter",
            {R"({"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "/Ads/", "isUrlFilterCaseSensitive": true}})"},
            {"https://x.example/ads/a.png"}, Outcome::Loads},
        {"allowing every request of a top document",
            {block_all,
                R"({"id": 2, "priority": 2, "action": {"type": "allowAllRequests"}, "condition": {"urlFilter": "||trusted.example^", "resourceTypes": ["main_frame"]}})"},
            {"https://cdn.example/a.png", "image", "top-frame", "trusted.example"}, Outcome::Loads},
        {"and of no other",
            {block_all,
                R"({"id": 2, "priority": 2, "action": {"type": "allowAllRequests"}, "condition": {"urlFilter": "||trusted.example^", "resourceTypes": ["main_frame"]}})"},
            {"https://cdn.example/a.png", "image", "top-frame", "other.example"}, Outcome::Blocked},
    };
    for (const auto& each : cases) {
        std::vector<NetRule> rules;
        for (const char* text : each.rules)
            rules.push_back(rule(text));
        // Each case builds its own filter from its own rules, so no case can affect another.
        EXPECT_EQ(outcome(filter_of(rules), each.load), each.expected) << each.what;
    }
}

TEST(NetRuleFilters, RulesTheEngineCannotCarryAreLeftOutWithTheReason)
{
    struct Case {
        const char* rule;
        const char* reason;
    };
    // Every refused rule has id 3 and is parsed as a session rule, so tabIds passes parsing and is
    // refused only by engine_filter. Each reason word must appear in the left-out message.
    const Case cases[] = {
        {R"({"id": 3, "action": {"type": "redirect", "redirect": {"url": "https://a.example/"}}, "condition": {"urlFilter": "x"}})", "cannot redirect"},
        {R"({"id": 3, "action": {"type": "modifyHeaders", "requestHeaders": [{"header": "a", "operation": "remove"}]}, "condition": {}})",
            "cannot change headers"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"tabIds": [4]}})", "tabs"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"excludedRequestDomains": ["a.example"]}})", "excludedRequestDomains"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"regexFilter": "ads|banners"}})", "alternatives"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"initiatorDomains": ["a.example"], "excludedInitiatorDomains": ["b.a.example"]}})",
            "both"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"requestMethods": ["other"]}})", "other"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"urlFilter": "x", "requestDomains": ["a.example"]}})", "requestDomains"},
        {R"({"id": 3, "action": {"type": "allowAllRequests"}, "condition": {"resourceTypes": ["sub_frame"]}})", "top frame"},
        {R"({"id": 3, "action": {"type": "block"}, "condition": {"resourceTypes": ["csp_report"]}})", "resource types"},
    };
    for (const auto& [text, reason] : cases) {
        NetRule left_out = rule(text, NetRuleSource::Session);
        // A plain rule sits beside the refused one, to show that leaving one rule out keeps the
        // rest of the list working.
        NetRule kept = rule(R"({"id": 9, "action": {"type": "block"}, "condition": {"urlFilter": "kept"}})");
        EngineFilter filter = engine_filter({{&left_out, "the session rules"}, {&kept, "the session rules"}});
        // Exactly one message, naming the rule by its id and by the label given in its NamedRule.
        ASSERT_EQ(filter.left_out.size(), 1u) << text;
        EXPECT_TRUE(filter.left_out[0].starts_with("rule 3 of the session rules is left out: ")) << filter.left_out[0];
        EXPECT_NE(filter.left_out[0].find(reason), std::string::npos) << filter.left_out[0];
        EXPECT_EQ(outcome(filter.rules, {"https://x.example/kept"}), Outcome::Blocked) << text;
    }
    // Types the engine does not tell apart go, and the rule stays for the others.
    NetRule partly = rule(R"({"id": 5, "action": {"type": "block"}, "condition": {"resourceTypes": ["image", "webtransport"]}})");
    EngineFilter filter = engine_filter({{&partly, "the ruleset \"main\""}});
    ASSERT_EQ(filter.left_out.size(), 1u);
    // This rule is not left out. Only the type the engine cannot tell apart is dropped, and the
    // message lists that type after the colon.
    EXPECT_EQ(filter.left_out[0], "rule 5 of the ruleset \"main\" leaves out the resource types the engine does not tell apart: webtransport");
    EXPECT_EQ(outcome(filter.rules, {"https://x.example/a.png"}), Outcome::Blocked);
}

// ---- the namespace ----

class NetRules : public ApiFixture {
protected:
    NetRules()
    {
        // "blocker" declares three rulesets. Only ads is enabled, extra is valid but off, and
        // broken points at a file that is never written.
        add("blocker", {{"permissions", {"declarativeNetRequest"}},
                           {"declarative_net_request",
                               {{"rule_resources", {{{"id", "ads"}, {"enabled", true}, {"path", "ads.json"}},
                                                       {{"id", "extra"}, {"enabled", false}, {"path", "extra.json"}},
                                                       {{"id", "broken"}, {"enabled", false}, {"path", "missing.json"}}}}}}});
        // ads.json mixes one working block rule with a redirect the engine cannot carry, a rule
        // with an empty resourceTypes list, and an entry at index 3 whose id is a string.
        folders.file("blocker/ads.json", R"([{"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "||ads.example^"}},
            {"id": 2, "action": {"type": "redirect", "redirect": {"url": "https://a.example/"}}, "condition": {"urlFilter": "r"}},
            {"id": 3, "action": {"type": "block"}, "condition": {"resourceTypes": []}},
            {"id": "4"}])");
        folders.file("blocker/extra.json", R"([{"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "||extra.example^"}}])");
        // "plain" lacks the declarativeNetRequest permission, which the permission-error check
        // needs.
        add("plain", {{"permissions", {"storage"}}});
    }

    // What the engine does with an image of this address on a page, by the extension's filter.
    Outcome image(const std::string& url) const
    {
        // The list is keyed by "trov-rules-" plus the extension's storage name. Without such a
        // list no rule applies and every image loads. The Load is the default third-party image on
        // page.example.
        auto& lists = layer.controller->filters.lists;
        auto it = lists.find("trov-rules-" + storage_name("blocker"));
        return it == lists.end() ? Outcome::Loads : outcome(it->second, {url});
    }
};

TEST_F(NetRules, EnabledRulesetsAreInForceAtLoadAndWhatTheEngineCannotCarryIsReported)
{
    ::testing::internal::CaptureStderr();
    run([&](shell::App&, Host&) {
        // ads is enabled in the manifest, so its rule is in force once the run starts; extra is
        // not.
        EXPECT_EQ(image("https://ads.example/a.png"), Outcome::Blocked);
        EXPECT_EQ(image("https://extra.example/a.png"), Outcome::Loads);
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getEnabledRulesets"), R"(ok:["ads"])");
    });
    std::string report = ::testing::internal::GetCapturedStderr();
    // The entry with the string id has no usable id, so it is named by its index, 3, the fourth
    // entry. The empty resourceTypes rule parses far enough to be named by its id.
    EXPECT_NE(report.find("[Trov] The extension blocker: the ruleset \"ads\" leaves out a rule: Rule at index 3: Error at property 'id': "
                          "Invalid type: expected integer, found string.\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("[Trov] The extension blocker: the ruleset \"ads\" leaves out a rule: Rule with id 3 cannot have an empty list as "
                          "the value for \"resourceTypes\" key.\n"),
        std::string::npos)
        << report;
    // The redirect rule is valid but cannot be carried by the engine, so it gets engine_filter's
    // left-out wording.
    EXPECT_NE(report.find("[Trov] The extension blocker: rule 2 of the ruleset \"ads\" is left out: the engine's content filters cannot redirect\n"),
        std::string::npos)
        << report;
    // A ruleset that is not enabled is not even read.
    EXPECT_EQ(report.find("broken"), std::string::npos) << report;
}

TEST_F(NetRules, TheMainWindowsWebPageWaitsForTheRulesToBeInForce)
{
    fixture.trov_json = trov_json_with({{"url", "https://example.com/app"}, {"url_type", "web"}});
    // With hold_filters set, the filter lists stay pending until finish() is called, as the two
    // checks of current_url show.
    layer.hold_filters = true;
    ::testing::internal::CaptureStderr();
    fixture.run([&](shell::App&) {
        fixture.settle();
        auto main = fixture.window("trov");
        // Before the filters are finished, the main window has not navigated at all.
        EXPECT_EQ(main->current_url, "");
        layer.controller->filters.finish();
        fixture.settle();
        EXPECT_EQ(main->current_url, "https://example.com/app");
    });
    ::testing::internal::GetCapturedStderr();
}

TEST_F(NetRules, EnablingRulesetsAnswersOnceTheEngineHasThemAndIsKeptForTheVersion)
{
    run([&](shell::App&, Host&) {
        // With hold set, the update cannot complete, so ask returns an empty string because no
        // answer has come yet.
        layer.controller->filters.hold = true;
        std::string answer = ask("blocker", "declarativeNetRequest.updateEnabledRulesets", {{{"enableRulesetIds", {"extra"}}, {"disableRulesetIds", {"ads"}}}});
        EXPECT_EQ(answer, "");
        // Finishing the held work puts the update in force: extra now blocks and ads no longer
        // does.
        layer.controller->filters.finish();
        EXPECT_EQ(image("https://extra.example/a.png"), Outcome::Blocked);
        EXPECT_EQ(image("https://ads.example/a.png"), Outcome::Loads);
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateEnabledRulesets", {{{"enableRulesetIds", {"nope"}}}}), "error:Invalid ruleset id: nope.");
    });
    // The second run sees the enabled set kept from the first.
    run([&](shell::App&, Host&) {
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getEnabledRulesets"), R"(ok:["extra"])");
        EXPECT_EQ(image("https://extra.example/a.png"), Outcome::Blocked);
    });
    // A new version starts from its manifest again.
    add("blocker", {{"version", "2"}, {"permissions", {"declarativeNetRequest"}},
                       {"declarative_net_request", {{"rule_resources", {{{"id", "ads"}, {"enabled", true}, {"path", "ads.json"}}}}}}});
    ::testing::internal::CaptureStderr();
    // A changed version resets the enabled set to the manifest's. stderr is captured so the
    // reports about ads.json stay out of the output.
    run([&](shell::App&, Host&) { EXPECT_EQ(ask("blocker", "declarativeNetRequest.getEnabledRulesets"), R"(ok:["ads"])"); });
    ::testing::internal::GetCapturedStderr();
}

TEST_F(NetRules, DynamicRulesLastAcrossRunsAndSessionRulesDoNot)
{
    ::testing::internal::CaptureStderr();
    // Dynamic and session rules are separate sets, so both can use id 7.
    run([&](shell::App&, Host&) {
        const nlohmann::json dynamic{{"id", 7}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "||dyn.example^"}}}};
        const nlohmann::json session{{"id", 7}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "||ses.example^"}}}};
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", {{{"addRules", {dynamic}}}}), "ok:null");
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateSessionRules", {{{"addRules", {session}}}}), "ok:null");
        EXPECT_EQ(image("https://dyn.example/a.png"), Outcome::Blocked);
        EXPECT_EQ(image("https://ses.example/a.png"), Outcome::Blocked);
        // The stored rule comes back with priority 1 filled in.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getDynamicRules"),
            R"(ok:[{"action":{"type":"block"},"condition":{"urlFilter":"||dyn.example^"},"id":7,"priority":1}])");
        // Adding an id already present refuses the whole call.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", {{{"addRules", {dynamic}}}}),
            "error:Rule with id 7 does not have a unique ID.");
        // Removing and adding in one call replaces a rule.
        nlohmann::json replaced = dynamic;
        replaced["priority"] = 5;
        // removeRuleIds takes effect before addRules, so one call can take an id out and put it
        // back with new values.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", {{{"removeRuleIds", {7}}, {"addRules", {replaced}}}}), "ok:null");
        // ruleIds narrows the answer; 8 matches no rule and is simply absent.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getDynamicRules", {{{"ruleIds", {7, 8}}}}),
            R"(ok:[{"action":{"type":"block"},"condition":{"urlFilter":"||dyn.example^"},"id":7,"priority":5}])");
    });
    // In the next run only the dynamic rule remains; session rules do not carry over.
    run([&](shell::App&, Host&) {
        EXPECT_EQ(image("https://dyn.example/a.png"), Outcome::Blocked);
        EXPECT_EQ(image("https://ses.example/a.png"), Outcome::Loads);
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getSessionRules"), "ok:[]");
        // Without any rules the extension's filter goes.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", {{{"removeRuleIds", {7}}}}), "ok:null");
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateEnabledRulesets", {{{"disableRulesetIds", {"ads"}}}}), "ok:null");
        EXPECT_FALSE(layer.controller->filters.lists.contains("trov-rules-" + storage_name("blocker")));
    });
    ::testing::internal::GetCapturedStderr();
}

TEST_F(NetRules, BadCallsGetTheUsualErrorsAndChangeNothing)
{
    // Prefix of the errors raised while the arguments are checked against the function's
    // signature. Rule checks made after that use their own wording, without the prefix.
    const std::string update = "Error in invocation of declarativeNetRequest.updateDynamicRules(object options, optional function callback): ";
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    const nlohmann::json block{{"type", "block"}};
    // An empty argument array matches no signature at all.
    const Case cases[] = {
        {nlohmann::json::array(), update + "No matching signature."},
        {{{{"addRules", {{{"id", "1"}, {"action", block}, {"condition", nlohmann::json::object()}}}}}},
            update + "Error at parameter 'options': Error at property 'addRules': Error at index 0: Error at property 'id': Invalid type: expected integer, found string."},
        {{{{"addRules", {{{"id", 1}, {"condition", nlohmann::json::object()}}}}}},
            update + "Error at parameter 'options': Error at property 'addRules': Error at index 0: Missing required property 'action'."},
        {{{{"addRules", {{{"id", 1}, {"action", {{"type", "drop"}}}, {"condition", nlohmann::json::object()}}}}}},
            update + "Error at parameter 'options': Error at property 'addRules': Error at index 0: Error at property 'action': Error at property 'type': "
                     "Value must be one of allow, allowAllRequests, block, modifyHeaders, redirect, upgradeScheme."},
        {{{{"addRules", nlohmann::json::array()}, {"colour", 1}}}, update + "Error at parameter 'options': Unexpected property: 'colour'."},
        {{{{"addRules", {{{"id", 0}, {"action", block}, {"condition", nlohmann::json::object()}}}}}},
            "Rule with id 0 has an invalid value for \"id\" key. This should be greater than or equal to 1."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"urlFilter", "a"}, {"regexFilter", "b"}}}}}}}},
            "Rule with id 1 can only specify one of \"urlFilter\" or \"regexFilter\" keys."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"urlFilter", ""}}}}}}}},
            "Rule with id 1 cannot have an empty value for \"urlFilter\" key."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"urlFilter", "caf\xc3\xa9"}}}}}}}},
            "Rule with id 1 cannot have non-ascii characters as part of \"urlFilter\" key."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"regexFilter", "(a"}}}}}}}},
            "Rule with id 1 specified an incorrect value for the \"regexFilter\" key."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"resourceTypes", {"image"}}, {"excludedResourceTypes", {"image"}}}}}}}}},
            "Rule with id 1 includes and excludes the same resource."},
        {{{{"addRules", {{{"id", 1}, {"action", block}, {"condition", {{"tabIds", {1}}}}}}}}},
            "Rule with id 1 specifies a value for \"tabIds\" key. This is only supported for session-scoped rules."},
        {{{{"addRules", {{{"id", 1}, {"action", {{"type", "redirect"}}}, {"condition", nlohmann::json::object()}}}}}},
            "Rule with id 1 does not specify the value for \"action.redirect\" key. This is required for redirect rules."},
        {{{{"addRules", {{{"id", 1}, {"action", {{"type", "allowAllRequests"}}}, {"condition", {{"resourceTypes", {"image"}}}}}}}}},
            "Rule with id 1 is an \"allowAllRequests\" rule and must specify the \"resourceTypes\" key. It may only include the \"main_frame\" and "
            "\"sub_frame\" resource types."},
    };
    run([&](shell::App&, Host&) {
        for (const auto& [args, error] : cases)
            EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", args), "error:" + error) << args.dump();
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getDynamicRules"), "ok:[]");
        // The permission is checked per extension, so the same call fails for "plain".
        EXPECT_EQ(ask("plain", "declarativeNetRequest.getDynamicRules"),
            "error:declarativeNetRequest.getDynamicRules requires the \"declarativeNetRequest\" permission");
        // The same call is refused when it comes from blocker's content script.
        EXPECT_EQ(ask(content("blocker"), "declarativeNetRequest.getDynamicRules"),
            "error:declarativeNetRequest.getDynamicRules is not available to content scripts");
        // isRegexSupported applies the engine subset check, and a refused expression is reported
        // as a syntaxError.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.isRegexSupported", {{{"regex", "ads|banners"}}}), R"(ok:{"isSupported":false,"reason":"syntaxError"})");
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.isRegexSupported", {{{"regex", "^https://ad(s)?\\."}}}), R"(ok:{"isSupported":true})");
    });
}

TEST_F(NetRules, TheNumberOfRulesIsCapped)
{
    run([&](shell::App&, Host&) {
        nlohmann::json many = nlohmann::json::array();
        // 5001 plain rules in one session update are over the session cap, so the whole call is
        // refused.
        for (int id = 1; id <= 5001; ++id)
            many.push_back({{"id", id}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "x" + std::to_string(id)}}}});
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateSessionRules", {{{"addRules", many}}}), "error:Session rule count exceeded.");
        nlohmann::json regexes = nlohmann::json::array();
        // 1001 regex rules hit the separate cap on regex rules among the dynamic rules.
        for (int id = 1; id <= 1001; ++id)
            regexes.push_back({{"id", id}, {"action", {{"type", "block"}}}, {"condition", {{"regexFilter", "x" + std::to_string(id)}}}});
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.updateDynamicRules", {{{"addRules", regexes}}}),
            "error:Dynamic rule count for regex rules exceeded.");
        // Nothing from the refused session call was kept.
        EXPECT_EQ(ask("blocker", "declarativeNetRequest.getSessionRules"), "ok:[]");
    });
}

} // namespace
