// The declarativeNetRequest namespace: an extension's static rulesets from its manifest, its
// dynamic rules (kept with its stored data) and its session rules (kept for this run), carried
// into one content filter of the engine per extension. Every change is in force when its call
// answers.

#include "app/extensions/api_args.h"
#include "app/extensions/api_table.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/names.h"
#include "app/extensions/net_rule_filters.h"
#include "app/extensions/net_rules.h"
#include "app/extensions/json_file.h"
#include "base/files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace trov::extensions {

namespace fs = std::filesystem;

namespace {

// The cap on one extension's dynamic rules, checked by updated against the list left after
// removing and adding, so a full list of 30000 still takes a call that removes one rule and adds
// one.
constexpr size_t max_dynamic_rules = 30000;
constexpr size_t max_session_rules = 5000;
// Counted separately in the dynamic and the session list, over the rules whose condition has a
// "regexFilter"; an update that would push either list past it is rejected whole.
constexpr size_t max_regex_rules = 1000;
// Checked only in update_enabled_rulesets, against the count the change would leave; rulesets
// enabled by the manifest or by stored state at load are not counted against it.
constexpr size_t max_enabled_rulesets = 50;
// getAvailableStaticRuleCount answers this less the rules of the enabled rulesets, floored at
// zero: 25000 rules in use answers 5000, and 31000 answers 0.
constexpr size_t guaranteed_static_rules = 30000;
// The most report lines one change prints; the rest are counted.
constexpr size_t max_report_lines = 20;
// The file of dynamic rules and enabled rulesets: at most the rules allowed, of generous size.
constexpr size_t max_rules_file_size = 64 * 1024 * 1024;

// One entry of the manifest's "rule_resources"; `path` is relative to the extension's folder and
// is checked by relative_path only when the ruleset is first read.
struct StaticRuleset {
    std::string id;
    std::string path;
    bool enabled = false;
    // Read when first enabled; none while unread or unreadable.
    std::optional<std::vector<NetRule>> rules;
};

// Everything one extension has across the three sources; apply flattens them as enabled rulesets
// in manifest order, then dynamic, then session rules, before engine_filter reorders by priority
// and action.
struct ExtensionRules {
    std::vector<StaticRuleset> rulesets;
    std::vector<NetRule> dynamic;
    std::vector<NetRule> session;
    // Whether a filter of the extension is in force, so that no rules means taking it off.
    bool applied = false;
    // What was reported as left out in this run, so that each rule is reported once.
    std::set<std::string> reported;
};

// Held per host; entries are keyed by extension id and are created on first use through
// operator[], both at load and by rules_for.
struct NetRulesState {
    std::map<std::string, ExtensionRules> extensions;
};

// Either permission is enough; it gates every method of the namespace as well as the work done at
// load.
bool uses_net_rules(const LoadedExtension& extension)
{
    return extension.granted_permissions.contains("declarativeNetRequest")
        || extension.granted_permissions.contains("declarativeNetRequestWithHostAccess");
}

// Prints at most max_report_lines lines and counts the rest: 25 lines print 20 and then "5 more
// rules are left out as well". An empty list prints nothing.
void report(const std::string& extension, const std::vector<std::string>& lines)
{
    for (size_t i = 0; i < lines.size() && i < max_report_lines; ++i)
        std::fprintf(stderr, "[Trov] The extension %s: %s\n", extension.c_str(), lines[i].c_str());
    if (lines.size() > max_report_lines)
        std::fprintf(stderr, "[Trov] The extension %s: %zu more rules are left out as well\n", extension.c_str(), lines.size() - max_report_lines);
}

// Without a storage folder, save writes nothing and load reads nothing, so dynamic rules and
// enabled rulesets last for this run only.
std::optional<fs::path> rules_file(Host& host, const std::string& extension)
{
    auto folder = host.storage_folder();
    if (!folder)
        return std::nullopt;
    return *folder / (storage_name(extension) + ".rules.json");
}

// Reads a ruleset's file once; what cannot be read is reported and counts as empty.
void read_ruleset(const LoadedExtension& loaded, StaticRuleset& ruleset)
{
    // An earlier failed read also returns here, because the optional is filled before reading; an
    // unreadable file is reported once and stays empty until the extension loads again and its
    // state is reset.
    if (ruleset.rules)
        return;
    ruleset.rules.emplace();
    const std::string& id = loaded.extension.id;
    auto path = relative_path(ruleset.path);
    // relative_path gives nothing for a path that leaves the extension, and that case is reported
    // like any other read error.
    auto text = path ? read_extension_file(loaded.extension.folder, *path) : Result<std::string>(make_error("the path leaves the extension"));
    if (!text.ok()) {
        report(id, {"the ruleset \"" + ruleset.id + "\" is left out: " + text.error().message});
        return;
    }
    auto parsed = parse_ruleset(*text);
    if (!parsed.ok()) {
        report(id, {"the ruleset \"" + ruleset.id + "\" is left out: " + parsed.error().message});
        return;
    }
    std::vector<std::string> faults;
    for (const auto& fault : parsed->faults)
        faults.push_back("the ruleset \"" + ruleset.id + "\" leaves out a rule: " + fault);
    // Each rule that failed its checks is reported; the rules that passed are still kept and used.
    report(id, faults);
    ruleset.rules = std::move(parsed->rules);
}

// Rebuilds stored dynamic rules. An item that fails the shape check or parse_net_rule is dropped
// without a report, and anything but an array gives no rules.
std::vector<NetRule> rules_of(const nlohmann::json& list, NetRuleSource source)
{
    std::vector<NetRule> rules;
    if (!list.is_array())
        return rules;
    // Built once on first use and then shared by every later call.
    static const Shape shape = net_rule_shape();
    for (const auto& item : list) {
        if (value_fault(shape, item))
            continue;
        if (auto rule = parse_net_rule(item, source); rule.ok())
            rules.push_back(std::move(rule).value());
    }
    return rules;
}

// Keeps the dynamic rules as the extension gave them and the ids of enabled rulesets, with the
// extension's version so that a later load can drop the enabled list after an update. A failed
// write is only printed, and the caller still answers.
void save(Host& host, const LoadedExtension& loaded, const ExtensionRules& rules)
{
    auto file = rules_file(host, loaded.extension.id);
    if (!file)
        return;
    nlohmann::json dynamic = nlohmann::json::array();
    for (const auto& rule : rules.dynamic)
        dynamic.push_back(rule.json);
    nlohmann::json enabled = nlohmann::json::array();
    for (const auto& ruleset : rules.rulesets) {
        if (ruleset.enabled)
            enabled.push_back(ruleset.id);
    }
    nlohmann::json document{{"version", loaded.extension.version}, {"dynamic", dynamic}, {"enabled", enabled}};
    // The replace handler keeps invalid UTF-8 in strings from throwing during the dump; the file
    // is written atomically with owner-only permissions.
    Status written = write_file_atomic(*file, document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
    if (!written.ok())
        std::fprintf(stderr, "[Trov] Could not keep the rules of the extension %s: %s\n", loaded.extension.id.c_str(), written.error().message.c_str());
}

// Puts the extension's rules in force; `done` runs once they are.
void apply(Host& host, const LoadedExtension& loaded, ExtensionRules& rules, std::function<void()> done)
{
    const std::string& id = loaded.extension.id;
    std::vector<NamedRule> named;
    // Disabled rulesets are never read. `named` points into the ruleset, dynamic and session
    // vectors, so none of them may change until engine_filter has returned.
    for (auto& ruleset : rules.rulesets) {
        if (!ruleset.enabled)
            continue;
        read_ruleset(loaded, ruleset);
        for (const auto& rule : *ruleset.rules)
            named.push_back({&rule, "the ruleset \"" + ruleset.id + "\""});
    }
    for (const auto& rule : rules.dynamic)
        named.push_back({&rule, "the dynamic rules"});
    for (const auto& rule : rules.session)
        named.push_back({&rule, "the session rules"});
    EngineFilter filter = engine_filter(named);
    // Only lines not reported before in this run are printed, so applying again after each update
    // does not repeat the same left-out rule.
    std::vector<std::string> news;
    for (auto& line : filter.left_out) {
        if (rules.reported.insert(line).second)
            news.push_back(std::move(line));
    }
    report(id, news);

    // Without a controller or content filters, nothing can be put in force, and `done` runs at
    // once.
    shell::ContentFilters* filters = host.controller() ? host.controller()->content_filters() : nullptr;
    if (!filters) {
        done();
        return;
    }
    // One filter name per extension, so each apply replaces that extension's earlier filter.
    const std::string name = "trov-rules-" + storage_name(id);
    if (filter.rules.empty()) {
        // The engine takes no empty list: no rules is no list.
        if (rules.applied)
            filters->remove(name);
        rules.applied = false;
        done();
        return;
    }
    // This is set before the engine answers; a failed apply still counts as applied, so a later
    // empty rule set will try a removal.
    rules.applied = true;
    // Dumped with ASCII escaping, and `done` runs whether or not the engine took the rules, so the
    // caller always gets its answer.
    filters->apply(name, filter.rules.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace), [id, done](Status status) {
        if (!status.ok())
            std::fprintf(stderr, "[Trov] Could not put the rules of the extension %s in force: %s\n", id.c_str(), status.error().message.c_str());
        done();
    });
}

// Rejects the call when neither permission is granted and gives null; otherwise it gives the
// caller's entry, creating an empty one if the extension has none yet.
ExtensionRules* rules_for(Host& host, Caller& caller, shell::Responder& responder, const std::string& method)
{
    if (!uses_net_rules(caller.extension)) {
        responder.reject("declarativeNetRequest." + method + " requires the \"declarativeNetRequest\" permission");
        return nullptr;
    }
    return &host.namespace_state<NetRulesState>().extensions[caller.key.extension];
}

// Applies the change and answers once it is in force.
void apply_and_answer(Host& host, Caller& caller, ExtensionRules& rules, shell::Responder& responder)
{
    // The promise resolves only after apply's callback, so the change is in force before the
    // extension sees the answer.
    apply(host, caller.extension, rules, [responder]() mutable { responder.resolve(); });
}

// The argument shape shared by updateDynamicRules and updateSessionRules; both keys may be left
// out.
Shape update_options_shape()
{
    return object_shape({{"removeRuleIds", array_shape(integer_shape())}, {"addRules", array_shape(net_rule_shape())}});
}

Shape rule_filter_shape()
{
    return object_shape({{"ruleIds", array_shape(integer_shape())}});
}

// The rule list after removing and adding, or the browser's error.
Result<std::vector<NetRule>> updated(const std::vector<NetRule>& current, const nlohmann::json& options, NetRuleSource source, size_t limit)
{
    // Removal comes before adding, so one call may remove rule 4 and add a new rule 4; ids in
    // removeRuleIds that match no rule are ignored.
    std::set<int64_t> remove;
    if (options.contains("removeRuleIds") && options["removeRuleIds"].is_array()) {
        for (const auto& id : options["removeRuleIds"])
            remove.insert(id.get<int64_t>());
    }
    std::vector<NetRule> rules;
    for (const auto& rule : current) {
        if (!remove.contains(rule.id))
            rules.push_back(rule);
    }
    // Ids of the rules that remain after removal. A clash with one of them, or between two added
    // rules, rejects the whole call, and `current` is left untouched.
    std::set<int64_t> ids;
    for (const auto& rule : rules)
        ids.insert(rule.id);
    if (options.contains("addRules") && options["addRules"].is_array()) {
        for (const auto& json : options["addRules"]) {
            // The first rule that fails its checks ends the call with that rule's error.
            NetRule rule = TROV_TRY(parse_net_rule(json, source));
            if (!ids.insert(rule.id).second)
                return make_error("Rule with id " + std::to_string(rule.id) + " does not have a unique ID.");
            rules.push_back(std::move(rule));
        }
    }
    const bool dynamic = source == NetRuleSource::Dynamic;
    // The limit applies to the list that would result, so removals made in the same call free room
    // first.
    if (rules.size() > limit)
        return make_error(dynamic ? "Dynamic rule count exceeded." : "Session rule count exceeded.");
    // Counted over the whole resulting list, kept rules as well as added ones.
    auto regex = std::count_if(rules.begin(), rules.end(), [](const NetRule& rule) { return rule.json["condition"].contains("regexFilter"); });
    if (size_t(regex) > max_regex_rules)
        return make_error(dynamic ? "Dynamic rule count for regex rules exceeded." : "Session rule count for regex rules exceeded.");
    return rules;
}

// Without a "ruleIds" filter, every rule is listed in stored order. Ids that match nothing are
// skipped, and an id repeated in the filter still lists its rule once.
nlohmann::json listed(const std::vector<NetRule>& rules, const nlohmann::json& filter)
{
    std::optional<std::set<int64_t>> wanted;
    if (filter.is_object() && filter.contains("ruleIds") && filter["ruleIds"].is_array()) {
        wanted.emplace();
        for (const auto& id : filter["ruleIds"])
            wanted->insert(id.get<int64_t>());
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& rule : rules) {
        if (!wanted || wanted->contains(rule.id))
            list.push_back(rule.json);
    }
    return list;
}

// The arguments are checked before the permission, then the new list is computed, stored in
// memory, saved (dynamic rules only), and put in force before answering.
void update_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, NetRuleSource source)
{
    const bool dynamic = source == NetRuleSource::Dynamic;
    const std::string method = dynamic ? "updateDynamicRules" : "updateSessionRules";
    if (Status checked = check_arguments({"declarativeNetRequest." + method, {{"options", update_options_shape()}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    ExtensionRules* rules = rules_for(host, caller, responder, method);
    if (!rules)
        return;
    auto& list = dynamic ? rules->dynamic : rules->session;
    auto next = updated(list, arg(args, 0), source, dynamic ? max_dynamic_rules : max_session_rules);
    if (!next.ok())
        return responder.reject(next.error().message);
    // The list changes only when updated succeeded; a rejected call leaves the rules as they were.
    list = std::move(next).value();
    // Session rules are never written to disk, so they end with the run.
    if (dynamic)
        save(host, caller.extension, *rules);
    apply_and_answer(host, caller, *rules, responder);
}

void get_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, NetRuleSource source)
{
    const bool dynamic = source == NetRuleSource::Dynamic;
    const std::string method = dynamic ? "getDynamicRules" : "getSessionRules";
    if (Status checked = check_arguments({"declarativeNetRequest." + method, {{"filter", rule_filter_shape(), true}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    ExtensionRules* rules = rules_for(host, caller, responder, method);
    if (!rules)
        return;
    // Answers from memory, returning the JSON the extension gave with the priority filled in; the
    // engine is not consulted.
    responder.resolve(listed(dynamic ? rules->dynamic : rules->session, arg(args, 0)));
}

void update_dynamic_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    update_rules(host, caller, args, responder, NetRuleSource::Dynamic);
}

void update_session_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    update_rules(host, caller, args, responder, NetRuleSource::Session);
}

void get_dynamic_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    get_rules(host, caller, args, responder, NetRuleSource::Dynamic);
}

void get_session_rules(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    get_rules(host, caller, args, responder, NetRuleSource::Session);
}

void update_enabled_rulesets(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"declarativeNetRequest.updateEnabledRulesets",
        {{"options", object_shape({{"disableRulesetIds", array_shape(string_shape())}, {"enableRulesetIds", array_shape(string_shape())}})}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    ExtensionRules* rules = rules_for(host, caller, responder, "updateEnabledRulesets");
    if (!rules)
        return;
    const nlohmann::json& options = arg(args, 0);
    auto ids = [&](const char* key) {
        std::vector<std::string> list;
        if (options.contains(key) && options[key].is_array()) {
            for (const auto& id : options[key])
                list.push_back(id.get<std::string>());
        }
        return list;
    };
    auto disable = ids("disableRulesetIds");
    auto enable = ids("enableRulesetIds");
    // Every id in both lists is checked before anything changes, so one unknown id rejects the
    // whole call.
    for (const auto& id : disable) {
        if (std::none_of(rules->rulesets.begin(), rules->rulesets.end(), [&](const StaticRuleset& r) { return r.id == id; }))
            return responder.reject("Invalid ruleset id: " + id + ".");
    }
    for (const auto& id : enable) {
        if (std::none_of(rules->rulesets.begin(), rules->rulesets.end(), [&](const StaticRuleset& r) { return r.id == id; }))
            return responder.reject("Invalid ruleset id: " + id + ".");
    }
    // Counts the rulesets that would be enabled afterwards: those named in the enable list, plus
    // those already enabled and not named in the disable list. With 50 enabled, disabling one and
    // enabling two new ones gives 51, and the call is rejected.
    size_t count = 0;
    for (const auto& ruleset : rules->rulesets) {
        bool on = std::find(enable.begin(), enable.end(), ruleset.id) != enable.end()
            || (ruleset.enabled && std::find(disable.begin(), disable.end(), ruleset.id) == disable.end());
        count += on ? 1 : 0;
    }
    if (count > max_enabled_rulesets)
        return responder.reject("The number of enabled static rulesets exceeds the limit.");
    // Disabling comes first, so a ruleset named in both lists ends enabled, as in browsers.
    for (auto& ruleset : rules->rulesets) {
        if (std::find(disable.begin(), disable.end(), ruleset.id) != disable.end())
            ruleset.enabled = false;
        if (std::find(enable.begin(), enable.end(), ruleset.id) != enable.end())
            ruleset.enabled = true;
    }
    // The file is saved even when nothing changed, for example when every named ruleset already
    // had the wanted state.
    save(host, caller.extension, *rules);
    apply_and_answer(host, caller, *rules, responder);
}

void get_enabled_rulesets(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"declarativeNetRequest.getEnabledRulesets", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    ExtensionRules* rules = rules_for(host, caller, responder, "getEnabledRulesets");
    if (!rules)
        return;
    nlohmann::json ids = nlohmann::json::array();
    // The ids are listed in manifest order, not in the order they were enabled.
    for (const auto& ruleset : rules->rulesets) {
        if (ruleset.enabled)
            ids.push_back(ruleset.id);
    }
    responder.resolve(ids);
}

void get_available_static_rule_count(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"declarativeNetRequest.getAvailableStaticRuleCount", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    ExtensionRules* rules = rules_for(host, caller, responder, "getAvailableStaticRuleCount");
    if (!rules)
        return;
    size_t used = 0;
    for (auto& ruleset : rules->rulesets) {
        if (ruleset.enabled) {
            // Enabled rulesets not read yet are read here, which also reports their faults the
            // first time.
            read_ruleset(caller.extension, ruleset);
            used += ruleset.rules->size();
        }
    }
    // The subtraction is guarded so that it cannot wrap below zero.
    responder.resolve(used >= guaranteed_static_rules ? 0 : guaranteed_static_rules - used);
}

void is_regex_supported(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"declarativeNetRequest.isRegexSupported",
        {{"regexOptions", object_shape({{"regex", string_shape(), false}, {"isCaseSensitive", boolean_shape()}, {"requireCapturing", boolean_shape()}})}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    // A minimal rule carrying the regex, so that the same checks parse_net_rule gives to a
    // regexFilter decide what counts as a syntax error. isCaseSensitive and requireCapturing do
    // not change the answer.
    nlohmann::json probe{{"id", 1}, {"action", {{"type", "block"}}}, {"condition", {{"regexFilter", arg(args, 0)["regex"]}}}};
    if (!parse_net_rule(probe, NetRuleSource::Dynamic).ok())
        return responder.resolve({{"isSupported", false}, {"reason", "syntaxError"}});
    // A regular expression the engine cannot match is one this browser does not support.
    if (!check_engine_regex(arg(args, 0)["regex"].get<std::string>()).ok())
        return responder.resolve({{"isSupported", false}, {"reason", "syntaxError"}});
    responder.resolve({{"isSupported", true}});
}

void set_extension_action_options(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"declarativeNetRequest.setExtensionActionOptions",
        {{"options", object_shape({{"displayActionCountAsBadgeText", boolean_shape()}, {"tabUpdate", object_shape({}, true)}})}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    // Only the permission is checked; no state is kept for these options.
    if (!rules_for(host, caller, responder, "setExtensionActionOptions"))
        return;
    // There is no toolbar button to count on: nothing to do.
    responder.resolve();
}

// The namespace's handlers by their full method names, handed out through net_rule_methods.
const Method methods[] = {
    {"declarativeNetRequest.updateDynamicRules", From::Pages, false, "", update_dynamic_rules},
    {"declarativeNetRequest.getDynamicRules", From::Pages, false, "", get_dynamic_rules},
    {"declarativeNetRequest.updateSessionRules", From::Pages, false, "", update_session_rules},
    {"declarativeNetRequest.getSessionRules", From::Pages, false, "", get_session_rules},
    {"declarativeNetRequest.updateEnabledRulesets", From::Pages, false, "", update_enabled_rulesets},
    {"declarativeNetRequest.getEnabledRulesets", From::Pages, false, "", get_enabled_rulesets},
    {"declarativeNetRequest.getAvailableStaticRuleCount", From::Pages, false, "", get_available_static_rule_count},
    {"declarativeNetRequest.isRegexSupported", From::Pages, false, "", is_regex_supported},
    {"declarativeNetRequest.setExtensionActionOptions", From::Pages, false, "", set_extension_action_options},
};

} // namespace

std::span<const Method> net_rule_methods()
{
    return methods;
}

// Runs each time an extension loads. It rebuilds that extension's state from the manifest and the
// stored file, then puts the rules in force while pages wait.
void net_rules_loaded(Host& host, LoadedExtension& loaded)
{
    if (!uses_net_rules(loaded))
        return;
    const std::string& id = loaded.extension.id;
    ExtensionRules& rules = host.namespace_state<NetRulesState>().extensions[id];
    // Resetting drops session rules, the reported lines, the read rulesets and the applied flag
    // from any earlier load of the same id.
    rules = {};

    // The manifest's rulesets, each with its id and whether it starts enabled.
    const nlohmann::json& manifest = loaded.extension.manifest;
    const nlohmann::json* resources = nullptr;
    if (manifest.contains("declarative_net_request") && manifest["declarative_net_request"].is_object()
        && manifest["declarative_net_request"].contains("rule_resources"))
        resources = &manifest["declarative_net_request"]["rule_resources"];
    std::vector<std::string> faults;
    if (resources && resources->is_array()) {
        for (const auto& entry : *resources) {
            const std::string* ruleset_id = entry.is_object() ? string_member(entry, "id") : nullptr;
            const std::string* path = entry.is_object() ? string_member(entry, "path") : nullptr;
            // Entries need a non-empty "id" that does not start with "_" and a string "path";
            // other entries are reported and skipped.
            if (!ruleset_id || ruleset_id->empty() || ruleset_id->starts_with("_") || !path) {
                faults.push_back("a ruleset of the manifest is left out: it needs an \"id\" that does not start with \"_\" and a \"path\"");
                continue;
            }
            // The first ruleset with a given id is kept and later ones are reported.
            if (std::any_of(rules.rulesets.begin(), rules.rulesets.end(), [&](const StaticRuleset& r) { return r.id == *ruleset_id; })) {
                faults.push_back("the ruleset \"" + *ruleset_id + "\" is left out: another ruleset has the same id");
                continue;
            }
            // A ruleset starts enabled only when "enabled" is the boolean true; a missing key or
            // another type leaves it off.
            bool enabled = entry.contains("enabled") && entry["enabled"].is_boolean() && entry["enabled"].get<bool>();
            rules.rulesets.push_back({*ruleset_id, *path, enabled, std::nullopt});
        }
    } else if (resources) {
        faults.push_back("the manifest's \"rule_resources\" is not a list; no ruleset is used");
    }
    report(id, faults);

    // What the extension changed in earlier runs: its dynamic rules always, the rulesets it
    // enabled and disabled while it stays the same version.
    if (auto file = rules_file(host, id)) {
        // Reads at most max_rules_file_size bytes of the file.
        auto text = read_state_file(*file, max_rules_file_size);
        // A read error is carried into `document`, so the branch below can still tell a missing
        // file from a failed read.
        auto document = text.ok() ? parse_json(*text) : Result<nlohmann::json>(text.error());
        if (document.ok() && document->is_object()) {
            // Dynamic rules are restored whatever the stored version, through rules_of's silent
            // checks.
            rules.dynamic = rules_of(document->value("dynamic", nlohmann::json::array()), NetRuleSource::Dynamic);
            // With a matching version, the stored list replaces the manifest's flags outright: a
            // ruleset enabled by the manifest but not listed ends disabled, and listed ids that
            // match no ruleset are ignored.
            if (document->value("version", std::string()) == loaded.extension.version && (*document)["enabled"].is_array()) {
                std::set<std::string> enabled;
                for (const auto& item : (*document)["enabled"]) {
                    if (item.is_string())
                        enabled.insert(item.get<std::string>());
                }
                for (auto& ruleset : rules.rulesets)
                    ruleset.enabled = enabled.contains(ruleset.id);
            }
        } else if (!text.ok() && text.error().kind != ErrorKind::NotFound) {
            std::fprintf(stderr, "[Trov] Could not read the rules of the extension %s: %s\n", id.c_str(), text.error().message.c_str());
        }
    }
    // Pages wait for the rules, as they wait for the extension.
    host.hold_ready();
    // A weak reference, so that a callback arriving after the extension system is gone, or after
    // it has lost its host, does nothing.
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    apply(host, loaded, rules, [system] {
        if (auto held = system.lock(); held && held->host)
            held->host->release_ready();
    });
}

} // namespace trov::extensions
