/*
 * Checks declarative network-request rules and turns them into the JSON rules of a
 * content-blocking engine. parse_ruleset reads a list, checks each entry against net_rule_shape
 * and then parse_net_rule, and keeps the rules with unique ids, keeping a fault text for each
 * other entry. translate maps one NetRule to engine triggers and actions and refuses conditions
 * the engine cannot express; url_filter_regexes and check_engine_regex build and vet its address
 * expressions. engine_filter orders all rules by priority and action, translates each, and cuts
 * the lowest-priority ones past max_engine_rules, noting why each rule was left out.
 */
#include "app/extensions/net_rule_filters.h"

#include "app/extensions/api_args.h"
#include "app/extensions/json_file.h"
#include "base/text.h"
#include "base/url.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

namespace trov::extensions {

namespace {

// 15 types; translate compares a rule's type count with this size to tell whether the rule covers
// every type.
const std::vector<std::string> resource_types{"main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object",
    "xmlhttprequest", "ping", "csp_report", "media", "websocket", "webtransport", "webbundle", "other"};
const std::vector<std::string> request_methods{"connect", "delete", "get", "head", "options", "patch", "post", "put", "other"};

// The engine's resource type of each type below the frames; the others it does not tell apart.
const std::map<std::string, std::string>& engine_types()
{
    // main_frame, sub_frame, object, csp_report, webtransport and webbundle have no entry.
    // translate handles the two frames through load contexts and reports the others as untold
    // types.
    static const std::map<std::string, std::string> types{{"stylesheet", "style-sheet"}, {"script", "script"}, {"image", "image"},
        {"font", "font"}, {"xmlhttprequest", "fetch"}, {"ping", "ping"}, {"media", "media"}, {"websocket", "websocket"},
        {"other", "other"}};
    return types;
}

std::string rule_error(int64_t id, const std::string& text)
{
    // Example: id 7 and "does not have a unique ID." give "Rule with id 7 does not have a unique
    // ID."
    return "Rule with id " + std::to_string(id) + " " + text;
}

std::vector<std::string> strings_of(const nlohmann::json& condition, const char* key)
{
    // An absent or non-array key gives an empty list. Each item is read with get<std::string>,
    // which throws for a non-string.
    std::vector<std::string> list;
    if (condition.contains(key) && condition[key].is_array()) {
        for (const auto& item : condition[key])
            list.push_back(item.get<std::string>());
    }
    return list;
}

bool has(const nlohmann::json& object, const char* key)
{
    // A key set to null counts as absent.
    return object.is_object() && object.contains(key) && !object[key].is_null();
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The regular-expression source of a literal character.
std::string literal(char c)
{
    static constexpr std::string_view special = "\\.+?()[]{}$|^*";
    // Escapes regular-expression metacharacters: '.' becomes "\\." and '/' stays as it is.
    return special.find(c) != std::string_view::npos ? std::string{'\\', c} : std::string(1, c);
}

// Anything but a letter, a digit or one of "_", "-", ".", "%".
constexpr std::string_view separator_class = "[^a-zA-Z0-9_.%-]";
// The scheme and any subdomains before a domain anchored with "||".
constexpr std::string_view domain_anchor = "^[^:]+://+([^:/]+\\.)?";

// The regular expression of the addresses of a domain and its subdomains.
std::string domain_regex(std::string_view domain)
{
    // Example: "example.com" gives "^[^:]+://+([^:/]+\.)?example\.com[:/]", which matches
    // example.com and sub.example.com. It does not match notexample.com, since "/" or "." must
    // come before the domain, nor example.community, since ":" or "/" must follow it.
    std::string regex(domain_anchor);
    for (char c : domain)
        regex += literal(c);
    return regex + "[:/]";
}

// The resource types a rule applies to, as browsers decide it.
std::set<std::string> applicable_types(const nlohmann::json& condition)
{
    // Examples: with neither key, all 15 types but main_frame, so 14. With only
    // excludedResourceTypes ["image"], main_frame stays in and image goes, again 14. With
    // resourceTypes, exactly the listed types less the excluded ones.
    auto listed = strings_of(condition, "resourceTypes");
    auto excluded = strings_of(condition, "excludedResourceTypes");
    std::set<std::string> types;
    if (has(condition, "resourceTypes")) {
        types.insert(listed.begin(), listed.end());
    } else {
        types.insert(resource_types.begin(), resource_types.end());
        if (!has(condition, "excludedResourceTypes"))
            types.erase("main_frame");
    }
    for (const auto& type : excluded)
        types.erase(type);
    return types;
}

int action_rank(NetAction action)
{
    // Used as the second sort key in engine_filter, ascending, so at one priority allow rules come
    // after block rules. allow and allowAllRequests become ignore-previous-rules, which cancels
    // the engine rules before it, so coming later is what lets them override.
    switch (action) {
    case NetAction::Redirect:
    case NetAction::ModifyHeaders:
        return 0;
    case NetAction::UpgradeScheme:
        return 1;
    case NetAction::Block:
        return 2;
    case NetAction::AllowAllRequests:
        return 3;
    case NetAction::Allow:
        return 4;
    }
    return 0;
}

// One group of resource types that the engine can name in one trigger.
struct TypeGroup {
    // Empty means the trigger gets no resource-type key and applies to all types.
    std::vector<std::string> types;
    // "top-frame" or "child-frame" when only one kind of frame document is covered.
    std::optional<std::string> load_context;
};

struct Translation {
    std::vector<nlohmann::json> rules;
    // Resource types of the rule that the engine cannot name, left out of it.
    std::vector<std::string> untold_types;
};

Result<Translation> translate(const NetRule& rule)
{
    const nlohmann::json& condition = rule.json["condition"];
    // Redirect and modifyHeaders rules have no engine form at all, so they fail before any
    // condition is read.
    switch (rule.action) {
    case NetAction::Redirect:
        return make_error("the engine's content filters cannot redirect");
    case NetAction::ModifyHeaders:
        return make_error("the engine's content filters cannot change headers");
    default:
        break;
    }
    for (const char* key : {"tabIds", "excludedTabIds"}) {
        if (has(condition, key))
            return make_error(std::string("the engine's content filters do not tell tabs apart (\"") + key + "\")");
    }
    for (const char* key : {"responseHeaders", "excludedResponseHeaders", "excludedRequestDomains", "excludedRequestMethods"}) {
        if (has(condition, key))
            return make_error(std::string("the engine's content filters have no \"") + key + "\"");
    }
    const bool url_filter = has(condition, "urlFilter");
    const bool regex_filter = has(condition, "regexFilter");
    if (has(condition, "requestDomains") && (url_filter || regex_filter))
        return make_error("the engine's content filters cannot match \"requestDomains\" together with an address filter");
    // The initiatorDomains keys take precedence over the older domains keys; one trigger holds
    // either if-domain or unless-domain, never both.
    auto initiators = has(condition, "initiatorDomains") ? strings_of(condition, "initiatorDomains") : strings_of(condition, "domains");
    auto excluded_initiators
        = has(condition, "excludedInitiatorDomains") ? strings_of(condition, "excludedInitiatorDomains") : strings_of(condition, "excludedDomains");
    if (!initiators.empty() && !excluded_initiators.empty())
        return make_error("the engine's content filters cannot match both \"initiatorDomains\" and \"excludedInitiatorDomains\"");
    auto methods = strings_of(condition, "requestMethods");
    if (std::find(methods.begin(), methods.end(), "other") != methods.end())
        return make_error("the engine's content filters know no request method \"other\"");

    // Each expression becomes triggers of its own, so a rule with two expressions doubles its
    // triggers.
    std::vector<std::string> regexes;
    if (url_filter) {
        regexes = TROV_TRY(url_filter_regexes(condition["urlFilter"].get<std::string>()));
    } else if (regex_filter) {
        std::string regex = condition["regexFilter"].get<std::string>();
        if (Status supported = check_engine_regex(regex); !supported.ok())
            return make_error("its regexFilter is beyond the engine: " + supported.error().message);
        regexes.push_back(regex);
    } else if (has(condition, "requestDomains")) {
        for (const auto& domain : strings_of(condition, "requestDomains"))
            regexes.push_back(domain_regex(to_lower_ascii(domain)));
    } else {
        // A rule without any address condition matches every address.
        regexes.push_back(".*");
    }
    const bool case_sensitive = condition.value("isUrlFilterCaseSensitive", false);

    // The resource types, split where the engine needs a frame context of its own.
    Translation translation;
    std::set<std::string> types = applicable_types(condition);
    std::vector<TypeGroup> groups;
    // allowAllRequests must cover main_frame alone. It builds no groups, because its trigger is
    // built separately below.
    if (rule.action == NetAction::AllowAllRequests) {
        if (types != std::set<std::string>{"main_frame"})
            return make_error("the engine's content filters can allow all requests of a top frame only");
        if (!initiators.empty() || !excluded_initiators.empty() || has(condition, "domainType") || !methods.empty())
            return make_error("the engine's content filters cannot narrow an allowAllRequests rule further");
    } else if (types.size() == resource_types.size()) {
        groups.push_back({});
    } else {
        // Example: resourceTypes ["script", "sub_frame", "object"] gives below ["script"] and
        // untold ["object"]; top is false and child is true, so the groups are {script} and
        // {document, child-frame}.
        TypeGroup below;
        for (const auto& type : types) {
            auto found = engine_types().find(type);
            if (found != engine_types().end())
                below.types.push_back(found->second);
            else if (type != "main_frame" && type != "sub_frame" && has(condition, "resourceTypes"))
                translation.untold_types.push_back(type);
        }
        const bool top = types.contains("main_frame");
        const bool child = types.contains("sub_frame");
        // Both frame kinds need only "document" with no load context.
        if (top && child)
            below.types.push_back("document");
        if (!below.types.empty())
            groups.push_back(below);
        if (top != child)
            groups.push_back({{"document"}, top ? "top-frame" : "child-frame"});
        // Example: resourceTypes ["object"] alone yields no group and the rule is refused.
        if (groups.empty())
            return make_error("the engine's content filters cannot tell its resource types apart");
    }

    // An upgrade cancels what lower rules say of the addresses it upgrades, and of no others:
    // its addresses are those of http.
    if (rule.action == NetAction::UpgradeScheme) {
        std::vector<std::string> http;
        for (const auto& regex : regexes) {
            if (regex.starts_with(domain_anchor))
                http.push_back("^http://+([^:/]+\\.)?" + regex.substr(domain_anchor.size()));
            else if (regex.starts_with("^http:") || regex.starts_with("^HTTP:"))
                http.push_back(regex);
            else if (regex.starts_with("^https") || regex.starts_with("^HTTPS"))
                continue;
            else if (regex.starts_with("^"))
                return make_error("the engine's content filters cannot limit its address pattern to http");
            else
                http.push_back("^http:.*" + regex);
        }
        regexes = std::move(http);
    }

    std::vector<nlohmann::json> actions;
    // An upgrade yields two engine rules per trigger, ignore-previous-rules and then make-https,
    // in that order. Redirect and modifyHeaders never get this far.
    switch (rule.action) {
    case NetAction::Block:
        actions = {{{"type", "block"}}};
        break;
    case NetAction::Allow:
    case NetAction::AllowAllRequests:
        actions = {{{"type", "ignore-previous-rules"}}};
        break;
    case NetAction::UpgradeScheme:
        actions = {{{"type", "ignore-previous-rules"}}, {{"type", "make-https"}}};
        break;
    default:
        break;
    }

    std::vector<nlohmann::json> triggers;
    if (rule.action == NetAction::AllowAllRequests) {
        // The rule's expressions go into if-top-url, and url-filter ".*" takes every load on a
        // page whose top address matches them.
        nlohmann::json trigger{{"url-filter", ".*"}, {"if-top-url", regexes}};
        if (case_sensitive)
            trigger["top-url-filter-is-case-sensitive"] = true;
        triggers.push_back(trigger);
    } else {
        // Each method gets a trigger of its own; without methods, one entry with no method keeps a
        // single trigger.
        std::vector<std::optional<std::string>> each_method;
        for (const auto& method : methods)
            each_method.emplace_back(method);
        if (each_method.empty())
            each_method.emplace_back();
        // The triggers are expressions times groups times methods: 2 expressions, 2 groups and 3
        // methods give 12 triggers.
        for (const auto& regex : regexes) {
            for (const auto& group : groups) {
                for (const auto& method : each_method) {
                    nlohmann::json trigger{{"url-filter", regex}};
                    if (case_sensitive)
                        trigger["url-filter-is-case-sensitive"] = true;
                    if (!group.types.empty())
                        trigger["resource-type"] = group.types;
                    if (group.load_context)
                        trigger["load-context"] = {*group.load_context};
                    if (has(condition, "domainType"))
                        trigger["load-type"] = {condition["domainType"] == "firstParty" ? "first-party" : "third-party"};
                    auto domains = nlohmann::json::array();
                    // Domains are lower-cased and get a "*" prefix so that subdomains match too.
                    // Listed initiators go into if-domain; otherwise the excluded ones go into
                    // unless-domain.
                    for (const auto& domain : initiators.empty() ? excluded_initiators : initiators)
                        domains.push_back("*" + to_lower_ascii(domain));
                    if (!domains.empty())
                        trigger[initiators.empty() ? "unless-domain" : "if-domain"] = domains;
                    if (method)
                        trigger["request-method"] = *method;
                    triggers.push_back(std::move(trigger));
                }
            }
        }
    }
    // Each trigger is paired with every action, in action order, so 12 triggers with an upgrade's
    // 2 actions give 24 engine rules.
    for (const auto& trigger : triggers) {
        for (const auto& action : actions)
            translation.rules.push_back({{"trigger", trigger}, {"action", action}});
    }
    return translation;
}

} // namespace

Shape net_rule_shape()
{
    // Checks only types, required keys and allowed strings; value rules such as id ≥ 1 or a
    // non-empty urlFilter are checked in parse_net_rule.
    Shape domains = array_shape(string_shape());
    Shape types = array_shape(string_shape(resource_types));
    Shape methods = array_shape(string_shape(request_methods));
    Shape header = object_shape({{"header", string_shape(), false}, {"operation", string_shape({"append", "set", "remove"}), false},
        {"value", string_shape()}});
    Shape header_condition = object_shape({{"header", string_shape(), false}, {"values", array_shape(string_shape())},
        {"excludedValues", array_shape(string_shape())}});
    Shape redirect = object_shape({{"extensionPath", string_shape()}, {"transform", object_shape({}, true)}, {"url", string_shape()},
        {"regexSubstitution", string_shape()}});
    Shape action = object_shape({{"type", string_shape({"block", "redirect", "allow", "upgradeScheme", "modifyHeaders", "allowAllRequests"}), false},
        {"redirect", redirect}, {"requestHeaders", array_shape(header)}, {"responseHeaders", array_shape(header)}});
    Shape condition = object_shape({
        {"urlFilter", string_shape()},
        {"regexFilter", string_shape()},
        {"isUrlFilterCaseSensitive", boolean_shape()},
        {"initiatorDomains", domains},
        {"excludedInitiatorDomains", domains},
        {"requestDomains", domains},
        {"excludedRequestDomains", domains},
        {"domains", domains},
        {"excludedDomains", domains},
        {"resourceTypes", types},
        {"excludedResourceTypes", types},
        {"requestMethods", methods},
        {"excludedRequestMethods", methods},
        {"domainType", string_shape({"firstParty", "thirdParty"})},
        {"tabIds", array_shape(integer_shape())},
        {"excludedTabIds", array_shape(integer_shape())},
        {"responseHeaders", array_shape(header_condition)},
        {"excludedResponseHeaders", array_shape(header_condition)},
    });
    return object_shape({{"id", integer_shape(), false}, {"priority", integer_shape()}, {"action", action, false}, {"condition", condition, false}});
}

Result<NetRule> parse_net_rule(const nlohmann::json& json, NetRuleSource source)
{
    NetRule rule;
    // The id is read before any check so that every error can name the rule.
    rule.id = json["id"].get<int64_t>();
    rule.json = json;
    // Only top-level null members are erased; nested nulls stay in the stored JSON.
    for (auto it = rule.json.begin(); it != rule.json.end();) {
        it = it->is_null() ? rule.json.erase(it) : std::next(it);
    }
    auto error = [&](const std::string& text) { return make_error(rule_error(rule.id, text)); };
    if (rule.id < 1)
        return error("has an invalid value for \"id\" key. This should be greater than or equal to 1.");
    if (has(json, "priority")) {
        rule.priority = json["priority"].get<int64_t>();
        if (rule.priority < 1)
            return error("has an invalid value for \"priority\" key. This should be greater than or equal to 1.");
    }
    // The stored JSON always carries the priority in effect, whether it was given or not.
    rule.json["priority"] = rule.priority;

    const nlohmann::json& action = json["action"];
    const std::string type = action["type"].get<std::string>();
    static const std::map<std::string, NetAction> actions{{"block", NetAction::Block}, {"allow", NetAction::Allow},
        {"allowAllRequests", NetAction::AllowAllRequests}, {"upgradeScheme", NetAction::UpgradeScheme}, {"redirect", NetAction::Redirect},
        {"modifyHeaders", NetAction::ModifyHeaders}};
    // at throws std::out_of_range for any type outside these six names.
    rule.action = actions.at(type);

    const nlohmann::json& condition = json["condition"];
    if (has(condition, "urlFilter") && has(condition, "regexFilter"))
        return error("can only specify one of \"urlFilter\" or \"regexFilter\" keys.");
    for (const char* key : {"urlFilter", "regexFilter"}) {
        if (!has(condition, key))
            continue;
        const std::string text = condition[key].get<std::string>();
        if (text.empty())
            return error(std::string("cannot have an empty value for \"") + key + "\" key.");
        if (!is_ascii(text))
            return error(std::string("cannot have non-ascii characters as part of \"") + key + "\" key.");
    }
    if (has(condition, "regexFilter")) {
        // Only checks that the expression compiles as ECMAScript; the engine's own limits are
        // checked when the rule is translated.
        try {
            std::regex(condition["regexFilter"].get<std::string>(), std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            return error("specified an incorrect value for the \"regexFilter\" key.");
        }
    }
    // Only these lists must be non-empty; the excluded lists may be empty.
    for (const char* key : {"initiatorDomains", "requestDomains", "domains", "resourceTypes", "requestMethods", "tabIds"}) {
        if (has(condition, key) && condition[key].empty())
            return error(std::string("cannot have an empty list as the value for \"") + key + "\" key.");
    }
    for (const char* key : {"initiatorDomains", "excludedInitiatorDomains", "requestDomains", "excludedRequestDomains", "domains", "excludedDomains"}) {
        for (const auto& domain : strings_of(condition, key)) {
            if (!is_ascii(domain))
                return error(std::string("cannot have non-ascii characters as part of \"") + key + "\" key.");
        }
    }
    auto listed = strings_of(condition, "resourceTypes");
    auto excluded = strings_of(condition, "excludedResourceTypes");
    for (const auto& type : listed) {
        if (std::find(excluded.begin(), excluded.end(), type) != excluded.end())
            return error("includes and excludes the same resource.");
    }
    auto methods = strings_of(condition, "requestMethods");
    auto excluded_methods = strings_of(condition, "excludedRequestMethods");
    for (const auto& method : methods) {
        if (std::find(excluded_methods.begin(), excluded_methods.end(), method) != excluded_methods.end())
            return error("includes and excludes the same request method.");
    }
    // Empty when, for example, excludedResourceTypes lists all 15 types.
    if (applicable_types(condition).empty())
        return error("is not applicable to any resource type.");
    if (source != NetRuleSource::Session && (has(condition, "tabIds") || has(condition, "excludedTabIds")))
        return error(std::string("specifies a value for \"") + (has(condition, "tabIds") ? "tabIds" : "excludedTabIds")
            + "\" key. This is only supported for session-scoped rules.");

    switch (rule.action) {
    // The redirect keys are tried in order url, extensionPath, regexSubstitution, transform; the
    // first present decides which check runs.
    case NetAction::Redirect: {
        if (!has(action, "redirect"))
            return error("does not specify the value for \"action.redirect\" key. This is required for redirect rules.");
        const nlohmann::json& redirect = action["redirect"];
        if (has(redirect, "url")) {
            auto url = Url::parse(redirect["url"].get<std::string>());
            if (!url.ok())
                return error("does not provide a valid URL for \"action.redirect.url\" key.");
        } else if (has(redirect, "extensionPath")) {
            if (!redirect["extensionPath"].get<std::string>().starts_with("/"))
                return error("does not provide a valid extension path for \"action.redirect.extensionPath\" key. Extension paths must start with '/'.");
        } else if (has(redirect, "regexSubstitution")) {
            if (!has(condition, "regexFilter"))
                return error("can't specify the \"action.redirect.regexSubstitution\" key without specifying the \"condition.regexFilter\" key.");
        } else if (!has(redirect, "transform")) {
            return error("does not specify the value for \"action.redirect\" key. This is required for redirect rules.");
        }
        break;
    }
    case NetAction::ModifyHeaders:
        if (!has(action, "requestHeaders") && !has(action, "responseHeaders"))
            return error("does not specify the value for \"action.requestHeaders\" or \"action.responseHeaders\" key. This is required for \"modifyHeaders\" rules.");
        for (const char* key : {"requestHeaders", "responseHeaders"}) {
            if (has(action, key) && action[key].empty())
                return error(std::string("cannot have an empty list as the value for \"action.") + key + "\" key.");
        }
        break;
    case NetAction::AllowAllRequests:
        // Example: resourceTypes ["main_frame", "script"] is refused, because of "script".
        if (!has(condition, "resourceTypes")
            || std::any_of(listed.begin(), listed.end(), [](const std::string& t) { return t != "main_frame" && t != "sub_frame"; }))
            return error("is an \"allowAllRequests\" rule and must specify the \"resourceTypes\" key. It may only include the \"main_frame\" and \"sub_frame\" resource types.");
        break;
    default:
        break;
    }
    return rule;
}

Result<ParsedRuleset> parse_ruleset(std::string_view text)
{
    auto parsed_json = parse_json(text);
    if (!parsed_json.ok())
        return make_error("it is not JSON: " + parsed_json.error().message);
    const nlohmann::json& json = *parsed_json;
    if (!json.is_array())
        return make_error("it is not a list of rules");
    // Built once and reused by every later call.
    static const Shape shape = net_rule_shape();
    ParsedRuleset parsed;
    std::set<int64_t> ids;
    for (size_t index = 0; index < json.size(); ++index) {
        // A shape fault reads "Rule at index 3: …" because the id may not be readable yet.
        if (auto fault = value_fault(shape, json[index])) {
            parsed.faults.push_back("Rule at index " + std::to_string(index) + ": " + *fault);
            continue;
        }
        auto rule = parse_net_rule(json[index], NetRuleSource::Static);
        if (!rule.ok()) {
            parsed.faults.push_back(rule.error().message);
            continue;
        }
        // The first rule with an id is kept; later ones with the same id are faults.
        if (!ids.insert(rule->id).second) {
            parsed.faults.push_back(rule_error(rule->id, "does not have a unique ID."));
            continue;
        }
        parsed.rules.push_back(std::move(rule).value());
    }
    return parsed;
}

Result<std::vector<std::string>> url_filter_regexes(std::string_view filter)
{
    if (!is_ascii(filter))
        return make_error("only ASCII characters are allowed in address filters");
    std::string prefix;
    // "||" is tested first because it also starts with "|".
    if (filter.starts_with("||")) {
        prefix = domain_anchor;
        filter.remove_prefix(2);
    } else if (filter.starts_with("|")) {
        prefix = "^";
        filter.remove_prefix(1);
    }
    bool end_anchor = false;
    if (filter.ends_with("|")) {
        end_anchor = true;
        filter.remove_suffix(1);
    }
    // "*" becomes ".*", "^" becomes separator_class, and every other character is escaped as a
    // literal.
    auto body = [](std::string_view part) {
        std::string regex;
        for (char c : part) {
            if (c == '*')
                regex += ".*";
            else if (c == '^')
                regex += separator_class;
            else
                regex += literal(c);
        }
        return regex;
    };
    // Example: "||ads.example^" gives domain_anchor + "ads\.example" + separator_class. Since its
    // last "^" has nothing after it, a second expression, domain_anchor + "ads\.example$", matches
    // the address ending right there.
    std::vector<std::string> regexes{prefix + body(filter) + (end_anchor ? "$" : "")};
    // A separator matches the end of the address too, which the engine's expressions cannot
    // say beside a character: a last separator that only wildcards follow gets a second
    // expression that ends there.
    size_t last = filter.find_last_of('^');
    if (last != std::string_view::npos && filter.find_first_not_of('*', last + 1) == std::string_view::npos)
        regexes.push_back(prefix + body(filter.substr(0, last)) + "$");
    return regexes;
}

Status check_engine_regex(std::string_view regex)
{
    // Scans the text once, tracking whether it is inside a bracket class, where only "]" and
    // escapes matter.
    bool in_class = false;
    for (size_t i = 0; i < regex.size(); ++i) {
        const char c = regex[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            return make_error("only ASCII characters are supported");
        if (c == '\\') {
            if (i + 1 >= regex.size())
                return make_error("a pattern cannot end with an escape");
            const char next = regex[++i];
            // Escaped letters and digits, such as \d or \1, are refused; escaped punctuation such
            // as \. passes.
            if (std::isalnum(static_cast<unsigned char>(next)))
                return make_error(std::string("character classes and back references such as \\") + next + " are not supported");
            continue;
        }
        if (in_class) {
            if (c == ']')
                in_class = false;
            continue;
        }
        switch (c) {
        case '[':
            in_class = true;
            // A "^" and then a "]" right after "[" belong to the class, so in "[^]]" only the
            // second "]" closes it.
            if (i + 1 < regex.size() && regex[i + 1] == '^')
                ++i;
            if (i + 1 < regex.size() && regex[i + 1] == ']')
                ++i;
            break;
        case '|':
            return make_error("alternatives (|) are not supported");
        case '{':
            return make_error("counted repetitions ({n,m}) are not supported");
        // "^" is allowed only as the text's very first character, so "a^" is refused.
        case '^':
            if (i != 0)
                return make_error("a start anchor (^) is supported only at the start");
            break;
        case '$':
            if (i + 1 != regex.size())
                return make_error("an end anchor ($) is supported only at the end");
            break;
        case '(':
            // Refuses "(?" forms such as lookaheads and non-capturing groups; plain "(" passes.
            if (i + 1 < regex.size() && regex[i + 1] == '?')
                return make_error("groups other than plain ones are not supported");
            break;
        default:
            break;
        }
    }
    return {};
}

Result<std::vector<nlohmann::json>> engine_rules(const NetRule& rule)
{
    // The untold resource types are not reported here; only engine_filter reports them.
    auto translation = TROV_TRY(translate(rule));
    return translation.rules;
}

EngineFilter engine_filter(const std::vector<NamedRule>& named)
{
    std::vector<NamedRule> ordered = named;
    // Stable and ascending: lower priority first, ties then ordered by action_rank, and remaining
    // ties keep the input order. Later engine rules can cancel earlier ones, so higher priority
    // ends up later.
    std::stable_sort(ordered.begin(), ordered.end(), [](const NamedRule& a, const NamedRule& b) {
        if (a.rule->priority != b.rule->priority)
            return a.rule->priority < b.rule->priority;
        return action_rank(a.rule->action) < action_rank(b.rule->action);
    });
    EngineFilter filter;
    // carried[i] belongs to ordered[i]; a rule that fails to translate gets an empty entry so the
    // indices stay aligned.
    std::vector<std::vector<nlohmann::json>> carried;
    auto name = [](const NamedRule& entry) { return "rule " + std::to_string(entry.rule->id) + " of " + entry.origin; };
    for (const auto& entry : ordered) {
        auto translation = translate(*entry.rule);
        if (!translation.ok()) {
            filter.left_out.push_back(name(entry) + " is left out: " + translation.error().message);
            carried.emplace_back();
            continue;
        }
        if (!translation->untold_types.empty()) {
            std::string types;
            for (const auto& type : translation->untold_types)
                types += (types.empty() ? "" : ", ") + type;
            filter.left_out.push_back(name(entry) + " leaves out the resource types the engine does not tell apart: " + types);
        }
        carried.push_back(std::move(translation->rules));
    }
    // Past the engine's limit the rules of least priority go.
    size_t total = 0;
    std::vector<bool> kept(ordered.size(), false);
    // Goes from the highest priority down and keeps each rule whose whole translation still fits.
    // Example with a limit of 10 and sizes 3, 8, 4 in order: 4 is kept (total 4), 8 is skipped (12
    // > 10), and 3 is kept (total 7).
    for (size_t i = ordered.size(); i-- > 0;) {
        if (total + carried[i].size() > max_engine_rules) {
            // A rule with nothing to carry has already been reported, so it is not reported again.
            if (!carried[i].empty())
                filter.left_out.push_back(name(ordered[i]) + " is left out: the engine takes at most " + std::to_string(max_engine_rules) + " rules");
            continue;
        }
        total += carried[i].size();
        kept[i] = true;
    }
    // Kept rules are emitted in ascending order, keeping the override order the sort set up.
    for (size_t i = 0; i < ordered.size(); ++i) {
        if (kept[i]) {
            for (auto& engine_rule : carried[i])
                filter.rules.push_back(std::move(engine_rule));
        }
    }
    return filter;
}

} // namespace trov::extensions
