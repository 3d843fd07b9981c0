#pragma once

// The rules of the declarativeNetRequest namespace: checked as browsers check them, and carried
// into the engine's content filters (WebKit's content-blocker format) where the engine can do
// what they say. The engine blocks, lets a request through past earlier rules
// ("ignore-previous-rules") and upgrades http to https; it cannot redirect, change headers or
// tell tabs apart, and its address patterns are a small subset of regular expressions. A rule
// it cannot carry is left out whole, with the reason.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

enum class NetAction { Block, Allow, AllowAllRequests, UpgradeScheme, Redirect, ModifyHeaders };

struct NetRule {
    int64_t id = 0;
    int64_t priority = 1;
    NetAction action = NetAction::Block;
    // As the extension gave it, with the default priority filled in: what getDynamicRules and
    // getSessionRules answer.
    nlohmann::json json;
};

// Where a rule comes from.
enum class NetRuleSource { Static, Dynamic, Session };

// The shape of one rule, for the argument checks of the methods that take rules.
struct Shape;
Shape net_rule_shape();

// Checks one rule that has the rule shape; the error is the browser's text, naming the rule
// ("Rule with id 4 cannot have an empty list as the value for \"resourceTypes\" key.").
Result<NetRule> parse_net_rule(const nlohmann::json&, NetRuleSource);

// Reads a static ruleset file: a JSON array of rules. Rules that fail their checks are left
// out with their error in `faults`; a file that is no array of rules is an error.
struct ParsedRuleset {
    std::vector<NetRule> rules;
    std::vector<std::string> faults;
};
Result<ParsedRuleset> parse_ruleset(std::string_view text);

// The engine's regular expressions for a urlFilter: one, or two where a trailing separator "^"
// may also match the end of the address. An error when a character is not ASCII.
Result<std::vector<std::string>> url_filter_regexes(std::string_view url_filter);

// Checks that a regexFilter stays within the engine's subset (no alternatives, counted
// repetitions, character-class escapes, groups of other kinds, or anchors inside); the error
// names what the engine lacks.
Status check_engine_regex(std::string_view regex);

// The engine's rules for one rule, in order, or the reason it cannot be carried.
Result<std::vector<nlohmann::json>> engine_rules(const NetRule&);

// The engine's content filter for all the rules of one extension: ordered so that a rule of
// higher priority comes later and overrides (the engine lets the last matching
// "ignore-previous-rules" cancel what came before it), with allow before block before upgrade
// before redirect at equal priority. `left_out` holds one text per rule left out.
struct NamedRule {
    const NetRule* rule;
    // "the ruleset \"default\"", "the dynamic rules", "the session rules".
    std::string origin;
};
struct EngineFilter {
    nlohmann::json rules = nlohmann::json::array();
    std::vector<std::string> left_out;
};
EngineFilter engine_filter(const std::vector<NamedRule>&);

// The most rules the engine takes in one filter.
inline constexpr size_t max_engine_rules = 150000;

} // namespace trov::extensions
