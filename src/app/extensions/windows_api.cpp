// The windows namespace: one window stands for all of the shell's windows, each of which shows
// one of its tabs. It has the focus while any of the shell's windows has it.

#include "app/extensions/windows_api.h"

#include "app/extensions/api_args.h"
#include "app/extensions/tabs_api.h"

namespace trov::extensions {

namespace {

// The window id sent in windows.onFocusChanged when the application has lost the focus.
constexpr int window_id_none = -1;
// Accepted by windows.get as naming the one window.
constexpr int window_id_current = -2;

// What the extensions were last told.
struct FocusState {
    // The active tab id last told; empty until a look or focus_told sets it.
    std::optional<int> active;
    // Whether the extensions were last told that the application has the focus.
    bool focused = false;
    // A look is due on the clock.
    bool look_armed = false;
};

// The options for get, getCurrent, getLastFocused and getAll: populate, and a windowTypes list
// limited to five names.
Shape query_options_shape()
{
    return object_shape({{"populate", boolean_shape()},
        {"windowTypes", array_shape(string_shape({"normal", "popup", "panel", "app", "devtools"}))}});
}

bool populates(const nlohmann::json& options)
{
    // Only a boolean true asks for tabs; an absent, false or non-boolean populate gives none.
    return options.is_object() && options.contains("populate") && options["populate"].is_boolean() && options["populate"].get<bool>();
}

// Whether the options ask for windows of a type other than the one window's.
bool excludes_normal(const nlohmann::json& options)
{
    // Without a windowTypes array nothing is excluded.
    if (!options.is_object() || !options.contains("windowTypes") || !options["windowTypes"].is_array())
        return false;
    const auto& types = options["windowTypes"];
    // ["popup"] excludes the window; ["normal", "app"] does not.
    return std::find(types.begin(), types.end(), "normal") == types.end();
}

nlohmann::json the_window(Host& host, Caller& caller, bool populate)
{
    // Describes the one window for the current incognito mode, with its tabs when populate is set.
    nlohmann::json window = host.tabs().describe_window(host.incognito(), populate);
    if (window.contains("tabs")) {
        // Each tab is trimmed to what this extension may read of it.
        for (auto& tab : window["tabs"])
            tab = tab_for_extension(caller.extension, std::move(tab));
    }
    return window;
}

void windows_get(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"windows.get", {{"windowId", integer_shape(window_id_current)}, {"queryOptions", query_options_shape(), true}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    double id = args[0].get<double>();
    // Only the one window's id and window_id_current name it; any other id is rejected, quoted as
    // its JSON text.
    if (id != window_id && id != window_id_current)
        return responder.reject("No window with id: " + args[0].dump() + ".");
    responder.resolve(the_window(host, caller, populates(arg(args, 1))));
}

void windows_current(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, const char* name)
{
    if (Status checked = check_arguments({name, {{"queryOptions", query_options_shape(), true}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    // getCurrent and getLastFocused both answer with the one window, since it stands for every
    // shell window.
    responder.resolve(the_window(host, caller, populates(arg(args, 0))));
}

void windows_get_current(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    windows_current(host, caller, args, responder, "windows.getCurrent");
}

void windows_get_last_focused(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    windows_current(host, caller, args, responder, "windows.getLastFocused");
}

void windows_get_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"windows.getAll", {{"queryOptions", query_options_shape(), true}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& options = arg(args, 0);
    nlohmann::json windows = nlohmann::json::array();
    // The result is an empty array when the types exclude normal, and otherwise exactly one
    // window.
    if (!excludes_normal(options))
        windows.push_back(the_window(host, caller, populates(options)));
    responder.resolve(std::move(windows));
}

void windows_create(Host&, Caller&, const nlohmann::json&, shell::Responder& responder)
{
    // The shell's windows belong to the application, as its tabs do.
    responder.reject("Windows cannot be created by extensions in this application.");
}

// Every method is open to pages with no permission; the tabs in the answers are trimmed per
// extension instead.
const Method methods[] = {
    {"windows.get", From::Pages, false, "", windows_get},
    {"windows.getCurrent", From::Pages, false, "", windows_get_current},
    {"windows.getLastFocused", From::Pages, false, "", windows_get_last_focused},
    {"windows.getAll", From::Pages, false, "", windows_get_all},
    {"windows.create", From::Pages, false, "", windows_create},
};

} // namespace

std::span<const Method> window_methods()
{
    return methods;
}

// Records what the extensions were just told, so the next look_at_focus sends no duplicate
// activation or focus change for it.
void focus_told(Host& host, int active)
{
    FocusState& state = host.namespace_state<FocusState>();
    state.active = active;
    state.focused = true;
}

void look_at_focus(Host& host)
{
    FocusState& state = host.namespace_state<FocusState>();
    auto active = host.tabs().active();
    std::optional<int> active_id = active ? std::optional<int>(active->id) : std::nullopt;
    auto live = host.tabs().live();
    // The application counts as focused when any live tab's view has the key window.
    bool focused = std::any_of(live.begin(), live.end(), [](const Tab& tab) { return tab.view->window_is_key(); });
    // The new values replace what was told; the old ones are kept for the comparisons below.
    std::optional<int> previous = std::exchange(state.active, active_id);
    bool was_focused = std::exchange(state.focused, focused);
    // Activation is told only for an active tab that differs from the last one told; having no
    // active tab tells nothing.
    if (active_id && active_id != previous) {
        nlohmann::json info{{"tabId", *active_id}, {"windowId", window_id}};
        // A previous tab that is gone is not named.
        if (previous && host.tabs().find(*previous))
            info["previousTabId"] = *previous;
        host.tab_event("tabs.onActivated", nlohmann::json::array({info}));
        // The highlighted list is always just the active tab.
        host.tab_event("tabs.onHighlighted", nlohmann::json::array({{{"windowId", window_id}, {"tabIds", {*active_id}}}}));
    }
    if (focused != was_focused)
        host.tab_event("windows.onFocusChanged", nlohmann::json::array({focused ? window_id : window_id_none}));
}

void focus_moved(Host& host)
{
    FocusState& state = host.namespace_state<FocusState>();
    // While a look is pending, further moves are dropped, so focus passing between two shell
    // windows within the delay yields a single look.
    if (std::exchange(state.look_armed, true))
        return;
    // The timer keeps only a weak reference; if the extension system or its host is gone when it
    // fires, nothing happens.
    std::weak_ptr<ExtensionSystem> weak = host.app().state<ExtensionSystem>();
    host.app().clock().run_after(focus_settle_delay, [weak] {
        auto system = weak.lock();
        if (!system || !system->host)
            return;
        // The flag is cleared before looking, so a move during the look arms a new one.
        system->host->namespace_state<FocusState>().look_armed = false;
        look_at_focus(*system->host);
    });
}

} // namespace trov::extensions
