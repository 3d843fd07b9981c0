// The toolbar action: what the extension sets is kept for the extension and per tab, a tab's own
// value before the extension's; nothing is drawn. Methods check their arguments first, with the
// browsers' texts, under the namespace the extension called.

#include "app/extensions/action_api.h"

#include "app/extensions/api_args.h"
#include "app/extensions/tabs_api.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace trov::extensions {

namespace {

// Each value indexes namespace_names and selects one of the three method tables, so the order here
// and there must match.
enum Namespace { Action, BrowserAction, PageAction };

constexpr std::array<std::string_view, 3> namespace_names{"action", "browserAction", "pageAction"};

// The settings of one action: the extension's own and each tab's, by name ("title", "badgeText",
// "badgeBackgroundColor", "badgeTextColor", "popup", "enabled", "icon").
struct ActionSettings {
    // The extension-wide values, filled with the manifest defaults by settings_of.
    nlohmann::json global = nlohmann::json::object();
    // Per tab id, only the names set for that tab; action_tab_gone drops a tab's entry.
    std::map<int64_t, nlohmann::json> tabs;
};

struct ActionState {
    // Keyed by extension id and filled lazily by settings_of; the host keeps it as its
    // ActionState.
    std::map<std::string, ActionSettings> extensions;
};

// Returns a reference into a std::map, which inserting other extensions does not invalidate.
ActionSettings& settings_of(Host& host, const LoadedExtension& loaded)
{
    auto& all = host.namespace_state<ActionState>().extensions;
    auto found = all.find(loaded.extension.id);
    if (found != all.end())
        return found->second;
    // The manifest's defaults, the first time the extension's action is asked about.
    ActionSettings& settings = all[loaded.extension.id];
    // action_key names the manifest key of the action; the code below expects "action",
    // "browser_action" or "page_action". Without one the defaults come from an empty object, so
    // the title is the extension's name and there is no popup.
    const auto key = action_key(loaded.extension.manifest);
    const nlohmann::json& declared = key ? loaded.extension.manifest[*key] : nlohmann::json::object();
    auto text = [&](const char* name) { return declared.contains(name) && declared[name].is_string() ? declared[name].get<std::string>() : std::string(); };
    std::string title = text("default_title");
    // An empty or non-string default_title falls back to the extension's name.
    settings.global["title"] = title.empty() ? loaded.extension.name : title;
    std::string popup = text("default_popup");
    // Leading slashes are dropped so the popup joins base_url once: "/ui/p.html" becomes base_url
    // + "ui/p.html". A text of only slashes becomes empty, meaning no popup.
    popup.erase(0, popup.find_first_not_of('/'));
    settings.global["popup"] = popup.empty() ? std::string() : loaded.base_url + popup;
    settings.global["badgeText"] = "";
    // Badge colors are kept as four integers from 0 to 255, the form that badge_color produces.
    settings.global["badgeBackgroundColor"] = {0, 0, 0, 0};
    settings.global["badgeTextColor"] = {0, 0, 0, 0};
    // A page action shows only on the tabs the extension shows it on.
    settings.global["enabled"] = key != "page_action";
    return settings;
}

// The value for a tab: its own, else the extension's.
nlohmann::json value_for(const ActionSettings& settings, const std::string& name, std::optional<int64_t> tab)
{
    // A tab's override counts only for the names that tab set. With only a title set on tab 5, tab
    // 5's badge text still comes from the extension's value.
    if (tab) {
        auto it = settings.tabs.find(*tab);
        if (it != settings.tabs.end() && it->second.contains(name))
            return it->second[name];
    }
    // An unknown name gives null.
    return settings.global.value(name, nlohmann::json());
}

Signature signature_of(Namespace ns, const char* method, std::vector<Parameter> parameters)
{
    // For example, BrowserAction and "setTitle" give "browserAction.setTitle", the name the
    // argument checks report under.
    return {std::string(namespace_names[ns]) + "." + method, std::move(parameters)};
}

Shape details(std::vector<Property> properties)
{
    // Every details object also accepts a tabId; without one the call works on the extension's own
    // setting.
    properties.push_back({"tabId", integer_shape(0)});
    return object_shape(std::move(properties));
}

// Where a call gives its tab: as "tabId" of its details, or as its first argument.
enum class TabIn { Details, Argument };

// The tab a call names, its arguments checked first; none for the extension's own setting.
Result<std::optional<int64_t>> named_tab(Host& host, const Signature& signature, const nlohmann::json& args, TabIn where)
{
    TROV_TRY_STATUS(check_arguments(signature, args));
    // The get<int64_t> below relies on the argument check having accepted the tab as an integer.
    const nlohmann::json tab = where == TabIn::Details ? args[0].value("tabId", nlohmann::json()) : arg(args, 0);
    if (tab.is_null())
        return std::optional<int64_t>();
    const int64_t id = tab.get<int64_t>();
    // A tab id unknown to the host's tabs is refused, for example "No tab with id: 7.".
    if (!host.tabs().find(id))
        return make_error("No tab with id: " + std::to_string(id) + ".");
    return std::optional<int64_t>(id);
}

void store(Host& host, Caller& caller, const std::string& name, std::optional<int64_t> tab, nlohmann::json value)
{
    ActionSettings& settings = settings_of(host, caller.extension);
    (tab ? settings.tabs[*tab] : settings.global)[name] = std::move(value);
}

// setTitle, setBadgeText, setBadgeBackgroundColor, setBadgeTextColor, setPopup and setIcon.
template<Namespace ns>
void set_value(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, const char* method, Property property,
    const char* name)
{
    const Signature signature = signature_of(ns, method, {{"details", details({property})}});
    auto tab = named_tab(host, signature, args, TabIn::Details);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    const nlohmann::json& given = args[0];
    // A property left out or given as null yields a null value here.
    nlohmann::json value = given.value(property.name, nlohmann::json());
    const std::string setting = name;
    // Colors are stored normalized, so a getter returns the four-integer array even after a set
    // with "red" or "#f00".
    if (setting == "badgeBackgroundColor" || setting == "badgeTextColor") {
        auto color = badge_color(value);
        if (!color)
            return responder.reject(invocation_error(signature, "The color specification could not be parsed."));
        value = *color;
    } else if (setting == "popup") {
        // A page of the extension, written relative to its folder; empty for none.
        std::string popup = value.get<std::string>();
        // A full address inside the extension is cut to its relative part. Any other text with a
        // colon, such as another site's address, is refused, and a plain relative path passes.
        if (popup.starts_with(caller.extension.base_url))
            popup.erase(0, caller.extension.base_url.size());
        else if (popup.find(':') != std::string::npos)
            return responder.reject(invocation_error(signature, "The popup must be a page of the extension."));
        popup.erase(0, popup.find_first_not_of('/'));
        // Stored as a full address under base_url, or empty for none, the same form settings_of
        // uses for the default.
        value = popup.empty() ? std::string() : caller.extension.base_url + popup;
    } else if (setting == "badgeText" && value.is_null()) {
        value = "";
    }
    store(host, caller, setting, *tab, std::move(value));
    responder.resolve();
}

template<Namespace ns>
void get_value(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, const char* method, const char* name)
{
    const Signature signature = signature_of(ns, method, {{"details", details({})}});
    auto tab = named_tab(host, signature, args, TabIn::Details);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    // Without a tabId the extension's own value is answered.
    responder.resolve(value_for(settings_of(host, caller.extension), name, *tab));
}

template<Namespace ns>
void set_icon(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature = signature_of(ns, "setIcon",
        {{"details", details({{"imageData", one_of({object_shape({}, true)})}, {"path", one_of({string_shape(), object_shape({}, true)})}})}});
    auto tab = named_tab(host, signature, args, TabIn::Details);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    const nlohmann::json& given = args[0];
    // When both are given, imageData is kept and path is ignored.
    const bool image = given.contains("imageData") && !given["imageData"].is_null();
    const bool path = given.contains("path") && !given["path"].is_null();
    if (!image && !path)
        return responder.reject("Either path or imageData property must be specified.");
    // Kept as given; nothing shows it.
    store(host, caller, "icon", *tab, image ? given["imageData"] : given["path"]);
    responder.resolve();
}

// enable, disable, isEnabled and, for a page action, show and hide: an optional tab id.
template<Namespace ns>
void enabling(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, const char* method, std::optional<bool> to)
{
    const bool needs_tab = ns == PageAction;
    // The third field is the only difference between namespaces: true for action and
    // browserAction, false for pageAction's show, hide and isShown.
    const Signature signature = signature_of(ns, method, {{"tabId", integer_shape(0), !needs_tab}});
    auto tab = named_tab(host, signature, args, TabIn::Argument);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    // With no target state the call is isEnabled or isShown, and it answers the value that counts
    // for the tab.
    if (!to)
        return responder.resolve(value_for(settings_of(host, caller.extension), "enabled", *tab));
    // Enabling without a tab changes the extension's value, but a tab that set its own value keeps
    // it.
    store(host, caller, "enabled", *tab, *to);
    responder.resolve();
}

template<Namespace ns>
void get_user_settings(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments(signature_of(ns, "getUserSettings", {}), args); !checked.ok())
        return responder.reject(checked.error().message);
    // There is no toolbar to be on.
    responder.resolve({{"isOnToolbar", false}});
}

// The popup of the action for the tab, relative to the extension's folder; none without one.
std::optional<std::string> popup_for(Host& host, const LoadedExtension& loaded, std::optional<int64_t> tab)
{
    nlohmann::json popup = value_for(settings_of(host, loaded), "popup", tab);
    // Stored popups always begin with base_url, so a string no longer than that is the empty
    // "none". Otherwise the prefix is cut: base_url + "p.html" gives "p.html".
    if (!popup.is_string() || popup.get<std::string>().size() <= loaded.base_url.size())
        return std::nullopt;
    return popup.get<std::string>().substr(loaded.base_url.size());
}

template<Namespace ns>
void open_popup(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature = signature_of(ns, "openPopup", {{"options", object_shape({{"windowId", integer_shape()}}), true}});
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    // Only the single window_id is accepted; any other windowId is refused as "No window with id:
    // 3.".
    const nlohmann::json window = arg(args, 0).is_object() ? arg(args, 0).value("windowId", nlohmann::json()) : nlohmann::json();
    if (!window.is_null() && window != window_id)
        return responder.reject("No window with id: " + window.dump() + ".");
    auto active = host.tabs().active();
    // The active tab's popup override counts first; with no active tab, only the extension's popup
    // does.
    auto popup = popup_for(host, caller.extension, active ? std::optional<int64_t>(active->id) : std::nullopt);
    if (!popup)
        return responder.reject("Extension does not have a popup on the active tab.");
    // The promise is resolved before the popup page is shown.
    responder.resolve();
    host.show_page(caller.key.extension, popup);
}

// Builds the sixteen entries for one namespace at compile time. For pageAction, the enable,
// disable and isEnabled entries are named show, hide and isShown.
template<Namespace ns>
constexpr std::array<Method, 16> methods_of()
{
    using R = shell::Responder;
    using J = nlohmann::json;
    return {{
        {ns == Action ? "action.setTitle" : ns == BrowserAction ? "browserAction.setTitle" : "pageAction.setTitle", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { set_value<ns>(h, c, a, r, "setTitle", {"title", string_shape(), false}, "title"); }},
        {ns == Action ? "action.getTitle" : ns == BrowserAction ? "browserAction.getTitle" : "pageAction.getTitle", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { get_value<ns>(h, c, a, r, "getTitle", "title"); }},
        {ns == Action ? "action.setBadgeText" : ns == BrowserAction ? "browserAction.setBadgeText" : "pageAction.setBadgeText", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { set_value<ns>(h, c, a, r, "setBadgeText", {"text", string_shape()}, "badgeText"); }},
        {ns == Action ? "action.getBadgeText" : ns == BrowserAction ? "browserAction.getBadgeText" : "pageAction.getBadgeText", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { get_value<ns>(h, c, a, r, "getBadgeText", "badgeText"); }},
        {ns == Action ? "action.setBadgeBackgroundColor" : ns == BrowserAction ? "browserAction.setBadgeBackgroundColor" : "pageAction.setBadgeBackgroundColor",
            From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) {
                set_value<ns>(h, c, a, r, "setBadgeBackgroundColor", {"color", one_of({string_shape(), array_shape(integer_shape())}), false},
                    "badgeBackgroundColor");
            }},
        {ns == Action ? "action.getBadgeBackgroundColor" : ns == BrowserAction ? "browserAction.getBadgeBackgroundColor" : "pageAction.getBadgeBackgroundColor",
            From::Pages, false, "", [](Host& h, Caller& c, const J& a, R& r) { get_value<ns>(h, c, a, r, "getBadgeBackgroundColor", "badgeBackgroundColor"); }},
        {ns == Action ? "action.setBadgeTextColor" : ns == BrowserAction ? "browserAction.setBadgeTextColor" : "pageAction.setBadgeTextColor", From::Pages,
            false, "",
            [](Host& h, Caller& c, const J& a, R& r) {
                set_value<ns>(h, c, a, r, "setBadgeTextColor", {"color", one_of({string_shape(), array_shape(integer_shape())}), false}, "badgeTextColor");
            }},
        {ns == Action ? "action.getBadgeTextColor" : ns == BrowserAction ? "browserAction.getBadgeTextColor" : "pageAction.getBadgeTextColor", From::Pages,
            false, "", [](Host& h, Caller& c, const J& a, R& r) { get_value<ns>(h, c, a, r, "getBadgeTextColor", "badgeTextColor"); }},
        {ns == Action ? "action.setPopup" : ns == BrowserAction ? "browserAction.setPopup" : "pageAction.setPopup", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { set_value<ns>(h, c, a, r, "setPopup", {"popup", string_shape(), false}, "popup"); }},
        {ns == Action ? "action.getPopup" : ns == BrowserAction ? "browserAction.getPopup" : "pageAction.getPopup", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { get_value<ns>(h, c, a, r, "getPopup", "popup"); }},
        {ns == Action ? "action.setIcon" : ns == BrowserAction ? "browserAction.setIcon" : "pageAction.setIcon", From::Pages, false, "", set_icon<ns>},
        {ns == Action ? "action.enable" : ns == BrowserAction ? "browserAction.enable" : "pageAction.show", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { enabling<ns>(h, c, a, r, ns == PageAction ? "show" : "enable", true); }},
        {ns == Action ? "action.disable" : ns == BrowserAction ? "browserAction.disable" : "pageAction.hide", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { enabling<ns>(h, c, a, r, ns == PageAction ? "hide" : "disable", false); }},
        {ns == Action ? "action.isEnabled" : ns == BrowserAction ? "browserAction.isEnabled" : "pageAction.isShown", From::Pages, false, "",
            [](Host& h, Caller& c, const J& a, R& r) { enabling<ns>(h, c, a, r, ns == PageAction ? "isShown" : "isEnabled", std::nullopt); }},
        {ns == Action ? "action.getUserSettings" : ns == BrowserAction ? "browserAction.getUserSettings" : "pageAction.getUserSettings", From::Pages, false,
            "", get_user_settings<ns>},
        {ns == Action ? "action.openPopup" : ns == BrowserAction ? "browserAction.openPopup" : "pageAction.openPopup", From::Pages, false, "",
            open_popup<ns>},
    }};
}

// One table per namespace, built once during static initialization.
const auto action_table = methods_of<Action>();
const auto browser_action_table = methods_of<BrowserAction>();
const auto page_action_table = methods_of<PageAction>();

std::vector<Method> all_methods()
{
    // Concatenates the 48 entries in the order action, browserAction, pageAction.
    std::vector<Method> all;
    for (const auto* table : {&action_table, &browser_action_table, &page_action_table}) {
        all.insert(all.end(), table->begin(), table->end());
    }
    return all;
}

} // namespace

std::optional<nlohmann::json> badge_color(const nlohmann::json& value)
{
    if (value.is_array()) {
        // The array form must be exactly four integers from 0 to 255 and is returned unchanged;
        // [255, 0, 0] is refused for its length.
        if (value.size() != 4)
            return std::nullopt;
        for (const auto& part : value) {
            if (!part.is_number_integer() || part.get<int64_t>() < 0 || part.get<int64_t>() > 255)
                return std::nullopt;
        }
        return value;
    }
    if (!value.is_string())
        return std::nullopt;
    std::string text = value.get<std::string>();
    // Lowercased first so that "RED" and "#FFF" match the names and hex digits below.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, std::array<int, 4>> names{{"black", {0, 0, 0, 255}}, {"white", {255, 255, 255, 255}},
        {"red", {255, 0, 0, 255}}, {"green", {0, 128, 0, 255}}, {"blue", {0, 0, 255, 255}}, {"transparent", {0, 0, 0, 0}}};
    if (auto named = names.find(text); named != names.end())
        return nlohmann::json(named->second);
    if (text.starts_with('#')) {
        std::string digits = text.substr(1);
        // Three or four hex digits are doubled: "#f0a" becomes "ff00aa", giving [255, 0, 170,
        // 255], and "#f0a8" also sets alpha to 136.
        if (digits.size() == 3 || digits.size() == 4) {
            std::string longer;
            for (char c : digits)
                longer += std::string(2, c);
            digits = longer;
        }
        if (digits.size() != 6 && digits.size() != 8)
            return std::nullopt;
        // Alpha stays 255 when only six digits are given.
        std::array<int, 4> parts{0, 0, 0, 255};
        for (size_t i = 0; i < digits.size() / 2; ++i) {
            int high = hex_digit_value(digits[2 * i]);
            int low = hex_digit_value(digits[2 * i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            parts[i] = high * 16 + low;
        }
        return nlohmann::json(parts);
    }
    int r = 0, g = 0, b = 0;
    double a = 1;
    int used = 0;
    // %n counts the characters consumed, so any text after the closing parenthesis fails the size
    // test. The format's spaces and %d allow whitespace around each comma.
    if (std::sscanf(text.c_str(), "rgba(%d ,%d ,%d ,%lf)%n", &r, &g, &b, &a, &used) == 4 && size_t(used) == text.size()) {
    } else if (used = 0; std::sscanf(text.c_str(), "rgb(%d ,%d ,%d)%n", &r, &g, &b, &used) == 3 && size_t(used) == text.size()) {
    } else {
        return std::nullopt;
    }
    // Written as a negated range so that a NaN alpha, which sscanf accepts, is refused too.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255 || !(a >= 0 && a <= 1))
        return std::nullopt;
    // Alpha is scaled and rounded: rgba(255, 0, 0, 0.5) gives 0.5 * 255 + 0.5 = 128. The rgb form
    // keeps a at 1, which gives 255.
    return nlohmann::json::array({r, g, b, int(a * 255 + 0.5)});
}

std::span<const Method> action_methods()
{
    // Built on the first call; the span points into this static vector and stays valid for the
    // program's life.
    static const std::vector<Method> methods = all_methods();
    return methods;
}

void action_tab_gone(Host& host, int tab)
{
    // Drops that tab's overrides in every extension, so a later tab with the same id starts from
    // the extension's values.
    for (auto& [extension, settings] : host.namespace_state<ActionState>().extensions)
        settings.tabs.erase(tab);
}

void choose_extension(shell::App& app, const std::string& id)
{
    // Does nothing when the ExtensionSystem state or its host is missing.
    if (auto system = app.state<ExtensionSystem>(); system && system->host)
        choose_extension(*system->host, id);
}

void choose_extension(Host& host, const std::string& id)
{
    LoadedExtension* loaded = host.extension(id);
    if (!loaded)
        return;
    // The user chose the extension: it may act on the tab in front, as when its button is pressed.
    host.grant_active_tab(id);
    // The grant above holds even when the action turns out to be disabled or absent.
    const auto key = action_key(loaded->extension.manifest);
    // Without an action, the extension's page is shown instead, if open_page gives one.
    if (!key) {
        if (auto page = host.open_page(id))
            host.show_page(id, page);
        return;
    }
    auto active = host.tabs().active();
    std::optional<int64_t> tab = active ? std::optional<int64_t>(active->id) : std::nullopt;
    // A disabled action does nothing more. The stored value is always a boolean, coming either
    // from the defaults or from enabling.
    if (!value_for(settings_of(host, *loaded), "enabled", tab).get<bool>())
        return;
    // A popup takes precedence over the onClicked event.
    if (auto popup = popup_for(host, *loaded, tab))
        return host.show_page(id, popup);
    // Maps the manifest key to the namespace the event is sent under.
    const std::string ns = *key == "action" ? "action" : *key == "browser_action" ? "browserAction" : "pageAction";
    // The active tab as tab_for_extension presents it to this extension, or null when there is no
    // active tab.
    nlohmann::json described = active ? tab_for_extension(*loaded, host.tabs().describe(*active)) : nlohmann::json(nullptr);
    host.broadcast(id, ns + ".onClicked", nlohmann::json::array({described}), true);
}

} // namespace trov::extensions
