// The webNavigation namespace: events in the order browsers give them for each frame
// (onBeforeNavigate, onCommitted, onDOMContentLoaded, onCompleted, or onErrorOccurred), and the
// frames of a tab as the extension knows them.

#include "app/extensions/web_navigation_api.h"

#include "app/extensions/api_args.h"

#include <chrono>
#include <limits>
#include <set>

namespace trov::extensions {

namespace {

// The permission that gates getFrame and getAllFrames and picks which loaded extensions hear
// events; frame reports check it themselves in the handler.
constexpr const char* permission = "webNavigation";

// parent is 0 when the frame's parent is the top frame and -1 otherwise, as its committed report
// said; url is the address it reported then.
struct FrameRecord {
    int64_t parent = -1;
    std::string url;
};

// The document a tab's main frame shows, as far as navigation goes.
struct TopDocument {
    // The address of the last committed top document, replaced again by same-document navigations;
    // it is compared without its fragment to pick the event kind.
    std::string url;
    // Set by a failed step and cleared when the next navigation starts; while it is set, Finished
    // tells nothing and getFrame reports errorOccurred.
    bool failed = false;
    // The extensions told that it was parsed.
    std::set<std::string> parsed_told;
};

// One per host through namespace_state. tops is keyed by tab and shared by all extensions, since
// the platform reports it; frames is kept per extension, because subframe ids come from each
// extension's own frame contexts.
struct NavigationState {
    std::map<int, TopDocument> tops;
    // The frames below the top that reported themselves, by extension and tab.
    std::map<std::pair<std::string, int>, std::map<int64_t, FrameRecord>> frames;
};

NavigationState& state_of(Host& host)
{
    return host.namespace_state<NavigationState>();
}

// Milliseconds since the epoch with a microsecond fraction: 1,500 microseconds become 1.5.
double time_stamp()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// Only frame 0, the main frame, is outermost_frame; processId is always -1.
nlohmann::json details(int tab, int64_t frame, int64_t parent, const std::string& url)
{
    return {{"tabId", tab}, {"frameId", frame}, {"parentFrameId", parent}, {"url", url}, {"timeStamp", time_stamp()},
        {"frameType", frame == 0 ? "outermost_frame" : "sub_frame"}, {"documentLifecycle", "active"}, {"processId", -1}};
}

// Adds the fields that onCommitted and the same-document events carry; the qualifiers are always
// an empty list.
nlohmann::json committed(nlohmann::json info, const char* transition)
{
    info["transitionType"] = transition;
    info["transitionQualifiers"] = nlohmann::json::array();
    return info;
}

void tell(Host& host, const std::string& extension, const std::string& event, const nlohmann::json& info)
{
    host.broadcast(extension, "webNavigation." + event, nlohmann::json::array({info}), true);
}

// Every extension that may hear navigations.
template<typename F>
void each_listener(Host& host, F&& told)
{
    // Goes by the granted permission alone; no host permission for the tab's address is looked at.
    for (const auto& [id, loaded] : host.extensions()) {
        if (loaded.granted_permissions.contains(permission))
            told(id);
    }
}

// Cuts at the first '#'; with none, find gives npos and substr keeps the whole address, so "a#b"
// and "a" both give "a".
std::string without_fragment(const std::string& url)
{
    return url.substr(0, url.find('#'));
}

// ---- what the frames report: [kind, whether the frame's parent is the top frame] ----

void web_navigation_frame(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    // Resolved at once and with nothing, so a caller without content or without the permission is
    // not told it was refused; its report is simply dropped.
    responder.resolve();
    if (!caller.content || !caller.extension.granted_permissions.contains(permission))
        return;
    const std::string kind = text_arg(args, 0);
    const std::string& extension = caller.key.extension;
    const int tab = caller.key.tab;
    const int64_t frame = caller.key.frame;
    const std::string url = caller.sender.value("url", std::string());
    auto& state = state_of(host);
    if (frame == 0) {
        // The top frame's load is the platform's to report; its parsing is the frame's.
        auto& top = state.tops[tab];
        // parsed_told makes onDOMContentLoaded go out once per extension per document: whichever
        // comes first, this report or the Finished step, tells it, and the Committed step clears
        // the set.
        if (kind == "domContentLoaded" && top.parsed_told.insert(extension).second)
            tell(host, extension, "onDOMContentLoaded", details(tab, 0, -1, url));
        return;
    }
    // operator[] makes an empty map for this extension and tab on its first report.
    auto& frames = state.frames[{extension, tab}];
    if (kind == "committed") {
        // A true second argument means the parent is the top frame (0); an absent or non-boolean
        // argument, or false, gives -1.
        int64_t parent = arg(args, 1).is_boolean() && arg(args, 1).get<bool>() ? 0 : -1;
        // A second commit under the same frame id replaces the record.
        frames[frame] = {parent, url};
        // A subframe is first known at its commit, so its before-navigate and commit events are
        // told together.
        tell(host, extension, "onBeforeNavigate", details(tab, frame, parent, url));
        tell(host, extension, "onCommitted", committed(details(tab, frame, parent, url), "auto_subframe"));
        return;
    }
    // Later reports from a frame that never committed are dropped.
    auto known = frames.find(frame);
    if (known == frames.end())
        return;
    if (kind == "domContentLoaded")
        tell(host, extension, "onDOMContentLoaded", details(tab, frame, known->second.parent, url));
    else if (kind == "completed")
        tell(host, extension, "onCompleted", details(tab, frame, known->second.parent, url));
}

// ---- getFrame, getAllFrames ----

nlohmann::json frame_info(int64_t frame, int64_t parent, const std::string& url, bool failed)
{
    // Only the top frame can carry errorOccurred true; subframe callers always pass false.
    return {{"frameId", frame}, {"parentFrameId", parent}, {"url", url}, {"errorOccurred", failed}, {"processId", -1},
        {"frameType", frame == 0 ? "outermost_frame" : "sub_frame"}, {"documentLifecycle", "active"}};
}

std::optional<Tab> tab_of(Host& host, const nlohmann::json& id)
{
    double number = id.get<double>();
    // Ids above the int range give no tab instead of being cast; otherwise the truncated id is
    // looked up, and an unknown one gives nullopt.
    return number <= double(std::numeric_limits<int>::max()) ? host.tabs().find(int64_t(number)) : std::nullopt;
}

nlohmann::json top_info(Host& host, const Tab& tab)
{
    // operator[] records an empty TopDocument for a tab with no navigation yet, so failed reads
    // false; navigation_tab_gone removes it.
    auto& top = state_of(host).tops[tab.id];
    // The address comes from the view, not from top.url.
    return frame_info(0, -1, tab.view->url().value_or(""), top.failed);
}

void web_navigation_get_frame(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Shape shape = object_shape({{"tabId", integer_shape(0)}, {"frameId", integer_shape(0), false}, {"processId", integer_shape()},
        {"documentId", string_shape()}});
    if (Status checked = check_arguments({"webNavigation.getFrame", {{"details", shape}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& asked = args[0];
    // Absent or null tabId is rejected here, beyond what the shape check asks.
    if (!asked.contains("tabId") || asked["tabId"].is_null())
        return responder.reject("No tab id was given.");
    auto tab = tab_of(host, asked["tabId"]);
    // An unknown tab resolves to null rather than rejecting.
    if (!tab)
        return responder.resolve(nullptr);
    int64_t frame = int64_t(asked["frameId"].get<double>());
    // Frame 0 is answered from the tab for every caller; other frames come only from the caller's
    // own records.
    if (frame == 0)
        return responder.resolve(top_info(host, *tab));
    auto& frames = state_of(host).frames[{caller.key.extension, tab->id}];
    auto found = frames.find(frame);
    if (found == frames.end())
        return responder.resolve(nullptr);
    responder.resolve(frame_info(frame, found->second.parent, found->second.url, false));
}

void web_navigation_get_all_frames(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Shape shape = object_shape({{"tabId", integer_shape(0), false}});
    if (Status checked = check_arguments({"webNavigation.getAllFrames", {{"details", shape}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto tab = tab_of(host, args[0]["tabId"]);
    if (!tab)
        return responder.resolve(nullptr);
    // The top frame is always first, whether or not any frame reported.
    nlohmann::json all = nlohmann::json::array({top_info(host, *tab)});
    // Only frames whose API still listens are there.
    auto live = host.router().listeners(caller.key.extension, [&](const ContextKey& key) { return !key.is_page() && key.tab == tab->id; });
    for (const auto& [frame, record] : state_of(host).frames[{caller.key.extension, tab->id}]) {
        bool listening = std::any_of(live.begin(), live.end(), [&](const ContextKey& key) { return key.frame == frame; });
        if (listening)
            all.push_back(frame_info(frame, record.parent, record.url, false));
    }
    responder.resolve(all);
}

// webNavigation.frame names no permission and is open to any caller, since its handler checks the
// permission and quietly ignores callers itself.
const Method methods[] = {
    {"webNavigation.getFrame", From::Pages, false, permission, web_navigation_get_frame},
    {"webNavigation.getAllFrames", From::Pages, false, permission, web_navigation_get_all_frames},
    {"webNavigation.frame", From::Anywhere, false, "", web_navigation_frame},
};

} // namespace

std::span<const Method> web_navigation_methods()
{
    return methods;
}

void top_frame_navigated(Host& host, int tab, const shell::TabNavigation& navigation)
{
    auto& state = state_of(host);
    auto& top = state.tops[tab];
    const std::string& url = navigation.url;
    using Step = shell::TabNavigation::Step;
    switch (navigation.step) {
    case Step::Started:
        top.failed = false;
        // Started clears the failure and tells each listener the navigation began.
        each_listener(host, [&](const std::string& id) { tell(host, id, "onBeforeNavigate", details(tab, 0, -1, url)); });
        break;
    case Step::Committed:
        top.url = url;
        // A new document has not been parsed for anyone yet.
        top.parsed_told.clear();
        // The frames below went with the document.
        std::erase_if(state.frames, [&](const auto& entry) { return entry.first.second == tab; });
        each_listener(host, [&](const std::string& id) { tell(host, id, "onCommitted", committed(details(tab, 0, -1, url), "link")); });
        break;
    case Step::Finished:
        // After a failure no completion is told, so that navigation's events end at
        // onErrorOccurred.
        if (top.failed)
            break;
        each_listener(host, [&](const std::string& id) {
            // The document was parsed before it loaded, whether or not its frame told so yet.
            if (top.parsed_told.insert(id).second)
                tell(host, id, "onDOMContentLoaded", details(tab, 0, -1, url));
            tell(host, id, "onCompleted", details(tab, 0, -1, url));
        });
        break;
    case Step::Failed: {
        top.failed = true;
        nlohmann::json info = details(tab, 0, -1, url);
        // An empty platform error gives net::ERR_ABORTED and any other text gives net::ERR_FAILED;
        // the text itself is not passed on.
        info["error"] = navigation.error.empty() ? "net::ERR_ABORTED" : "net::ERR_FAILED";
        each_listener(host, [&](const std::string& id) { tell(host, id, "onErrorOccurred", info); });
        break;
    }
    case Step::SameDocument: {
        // "p#a" then "p#b" gives onReferenceFragmentUpdated, "p" then "q" gives
        // onHistoryStateUpdated; two equal addresses also count as a fragment change.
        const bool fragment = without_fragment(top.url) == without_fragment(url);
        top.url = url;
        each_listener(host, [&](const std::string& id) {
            tell(host, id, fragment ? "onReferenceFragmentUpdated" : "onHistoryStateUpdated", committed(details(tab, 0, -1, url), "link"));
        });
        break;
    }
    }
}

// Forgets the tab's top document and every extension's frames in it.
void navigation_tab_gone(Host& host, int tab)
{
    auto& state = state_of(host);
    state.tops.erase(tab);
    std::erase_if(state.frames, [&](const auto& entry) { return entry.first.second == tab; });
}

} // namespace trov::extensions
