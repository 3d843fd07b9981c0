// The tabs namespace: every web view of the shell's windows, popups included, is a tab of the one
// window. Each method checks its arguments before it acts and answers the browsers' error texts.

#include "app/extensions/tabs_api.h"

#include "app/extensions/api_args.h"
#include "app/main_thread.h"
#include "app/state.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trov::extensions {

namespace {

// The zoom levels the shell shows, as its own zoom keeps them.
constexpr double min_zoom = 0.3;
// tabs.setZoom rejects factors outside these bounds, and default_zoom clamps the configured zoom
// into them.
constexpr double max_zoom = 2.0;

// A script world of the shell's own, where a page cannot change what is read.
constexpr const char* reading_world = "trov-tabs";

// Every method that takes a tab id uses this one shape, so all of them check ids alike.
Shape tab_id_shape()
{
    return integer_shape(0);
}

std::string no_tab(const nlohmann::json& id)
{
    // The id is printed as its JSON text: 7 gives "No tab with id: 7.".
    return "No tab with id: " + id.dump() + ".";
}

// The tab a method names, or the active tab when it names none.
Result<Tab> target_tab(Host& host, const nlohmann::json& id)
{
    // A null id stands for an argument left out. When no tab is live, the call fails with "No
    // current window".
    if (id.is_null()) {
        if (auto active = host.tabs().active())
            return *active;
        return make_error("No current window");
    }
    double number = id.get<double>();
    // Comparing as a double before the cast keeps the conversion in range. Tab ids are ints, so a
    // larger number such as 3e9 cannot match and goes straight to the no-tab error.
    auto tab = number <= double(std::numeric_limits<int>::max()) ? host.tabs().find(int64_t(number)) : std::nullopt;
    if (!tab)
        return make_error(no_tab(id));
    return *tab;
}

// The tab's window; a tab whose window is gone is no tab.
Result<std::shared_ptr<shell::Window>> window_of(const Tab& tab)
{
    // A window that is already released, or one that still exists but is no longer alive, both
    // give the same no-tab error as an unknown id.
    auto window = tab.window.lock();
    if (!window || !window->is_alive())
        return make_error(no_tab(tab.id));
    return window;
}

// The arguments checked, then the tab that the first of them names (the active tab when it names
// none).
Result<Tab> checked_tab(Host& host, const Signature& signature, const nlohmann::json& args)
{
    // The arguments are checked first, so target_tab receives a checked first argument or null.
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return checked.error();
    return target_tab(host, arg(args, 0));
}

// The same, with the tab's window.
struct Target {
    Tab tab;
    std::shared_ptr<shell::Window> window;
};

// Used by the methods that act through the shell window, such as loading, reloading, history steps
// and zoom. The methods that only read the view use checked_tab.
Result<Target> checked_target(Host& host, const Signature& signature, const nlohmann::json& args)
{
    auto tab = TROV_TRY(checked_tab(host, signature, args));
    auto window = TROV_TRY(window_of(tab));
    return Target{std::move(tab), std::move(window)};
}

bool sees(const LoadedExtension& extension, const nlohmann::json& tab)
{
    // A described tab without an id is checked as -1, and one without a url is checked with an
    // empty string.
    return may_read_tab(extension, tab.value("id", -1), tab.value("url", std::string()));
}

// ---- get, getCurrent, query ----

void tabs_get(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    // Here the tab id is not optional, so a call never falls back to the active tab. find also
    // rejects a tab whose view has died.
    if (Status checked = check_arguments({"tabs.get", {{"tabId", tab_id_shape()}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto tab = host.tabs().find(int64_t(args[0].get<double>()));
    if (!tab)
        return responder.reject(no_tab(args[0]));
    // tab_for_extension strips the url and title when the extension may not read this tab.
    responder.resolve(tab_for_extension(caller.extension, host.tabs().describe(*tab)));
}

void tabs_get_current(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"tabs.getCurrent", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    // The extension's own pages are never tabs here.
    responder.resolve(nullptr);
}

Shape query_shape()
{
    auto flag = [](const char* name) { return Property{name, boolean_shape()}; };
    // Types and enumerated strings are checked here. As a result, tab_matches can call get on each
    // given field without a type error.
    return object_shape({
        flag("active"),
        flag("audible"),
        flag("autoDiscardable"),
        flag("currentWindow"),
        flag("discarded"),
        flag("frozen"),
        {"groupId", integer_shape(-1)},
        flag("highlighted"),
        {"index", integer_shape(0)},
        flag("lastFocusedWindow"),
        flag("muted"),
        flag("pinned"),
        {"status", string_shape({"unloaded", "loading", "complete"})},
        {"title", string_shape()},
        {"url", one_of({string_shape(), array_shape(string_shape())})},
        {"windowId", integer_shape(-2)},
        {"windowType", string_shape({"normal", "popup", "panel", "app", "devtools"})},
    });
}

bool tab_matches(const nlohmann::json& tab, const nlohmann::json& info, const std::vector<MatchPattern>& urls)
{
    // A field that is present but null counts as not given.
    auto given = [&](const char* name) { return info.contains(name) && !info[name].is_null(); };
    for (const char* flag : {"active", "audible", "autoDiscardable", "discarded", "frozen", "highlighted", "pinned"}) {
        // describe always reports pinned, discarded, frozen and autoDiscardable as false, so a
        // query with pinned set to true matches no tab.
        if (given(flag) && tab.value(flag, false) != info[flag].get<bool>())
            return false;
    }
    if (given("muted") && tab["mutedInfo"].value("muted", false) != info["muted"].get<bool>())
        return false;
    // Every tab belongs to the one window, which is the current and the last focused one.
    for (const char* flag : {"currentWindow", "lastFocusedWindow"}) {
        if (given(flag) && !info[flag].get<bool>())
            return false;
    }
    // Only window_id and -2 match. For example, windowId 5 finds nothing.
    if (given("windowId") && info["windowId"].get<double>() != window_id && info["windowId"].get<double>() != -2)
        return false;
    if (given("windowType") && info["windowType"] != "normal")
        return false;
    // groupId is always -1 in describe, so any other group finds nothing.
    if (given("groupId") && info["groupId"].get<double>() != tab.value("groupId", -1))
        return false;
    if (given("status") && tab["status"] != info["status"])
        return false;
    // The index is compared with describe's position among live tabs: index 0 matches only the
    // first live tab.
    if (given("index") && info["index"].get<double>() != tab.value("index", -1))
        return false;
    // What the extension may not read of a tab does not match.
    if (given("title") && !(tab.contains("title") && glob_matches(info["title"].get<std::string>(), tab["title"].get<std::string>())))
        return false;
    if (given("url")) {
        const std::string url = tab.value("url", std::string());
        // The tab matches when any of the parsed patterns matches its url. A url that
        // tab_for_extension stripped never matches, just as the title check above fails for a
        // stripped title.
        if (!tab.contains("url") || std::none_of(urls.begin(), urls.end(), [&](const MatchPattern& p) { return p.matches(url); }))
            return false;
    }
    return true;
}

void tabs_query(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"tabs.query", {{"queryInfo", query_shape()}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& info = args[0];
    std::vector<MatchPattern> urls;
    if (info.contains("url") && !info["url"].is_null()) {
        // A single pattern string is wrapped in an array so both forms go through one loop.
        auto list = info["url"].is_array() ? info["url"] : nlohmann::json::array({info["url"]});
        for (const auto& text : list) {
            auto pattern = MatchPattern::parse(text.get<std::string>());
            // The first pattern that fails to parse rejects the whole query, before any tab is
            // looked at.
            if (!pattern.ok())
                return responder.reject("Invalid url pattern '" + text.get<std::string>() + "'");
            urls.push_back(std::move(pattern).value());
        }
    }
    nlohmann::json found = nlohmann::json::array();
    for (const auto& tab : host.tabs().live()) {
        // Matching runs on the description the extension is allowed to see. A url or title query
        // therefore cannot reveal, by its result, fields that were hidden from it.
        auto described = tab_for_extension(caller.extension, host.tabs().describe(tab));
        if (tab_matches(described, info, urls))
            found.push_back(std::move(described));
    }
    // Results come in live order, the same order used by the index field.
    responder.resolve(std::move(found));
}

// ---- update, reload, remove, history ----

Shape update_shape()
{
    return object_shape({
        {"active", boolean_shape()},
        {"autoDiscardable", boolean_shape()},
        {"highlighted", boolean_shape()},
        {"muted", boolean_shape()},
        {"openerTabId", integer_shape(0)},
        {"pinned", boolean_shape()},
        {"selected", boolean_shape()},
        {"url", string_shape()},
    });
}

// The address an extension asks a tab to show, resolved against the extension's own address.
Result<std::string> navigable(const LoadedExtension& extension, const std::string& text)
{
    // The text is resolved against the extension's base_url. A base that fails to parse makes
    // every text invalid.
    auto base = Url::parse(extension.base_url);
    auto url = base.ok() ? base->resolve(text) : Result<Url>(base.error());
    if (!url.ok())
        return make_error("Invalid url: \"" + text + "\".");
    if (url->scheme() == "javascript") {
        // From manifest version 3 on, the message points to the scripting namespace; below that,
        // to tabs.executeScript.
        return make_error(extension.extension.manifest_version >= 3
                ? "JavaScript URLs are not allowed in chrome.tabs.update. Use chrome.scripting.executeScript instead."
                : "JavaScript URLs are not allowed in chrome.tabs.update. Use chrome.tabs.executeScript instead.");
    }
    // The application's windows show web pages; the extension's own pages open from the
    // Extensions menu in windows of their own.
    if (!url->is_http() && url->text() != "about:blank")
        return make_error("Cannot navigate to \"" + url->text() + "\": the application's windows show web pages only.");
    // The resolved, normalized address is returned, not the text as given.
    return url->text();
}

void tabs_update(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    // tabId may be left out; target_tab then takes the active tab.
    auto target = checked_target(host, {"tabs.update", {{"tabId", tab_id_shape(), true}, {"updateProperties", update_shape()}}}, args);
    if (!target.ok())
        return responder.reject(target.error().message);
    auto& tab = target->tab;
    auto& window = target->window;
    const auto& properties = args[1];
    auto given = [&](const char* name) { return properties.contains(name) && !properties[name].is_null(); };
    // pinned false is accepted and does nothing, because describe never reports a tab as pinned.
    if (given("pinned") && properties["pinned"].get<bool>())
        return responder.reject("Tabs cannot be pinned in this application.");
    // openerTabId must name a live tab, but it is not kept anywhere.
    if (given("openerTabId") && !host.tabs().find(int64_t(properties["openerTabId"].get<double>())))
        return responder.reject(no_tab(properties["openerTabId"]));
    std::optional<std::string> url;
    // Every property is validated before anything acts. A rejected call therefore neither
    // navigates, mutes nor focuses.
    if (given("url")) {
        auto address = navigable(caller.extension, properties["url"].get<std::string>());
        if (!address.ok())
            return responder.reject(address.error().message);
        url = *address;
    }

    if (url) {
        // Loading goes through the tab's shell window. A failed load is reported as if the tab
        // were gone.
        if (Status loaded = window->load_url(*url); !loaded.ok())
            return responder.reject(no_tab(tab.id));
    }
    if (given("muted"))
        (void)tab.view->set_muted(properties["muted"].get<bool>());
    // Any one of active, highlighted or selected set to true focuses the window; false values do
    // nothing.
    bool activate = (given("active") && properties["active"].get<bool>()) || (given("highlighted") && properties["highlighted"].get<bool>())
        || (given("selected") && properties["selected"].get<bool>());
    if (activate)
        (void)window->set_focus();
    nlohmann::json described = host.tabs().describe(tab);
    // describe reads the view right after load_url starts, so its url may still be the old
    // address. pendingUrl carries the requested one, and tab_for_extension strips it as well when
    // the extension may not see the tab.
    if (url)
        described["pendingUrl"] = *url;
    responder.resolve(tab_for_extension(caller.extension, std::move(described)));
}

void tabs_reload(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    const Shape properties = object_shape({{"bypassCache", boolean_shape()}});
    auto target = checked_target(host, {"tabs.reload", {{"tabId", tab_id_shape(), true}, {"reloadProperties", properties, true}}}, args);
    if (!target.ok())
        return responder.reject(target.error().message);
    auto& tab = target->tab;
    auto& window = target->window;
    const auto& options = arg(args, 1);
    // The options may be absent or null; the cache is bypassed only for an object whose
    // bypassCache is true.
    bool bypass = options.is_object() && options.value("bypassCache", false);
    // A plain reload goes through the window, while a cache-bypassing one goes through the view.
    Status done = bypass ? tab.view->reload_bypassing_cache() : window->reload();
    if (!done.ok())
        return responder.reject(no_tab(tab.id));
    responder.resolve(nullptr);
}

void tabs_remove(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"tabs.remove", {{"tabIds", one_of({tab_id_shape(), array_shape(tab_id_shape())})}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    // A single id is wrapped in an array so one loop handles both forms.
    auto ids = args[0].is_array() ? args[0] : nlohmann::json::array({args[0]});
    std::vector<std::weak_ptr<shell::Window>> windows;
    for (const auto& id : ids) {
        // Every id must resolve to a live window before anything closes. One bad id rejects the
        // whole call with nothing closed.
        auto tab = target_tab(host, id);
        auto window = tab.ok() ? window_of(*tab) : Result<std::shared_ptr<shell::Window>>(tab.error());
        if (!window.ok())
            return responder.reject(window.error().message);
        // Only weak pointers are carried into the later task, so a window that closes in the
        // meantime is skipped.
        windows.push_back(*window);
    }
    // A tab closes as its window does when the user closes it (the main window may only hide),
    // on a later turn: the engine's call that brought the request must not see its view go.
    dispatch_main_async(host.app(), [&app = host.app(), windows, responder]() mutable {
        for (const auto& weak : windows) {
            auto window = weak.lock();
            // A window is closed only when handle_close_requested returns true for it.
            if (window && window->is_alive() && app.handle_close_requested(*window))
                (void)window->close();
        }
        // The call resolves once every window has been tried, whether or not each one closed.
        responder.resolve(nullptr);
    });
}

void history_step(Host& host, const nlohmann::json& args, shell::Responder& responder, bool back)
{
    const char* name = back ? "tabs.goBack" : "tabs.goForward";
    auto target = checked_target(host, {name, {{"tabId", tab_id_shape(), true}}}, args);
    if (!target.ok())
        return responder.reject(target.error().message);
    auto& tab = target->tab;
    auto& window = target->window;
    auto history = window->history_state();
    // A history_state that fails counts as having no page in that direction. Both directions
    // answer with the same text.
    if (!history.ok() || !(back ? history->can_go_back : history->can_go_forward))
        return responder.reject("Cannot find a next page in history.");
    if (Status stepped = back ? window->go_back() : window->go_forward(); !stepped.ok())
        return responder.reject(no_tab(tab.id));
    responder.resolve(nullptr);
}

void tabs_go_back(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    history_step(host, args, responder, true);
}

void tabs_go_forward(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    history_step(host, args, responder, false);
}

// ---- zoom and language ----

void tabs_get_zoom(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    auto tab = checked_tab(host, {"tabs.getZoom", {{"tabId", tab_id_shape(), true}}}, args);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    // The zoom is read from the view of the named tab, or of the active tab when no id is given.
    responder.resolve(tab->view->zoom());
}

// The zoom a page opens at: the configured one.
double default_zoom(shell::App& app)
{
    // With no MultiWindowState, or no configured windows, the default is 1. Otherwise the first
    // window's zoom is taken as a percentage: 150 gives 1.5, and 500 is clamped to 2.0.
    auto state = app.state<MultiWindowState>();
    if (!state || state->config.windows.empty())
        return 1;
    return std::clamp(state->config.windows.front().zoom / 100.0, min_zoom, max_zoom);
}

void tabs_set_zoom(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    auto target = checked_target(host, {"tabs.setZoom", {{"tabId", tab_id_shape(), true}, {"zoomFactor", number_shape()}}}, args);
    if (!target.ok())
        return responder.reject(target.error().message);
    auto& tab = target->tab;
    auto& window = target->window;
    double factor = args[1].get<double>();
    // Zero stands for the default zoom.
    if (factor == 0)
        factor = default_zoom(host.app());
    // The negated range test also rejects NaN. For example, 0.25 is rejected while 2.0 is
    // accepted.
    if (!(factor >= min_zoom && factor <= max_zoom))
        return responder.reject("Zoom value is out of range.");
    if (Status zoomed = window->set_zoom(factor); !zoomed.ok())
        return responder.reject(no_tab(tab.id));
    // The page keeps the level for its site, as the shell's own zoom does.
    double tenths = std::round(factor * 1000) / 10;
    // The factor is rounded to tenths of a percent. 1.25 gives 125 and so "125", while 1.2345
    // gives round(1234.5) / 10 = 123.5 and so "123.5". The page call runs only if setZoom exists
    // there, and its result is ignored.
    std::string percent = tenths == std::floor(tenths) ? std::to_string(int64_t(tenths)) : nlohmann::json(tenths).dump();
    (void)window->eval("typeof setZoom === 'function' && setZoom('" + percent + "%');");
    responder.resolve(nullptr);
}

void tabs_get_zoom_settings(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    auto tab = checked_tab(host, {"tabs.getZoomSettings", {{"tabId", tab_id_shape(), true}}}, args);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    // The settings are fixed; only the default factor follows the configuration.
    responder.resolve({{"mode", "automatic"}, {"scope", "per-origin"}, {"defaultZoomFactor", default_zoom(host.app())}});
}

void tabs_detect_language(Host& host, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    auto tab = checked_tab(host, {"tabs.detectLanguage", {{"tabId", tab_id_shape(), true}}}, args);
    if (!tab.ok())
        return responder.reject(tab.error().message);
    // The language the page declares for itself.
    tab->view->run_function(reading_world, "const root = document.documentElement; return root ? String(root.lang) : '';",
        [responder](Result<std::string> lang) mutable {
            // The script runs in reading_world. A failed run, or a tag that is empty after
            // trimming, ends as "und".
            std::string tag = lang.ok() ? std::string(trim_ascii(*lang)) : std::string();
            // Only letters, digits, '-' and '_' are kept, up to 64 characters. "en-US" passes,
            // while "en US" becomes "und".
            bool plain = !tag.empty() && tag.size() <= 64
                && std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
            responder.resolve(plain ? tag : "und");
        });
}

// ---- messages ----

void tabs_send_message(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Shape options = object_shape({{"documentId", string_shape()}, {"frameId", integer_shape(0)}});
    const Signature signature{"tabs.sendMessage", {{"tabId", tab_id_shape()}, {"message", any_shape(), true}, {"options", options, true}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto tab = host.tabs().find(int64_t(args[0].get<double>()));
    // An unknown or dead tab rejects with no_receiver rather than no_tab.
    if (!tab)
        return responder.reject(no_receiver);
    const auto& given = arg(args, 2);
    std::optional<int64_t> frame;
    if (given.is_object() && given.contains("frameId") && !given["frameId"].is_null())
        frame = int64_t(given["frameId"].get<double>());
    // The targets are the caller extension's listeners in this tab, narrowed to the given frame
    // when frameId is set.
    auto targets = host.router().listeners(caller.key.extension,
        [&](const ContextKey& key) { return key.tab == tab->id && (!frame || key.frame == *frame); });
    host.router().send(targets, arg(args, 1), caller.sender, responder);
}

// [tabId, connectInfo, port]: the page side names the port it made.
void tabs_connect(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Shape info = object_shape({{"documentId", string_shape()}, {"frameId", integer_shape(0)}, {"name", string_shape()}});
    // Only the tab id and connectInfo are checked. The third element is the port id the page side
    // made, which is not part of the API's signature.
    nlohmann::json given = nlohmann::json::array({arg(args, 0), arg(args, 1)});
    if (Status checked = check_arguments({"tabs.connect", {{"tabId", tab_id_shape()}, {"connectInfo", info, true}}}, given); !checked.ok())
        return responder.reject(checked.error().message);
    std::string port = text_arg(args, 2);
    // A connection without a port id is rejected before any lookup.
    if (port.empty())
        return responder.reject("A port needs an id");
    const auto& options = arg(args, 1);
    std::optional<int64_t> frame;
    if (options.is_object() && options.contains("frameId") && !options["frameId"].is_null())
        frame = int64_t(options["frameId"].get<double>());
    std::string name = options.is_object() && options.contains("name") && options["name"].is_string() ? options["name"].get<std::string>() : "";
    auto tab = host.tabs().find(int64_t(args[0].get<double>()));
    std::vector<ContextKey> targets;
    // An unknown or dead tab still connects, but with no targets; the router gets an empty list.
    if (tab) {
        targets = host.router().listeners(caller.key.extension,
            [&](const ContextKey& key) { return key.tab == tab->id && (!frame || key.frame == *frame); });
    }
    host.router().connect(caller.key, port, name, targets, caller.sender);
    responder.resolve();
}

void tabs_create(Host&, Caller&, const nlohmann::json&, shell::Responder& responder)
{
    // The shell's windows belong to the application; extensions cannot open tabs of their own.
    responder.reject("Tabs cannot be created by extensions in this application.");
}

const Method methods[] = {
    {"tabs.get", From::Pages, false, "", tabs_get},
    {"tabs.getCurrent", From::Pages, false, "", tabs_get_current},
    {"tabs.query", From::Pages, false, "", tabs_query},
    {"tabs.update", From::Pages, false, "", tabs_update},
    {"tabs.reload", From::Pages, false, "", tabs_reload},
    {"tabs.remove", From::Pages, false, "", tabs_remove},
    {"tabs.goBack", From::Pages, false, "", tabs_go_back},
    {"tabs.goForward", From::Pages, false, "", tabs_go_forward},
    {"tabs.getZoom", From::Pages, false, "", tabs_get_zoom},
    {"tabs.setZoom", From::Pages, false, "", tabs_set_zoom},
    {"tabs.getZoomSettings", From::Pages, false, "", tabs_get_zoom_settings},
    {"tabs.detectLanguage", From::Pages, false, "", tabs_detect_language},
    {"tabs.sendMessage", From::Pages, false, "", tabs_send_message},
    {"tabs.connect", From::Pages, false, "", tabs_connect},
    {"tabs.create", From::Pages, false, "", tabs_create},
};

} // namespace

std::span<const Method> tab_methods()
{
    // The span views a static array, so it stays valid for the whole program.
    return methods;
}

bool may_read_tab(const LoadedExtension& extension, int tab, const std::string& url)
{
    // The checks run in order: the tabs permission, then activeTab for the active tab only, then
    // the granted host patterns against the url.
    if (extension.granted_permissions.contains("tabs"))
        return true;
    if (extension.active_tab == tab && extension.granted_permissions.contains("activeTab"))
        return true;
    auto parsed = Url::parse(url);
    // A url that does not parse, including a missing one, grants nothing through patterns.
    return parsed.ok()
        && std::any_of(extension.granted_patterns.begin(), extension.granted_patterns.end(), [&](const MatchPattern& p) { return p.matches(*parsed); });
}

nlohmann::json tab_for_extension(const LoadedExtension& extension, nlohmann::json tab)
{
    // A value that is not an object is returned unchanged.
    if (tab.is_object() && !sees(extension, tab)) {
        for (const char* hidden : {"url", "pendingUrl", "title", "favIconUrl"})
            tab.erase(hidden);
    }
    return tab;
}

std::optional<nlohmann::json> tab_event_for(const LoadedExtension& extension, const std::string& name, const nlohmann::json& args)
{
    if (name == "tabs.onCreated" && args.size() == 1)
        return nlohmann::json::array({tab_for_extension(extension, args[0])});
    // For an update, args holds the tab id, the change and the tab. When the extension may not see
    // the tab, hidden fields leave the change. A change left empty drops the event for this
    // extension: a title-only change is not delivered, while status with url keeps just the
    // status.
    if (name == "tabs.onUpdated" && args.size() == 3) {
        nlohmann::json change = args[1];
        if (!sees(extension, args[2])) {
            for (const char* hidden : {"url", "title", "favIconUrl"})
                change.erase(hidden);
            if (change.empty())
                return std::nullopt;
        }
        return nlohmann::json::array({args[0], std::move(change), tab_for_extension(extension, args[2])});
    }
    // Other events, and tab events of another length, pass through unchanged.
    return args;
}

} // namespace trov::extensions
