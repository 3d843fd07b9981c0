// The scripting namespace and the MV2 injection methods of tabs. Each method checks its
// arguments before it acts and answers the browsers' error texts; what reaches a frame is the
// body of an async function that answers its result as JSON text ([value]), built here.

#include "app/extensions/scripting_api.h"

#include "app/extensions/api_args.h"
#include "app/extensions/content.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/names.h"
#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace trov::extensions {

namespace {

// The registered scripts an extension keeps: a few entries with their file names.
constexpr size_t max_scripts_file_size = 4 * 1024 * 1024;

// The MV3 refusal text, the same whichever frame was refused; MV2 calls use mv2_refused instead,
// which names the address.
const char* const page_refused = "Cannot access contents of the page. Extension manifest must request permission to access the respective host.";

// A content script the extension registered: as the API describes it, and the texts of its files.
struct Registered {
    // The full description with defaults filled in by described(); getRegisteredContentScripts
    // answers it and keep_registered writes it to disk.
    nlohmann::json info;
    // Parsed from info["matches"]; registered_from refuses a script whose list is missing or
    // empty.
    std::vector<MatchPattern> matches;
    std::vector<MatchPattern> exclude_matches;
    // File texts are read when the script is registered or updated, and registered_scripts_for
    // serves them from here.
    std::vector<SourceFile> js;
    std::vector<SourceFile> css;
};

// One injection under way: the frames it waits for and what those answered.
struct Run {
    // The caller's extension id; scripting_executed compares it, with the tab, so that only that
    // extension's frames in that tab can answer the run.
    std::string extension;
    int tab = 0;
    // The order of the answer: 0 first when the top frame is a target, then the frames below in
    // the order inject chose them.
    std::vector<int64_t> frames;
    // Frames still to answer; finish runs when this empties or when the answer timer fires,
    // whichever comes first.
    std::set<int64_t> outstanding;
    std::map<int64_t, nlohmann::json> results;
    // Holds the first error any frame reported; later errors are dropped, and finish then rejects
    // the whole run, discarding every result.
    std::optional<std::string> error;
    // MV3 answers [{frameId, result}], MV2 the values; style sheets answer nothing.
    enum class Answer { Injections, Values, Nothing } answer = Answer::Injections;
    // A responder that does nothing, so that runs[id] can build a Run before inject puts the
    // caller's responder in place.
    shell::Responder responder{[](Result<nlohmann::json>) {}};
};

struct ScriptingState {
    // Starts at 1 and grows by one per injection, so a run id is not reused within one state.
    uint64_t next_run = 1;
    std::map<uint64_t, Run> runs;
    // The address of each frame below a top frame, as its API told it.
    std::map<ContextKey, std::string> frame_urls;
    // Keyed by extension id, in registration order; getRegisteredContentScripts and
    // registered_scripts_for answer in this order.
    std::map<std::string, std::vector<Registered>> registered;
};

// Every function here reaches the runs, frame addresses and registered scripts through this one
// state.
ScriptingState& state_of(Host& host)
{
    return host.namespace_state<ScriptingState>();
}

// Whether the extension may script a document at `url` in the tab: a host permission for it, or
// the active tab granted for the tab.
bool may_access(const LoadedExtension& extension, int tab, const std::string& url)
{
    // With activeTab granted for this tab, any address passes, even one that does not parse.
    if (extension.active_tab == tab && extension.granted_permissions.contains("activeTab"))
        return true;
    // Otherwise an address that does not parse is refused, and one that parses needs at least one
    // granted pattern to match it.
    auto parsed = Url::parse(url);
    return parsed.ok()
        && std::any_of(extension.granted_patterns.begin(), extension.granted_patterns.end(), [&](const MatchPattern& p) { return p.matches(*parsed); });
}

std::string mv2_refused(const std::string& url)
{
    return "Cannot access contents of url \"" + url + "\". Extension manifest must request permission to access this host.";
}

bool given(const nlohmann::json& object, const char* name)
{
    // Absent and null count alike, and a non-object such as a missing argument gives false, so
    // given(arg(args, 0), "ids") is safe with no filter.
    return object.is_object() && object.contains(name) && !object[name].is_null();
}

// ---- what reaches a frame ----

// Waits for the document to be parsed unless the caller asked for at once.
std::string waiting_for_document(bool immediately)
{
    if (immediately)
        return "";
    // At 'interactive' or 'complete' the body runs on at once; the listener is added with once so
    // it removes itself.
    return "if (document.readyState === 'loading') await new Promise((r) => addEventListener('DOMContentLoaded', r, { once: true }));\n";
}

std::string answering(const std::string& value)
{
    // Wrapping the value in an array gives JSON text even for a bare string or undefined, which
    // frame_answered unwraps as value[0]; `value` appears twice, so callers pass the name of a
    // variable.
    return "return JSON.stringify([(" + value + ") === undefined ? null : (" + value + ")]);";
}

std::string function_body(const std::string& source, const nlohmann::json& args, bool immediately)
{
    // The function source is called with the arguments spread from their JSON text; the newline
    // before ")" keeps a trailing line comment in the source from swallowing it. For example, "()
    // => 1" with [] becomes "await (() => 1\n)(...[])". Invalid UTF-8 in the arguments is replaced
    // rather than thrown.
    return waiting_for_document(immediately) + "const trovValue = await (" + source + "\n)(..." + args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        + ");\n" + answering("trovValue");
}

// Files run one after another as scripts; the value of the last one is the result.
std::string files_body(const std::vector<SourceFile>& files, const std::string& base_url, bool immediately)
{
    // trovValue is declared before the loop, so when no file is given the answer is [null].
    std::string body = waiting_for_document(immediately) + "let trovValue;\n";
    for (const auto& file : files) {
        // Only a file with a path gets a sourceURL; MV2 code has an empty path and runs unnamed.
        std::string named = file.path.empty() ? file.text : file.text + "\n//# sourceURL=" + base_url + file.path;
        // An indirect eval runs each text in global scope, so it does not see the body's locals,
        // and it yields the completion value of the script's last statement.
        body += "trovValue = (0, eval)(" + js_string_literal(named) + ");\n";
    }
    return body + answering("trovValue");
}

// Style sheets: each insertion adopts a sheet of its own; a removal takes back the latest sheet of
// the same text and origin. The sheets are kept in the world of the extension.
std::string css_body(const std::string& css, const std::string& origin, bool remove)
{
    // The key joins origin and text with a newline, so the same CSS inserted as AUTHOR and as USER
    // keeps two separate lists.
    std::string key = js_string_literal(origin + "\n" + css);
    // Each injection is a fresh function body, so the map lives on globalThis to outlast it; the
    // first call creates it.
    std::string body = "const trovSheets = globalThis.__trovInsertedSheets || (globalThis.__trovInsertedSheets = new Map());\n"
                       "const trovList = trovSheets.get("
        + key + ") || [];\ntrovSheets.set(" + key + ", trovList);\n";
    if (remove) {
        // A removal pops the most recently inserted sheet; with none inserted it changes nothing
        // and still answers [null].
        body += "const trovSheet = trovList.pop();\n"
                "if (trovSheet) document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== trovSheet);\n";
    } else {
        body += "const trovSheet = new CSSStyleSheet();\ntrovSheet.replaceSync(" + js_string_literal(css)
            + ");\ndocument.adoptedStyleSheets = [...document.adoptedStyleSheets, trovSheet];\ntrovList.push(trovSheet);\n";
    }
    // Style sheets always answer [null], which frame_answered records as null.
    return body + "return '[null]';";
}

// Stops at the first name that is not a relative path or cannot be read, and fails the whole list
// with the same message either way.
Result<std::vector<SourceFile>> read_files(const LoadedExtension& extension, const nlohmann::json& names)
{
    std::vector<SourceFile> files;
    for (const auto& name : names) {
        std::string text = name.get<std::string>();
        auto relative = relative_path(text);
        auto read = relative ? read_extension_file(extension.extension.folder, *relative) : Result<std::string>(make_error("not a file"));
        if (!read.ok())
            return make_error("Could not load file: '" + text + "'.");
        files.push_back({relative ? *relative : text, std::move(read).value()});
    }
    return files;
}

// ---- running in frames ----

void finish(Host& host, uint64_t id)
{
    // Either the last frame's answer or the timer calls this; whichever comes second finds no run
    // and returns.
    auto& runs = state_of(host).runs;
    auto found = runs.find(id);
    if (found == runs.end())
        return;
    // The run is moved out and erased before its responder answers, so any answer arriving later
    // finds no run and is ignored.
    Run run = std::move(found->second);
    runs.erase(found);
    if (run.error)
        return run.responder.reject(*run.error);
    nlohmann::json answer = nlohmann::json::array();
    // Frames that never answered before the timer are skipped, so frames [0, 5, 7] with 7 silent
    // answer only the entries for 0 and 5.
    for (int64_t frame : run.frames) {
        auto result = run.results.find(frame);
        if (result == run.results.end())
            continue;
        if (run.answer == Run::Answer::Injections)
            answer.push_back({{"frameId", frame}, {"result", result->second}});
        else
            answer.push_back(result->second);
    }
    // CSS runs resolve with null; the others resolve with the array, which may be empty.
    run.responder.resolve(run.answer == Run::Answer::Nothing ? nlohmann::json(nullptr) : answer);
}

// A frame's answer: the JSON text of [value], or the message of what it threw.
void frame_answered(Host& host, uint64_t id, int64_t frame, const Result<std::string>& answer)
{
    auto& runs = state_of(host).runs;
    auto found = runs.find(id);
    // erase returns 0 for a frame that was not outstanding, so a second answer from the same
    // frame, or one from a frame outside the run, is dropped.
    if (found == runs.end() || !found->second.outstanding.erase(frame))
        return;
    Run& run = found->second;
    if (answer.ok()) {
        // Parsing does not throw; text that is not a one-element array records null for the frame.
        auto value = nlohmann::json::parse(*answer, nullptr, false);
        run.results[frame] = value.is_array() && value.size() == 1 ? value[0] : nlohmann::json(nullptr);
    } else if (!run.error) {
        run.error = answer.error().message;
    }
    if (run.outstanding.empty())
        finish(host, id);
}

// Built by scripting_execute_script, css_call and mv2_call, then handed to inject, which decides
// the frames and starts the run.
struct Injection {
    // A tab id above the int range arrives clamped to its maximum and then matches no tab.
    int tab = 0;
    // Frames named by the caller; none: the top frame, or every frame with `all_frames`.
    std::optional<std::vector<int64_t>> frame_ids;
    bool all_frames = false;
    std::string body;
    // False runs the body in content_world(extension); true runs it with no world given.
    bool main_world = false;
    Run::Answer answer = Run::Answer::Injections;
    // Selects the MV2 error texts, which name the refused address.
    bool mv2 = false;
};

// Runs the body in the frames the injection names, where the extension may access them.
void inject(Host& host, Caller& caller, const Injection& injection, shell::Responder& responder)
{
    LoadedExtension& extension = caller.extension;
    auto tab = host.tabs().find(injection.tab);
    // An unknown tab rejects before any state is touched.
    if (!tab)
        return responder.reject("No tab with id: " + std::to_string(injection.tab) + ".");
    // A tab with no address is checked as "", which passes only through activeTab.
    const std::string tab_url = tab->view->url().value_or("");
    // The top frame is checked even when only frames below it are named, so a refused top document
    // refuses the whole call.
    if (!may_access(extension, tab->id, tab_url))
        return responder.reject(injection.mv2 ? mv2_refused(tab_url) : page_refused);

    ScriptingState& state = state_of(host);
    // The frames below the top whose API listens in the tab now.
    std::vector<ContextKey> below = host.router().listeners(extension.extension.id, [&](const ContextKey& key) {
        return !key.is_page() && key.tab == tab->id && key.frame != 0;
    });
    // Addresses recorded for frames of this extension and tab that no longer listen are dropped
    // here, so the map holds only live frames.
    std::erase_if(state.frame_urls, [&](const auto& entry) {
        return entry.first.extension == extension.extension.id && entry.first.tab == tab->id
            && std::find(below.begin(), below.end(), entry.first) == below.end();
    });
    // A listening frame whose API has not yet called scripting.registered has no address, so it
    // cannot be named and allFrames leaves it out.
    auto url_of = [&](const ContextKey& key) {
        auto found = state.frame_urls.find(key);
        return found == state.frame_urls.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
    };

    // Without frameIds the top frame is always a target; with frameIds it is one only when 0 is
    // listed.
    bool top = true;
    std::vector<ContextKey> frames;
    if (injection.frame_ids) {
        top = false;
        for (int64_t id : *injection.frame_ids) {
            if (id == 0) {
                top = true;
                continue;
            }
            // Any unknown or addressless id rejects the whole call before a run exists, so no
            // frame runs anything.
            auto key = std::find_if(below.begin(), below.end(), [&](const ContextKey& k) { return k.frame == id; });
            if (key == below.end() || !url_of(*key))
                return responder.reject("No frame with id " + std::to_string(id) + " in tab with id " + std::to_string(tab->id) + ".");
            // A named frame that may not be accessed rejects the call, whereas allFrames quietly
            // leaves such a frame out.
            if (!may_access(extension, tab->id, *url_of(*key)))
                return responder.reject(injection.mv2 ? mv2_refused(*url_of(*key)) : page_refused);
            // Repeated ids collapse, so [0, 3, 3] targets the top frame and frame 3 once each.
            if (std::find(frames.begin(), frames.end(), *key) == frames.end())
                frames.push_back(*key);
        }
    } else if (injection.all_frames) {
        // Frames the extension may not access are left out, as browsers leave them.
        for (const auto& key : below) {
            auto url = url_of(key);
            if (url && may_access(extension, tab->id, *url))
                frames.push_back(key);
        }
    }

    // The run is recorded before any frame receives the body, so even an immediate answer finds
    // it.
    uint64_t id = state.next_run++;
    Run& run = state.runs[id];
    run.extension = extension.extension.id;
    run.tab = tab->id;
    run.answer = injection.answer;
    // The caller's responder moves into the run and answers only in finish.
    run.responder = responder;
    if (top) {
        run.frames.push_back(0);
        run.outstanding.insert(0);
    }
    for (const auto& key : frames) {
        run.frames.push_back(key.frame);
        run.outstanding.insert(key.frame);
    }

    shell::App& app = host.app();
    // The callbacks may fire after the extension system or its host is gone, so they look the host
    // up through the app each time and do nothing when it is missing.
    auto host_of = [&app]() -> Host* {
        auto system = app.state<ExtensionSystem>();
        return system ? system->host.get() : nullptr;
    };
    if (top) {
        std::optional<std::string> world;
        // The world stays empty when MAIN was asked for.
        if (!injection.main_world)
            world = content_world(extension);
        // The top frame runs the body through the tab's view and answers under frame id 0.
        tab->view->run_function(world, injection.body, [host_of, id](Result<std::string> answer) {
            if (Host* h = host_of())
                frame_answered(*h, id, 0, answer);
        });
    }
    // Frames below the top get the body as an "execute" event over the router, and their API
    // answers through scripting.executed with this run id.
    nlohmann::json event{{"type", "execute"}, {"run", id}, {"body", injection.body}, {"world", injection.main_world ? "MAIN" : "ISOLATED"}};
    for (const auto& key : frames)
        host.router().post(key, event);
    // A frame whose document went away never answers.
    if (!frames.empty()) {
        // Only runs with frames below the top get a timer; when it fires, finish answers with
        // whatever has arrived. A run aimed at the top frame alone waits for its run_function
        // callback.
        app.clock().run_after(frame_answer_limit, [host_of, id] {
            if (Host* h = host_of())
                finish(*h, id);
        });
    }
}

// ---- scripting.executeScript, insertCSS, removeCSS ----

Shape target_shape()
{
    // tabId and target carry false here, as id does in registered_shape; the handlers read these
    // fields without checking that they exist.
    Shape shape = object_shape({
        {"tabId", integer_shape(0), false},
        {"frameIds", array_shape(integer_shape(0))},
        {"documentIds", array_shape(string_shape())},
        {"allFrames", boolean_shape()},
    });
    shape.name = "scripting.InjectionTarget";
    return shape;
}

// Wraps the injection shape as the method's single parameter.
Signature injection_signature(const char* method, Shape shape, const char* parameter)
{
    return {method, {{parameter, std::move(shape)}}};
}

Signature execute_signature()
{
    Shape shape = object_shape({
        {"target", target_shape(), false},
        {"func", any_shape()},
        {"args", array_shape(any_shape())},
        {"files", array_shape(string_shape())},
        {"world", string_shape({"ISOLATED", "MAIN"})},
        {"injectImmediately", boolean_shape()},
    });
    shape.name = "scripting.ScriptInjection";
    return injection_signature("scripting.executeScript", shape, "injection");
}

Signature css_signature(const char* method)
{
    Shape shape = object_shape({
        {"target", target_shape(), false},
        {"css", string_shape()},
        {"files", array_shape(string_shape())},
        {"origin", string_shape({"AUTHOR", "USER"})},
    });
    shape.name = "scripting.CSSInjection";
    return injection_signature(method, shape, "injection");
}

// The target's frames, after the checks the argument shapes cannot make.
Result<Injection> target_of(const Signature& signature, const nlohmann::json& target)
{
    Injection injection;
    // The id comes as a double and is clamped before the cast, so 3e9 becomes 2147483647 instead
    // of overflowing.
    injection.tab = int(std::min(target["tabId"].get<double>(), double(std::numeric_limits<int>::max())));
    // documentIds is refused whenever it is given, even when the rest of the target is valid.
    if (given(target, "documentIds"))
        return make_error(invocation_error(signature, "Error at parameter 'injection': Error at property 'target': Document ids are not supported here."));
    injection.all_frames = given(target, "allFrames") && target["allFrames"].get<bool>();
    if (given(target, "frameIds")) {
        // Only allFrames true conflicts with frameIds; allFrames false beside frameIds is
        // accepted.
        if (injection.all_frames)
            return make_error("Cannot specify both 'allFrames' and 'frameIds'.");
        // emplace marks frameIds as given even for an empty list, and inject treats that apart
        // from an absent list.
        injection.frame_ids.emplace();
        for (const auto& id : target["frameIds"])
            injection.frame_ids->push_back(int64_t(id.get<double>()));
    }
    return injection;
}

void scripting_execute_script(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature = execute_signature();
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& details = args[0];
    // A function arrives as {"$function": its source}; anything else was no function.
    std::optional<std::string> source;
    if (given(details, "func")) {
        const auto& func = details["func"];
        // The value must be an object with exactly one key, "$function", holding a string; any
        // other shape is reported with its found type.
        if (!func.is_object() || func.size() != 1 || !func.contains("$function") || !func["$function"].is_string()) {
            return responder.reject(invocation_error(signature, "Error at parameter 'injection': Error at property 'func': Invalid type: expected function, found "
                    + found_type_name(func) + "."));
        }
        source = func["$function"].get<std::string>();
    }
    // Both given or neither given is refused.
    if (source.has_value() == given(details, "files"))
        return responder.reject("Exactly one of 'func' and 'files' must be specified");
    // args goes only with func, so args beside files is refused.
    if (given(details, "args") && !source)
        return responder.reject("'args' may only be used with 'func'.");
    // An empty files list is refused here, so files_body always gets at least one file.
    if (given(details, "files") && details["files"].empty())
        return responder.reject("At least one file must be specified.");
    auto injection = target_of(signature, details["target"]);
    if (!injection.ok())
        return responder.reject(injection.error().message);
    bool immediately = given(details, "injectImmediately") && details["injectImmediately"].get<bool>();
    if (source) {
        // Without args the function is called with no arguments.
        injection->body = function_body(*source, given(details, "args") ? details["args"] : nlohmann::json::array(), immediately);
    } else {
        auto files = read_files(caller.extension, details["files"]);
        if (!files.ok())
            return responder.reject(files.error().message);
        // The extension's base address joined to each file's path becomes its sourceURL.
        injection->body = files_body(*files, caller.extension.base_url, immediately);
    }
    // A missing world runs isolated, and so does any value other than "MAIN".
    injection->main_world = details.value("world", nlohmann::json("ISOLATED")) == "MAIN";
    inject(host, caller, *injection, responder);
}

// insertCSS and removeCSS share every check; they differ only in the method name and the body
// css_body builds.
void css_call(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, bool remove)
{
    const Signature signature = css_signature(remove ? "scripting.removeCSS" : "scripting.insertCSS");
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& details = args[0];
    // An empty css string still counts as given.
    if (given(details, "css") == given(details, "files"))
        return responder.reject("Exactly one of 'css' and 'files' must be specified.");
    auto injection = target_of(signature, details["target"]);
    if (!injection.ok())
        return responder.reject(injection.error().message);
    std::string css;
    if (given(details, "files")) {
        auto files = read_files(caller.extension, details["files"]);
        if (!files.ok())
            return responder.reject(files.error().message);
        // File texts are joined, each followed by a newline, into one sheet: a.css "x" and b.css
        // "y" become "x\ny\n". A removal finds the sheet only if it builds the same text and
        // origin.
        for (const auto& file : *files)
            css += file.text + "\n";
    } else {
        css = details["css"].get<std::string>();
    }
    injection->body = css_body(css, details.value("origin", nlohmann::json("AUTHOR")).get<std::string>(), remove);
    // CSS calls resolve with null whatever the frames answer.
    injection->answer = Run::Answer::Nothing;
    inject(host, caller, *injection, responder);
}

void scripting_insert_css(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    css_call(host, caller, args, responder, false);
}

void scripting_remove_css(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    css_call(host, caller, args, responder, true);
}

// ---- what the extension's API in a frame asks and answers ----

// [run, JSON text of [value] or null, error or null]
void scripting_executed(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    // The frame's own call resolves at once; the run's result reaches the extension through the
    // run's responder.
    responder.resolve();
    // Calls that do not come from a content frame, and ids that are not unsigned numbers, are
    // ignored.
    if (!caller.content || !arg(args, 0).is_number_unsigned())
        return;
    auto& runs = state_of(host).runs;
    auto found = runs.find(arg(args, 0).get<uint64_t>());
    // Only a frame the injection went to answers it.
    if (found == runs.end() || found->second.extension != caller.key.extension || found->second.tab != caller.key.tab || caller.key.frame == 0)
        return;
    // A string second argument is the answer; otherwise a string third argument is the error, and
    // without one the error is "The script failed".
    Result<std::string> answer = arg(args, 1).is_string() ? Result<std::string>(arg(args, 1).get<std::string>())
                                                          : Result<std::string>(make_error(arg(args, 2).is_string() ? arg(args, 2).get<std::string>() : "The script failed"));
    frame_answered(host, found->first, caller.key.frame, answer);
}

// The frame's API starts: it learns the registered scripts for its address.
void scripting_registered(Host& host, Caller& caller, const nlohmann::json&, shell::Responder& responder)
{
    if (!caller.content)
        return responder.reject("scripting.registered is for the frames of tabs");
    // A frame whose sender has no url records "", which later fails to parse in may_access unless
    // activeTab applies.
    const std::string url = caller.sender.value("url", std::string());
    // Only frames below the top are recorded; inject takes the top frame's address from the tab's
    // view.
    if (caller.key.frame != 0)
        state_of(host).frame_urls[caller.key] = url;
    // The top flag decides whether scripts without allFrames apply.
    responder.resolve(registered_scripts_for(host, caller.extension, url, caller.key.frame == 0));
}

// ---- registered content scripts ----

Shape registered_shape()
{
    auto strings = [] { return array_shape(string_shape()); };
    Shape shape = object_shape({
        {"id", string_shape(), false},
        {"matches", strings()},
        {"excludeMatches", strings()},
        {"js", strings()},
        {"css", strings()},
        {"allFrames", boolean_shape()},
        {"matchOriginAsFallback", boolean_shape()},
        {"runAt", string_shape({"document_start", "document_end", "document_idle"})},
        {"world", string_shape({"ISOLATED", "MAIN"})},
        {"persistAcrossSessions", boolean_shape()},
    });
    shape.name = "scripting.RegisteredContentScript";
    return shape;
}

// The script as the API describes it, with what was left out at its default.
nlohmann::json described(const nlohmann::json& given_script)
{
    // Defaults first, then every non-null given field over them: {id:"a", allFrames:null} keeps
    // allFrames false and persistAcrossSessions true.
    nlohmann::json info{{"id", given_script["id"]}, {"allFrames", false}, {"matchOriginAsFallback", false}, {"runAt", "document_idle"},
        {"world", "ISOLATED"}, {"persistAcrossSessions", true}};
    for (const auto& [key, value] : given_script.items()) {
        if (!value.is_null())
            info[key] = value;
    }
    return info;
}

// Reads what the description names: its patterns and files. `info` is complete.
Result<Registered> registered_from(const LoadedExtension& extension, const nlohmann::json& info)
{
    const std::string id = info["id"].get<std::string>();
    Registered script;
    script.info = info;
    // Missing and empty matches are refused alike.
    if (!info.contains("matches") || info["matches"].empty())
        return make_error("Script with ID '" + id + "' must specify 'matches'");
    // At least one of js and css must list a file.
    if (info.value("js", nlohmann::json::array()).empty() && info.value("css", nlohmann::json::array()).empty())
        return make_error("Script with ID '" + id + "' must specify at least one 'css' or 'js' file.");
    for (const char* list : {"matches", "excludeMatches"}) {
        if (!info.contains(list))
            continue;
        size_t index = 0;
        for (const auto& text : info[list]) {
            auto pattern = MatchPattern::parse(text.get<std::string>());
            if (!pattern.ok())
                return make_error("Script with ID '" + id + "' has invalid value for " + list + "[" + std::to_string(index) + "]: " + pattern.error().message);
            (std::string_view(list) == "matches" ? script.matches : script.exclude_matches).push_back(std::move(pattern).value());
            ++index;
        }
    }
    for (const char* list : {"js", "css"}) {
        if (!info.contains(list))
            continue;
        // A file that cannot be read fails the whole script with read_files' message.
        auto files = TROV_TRY(read_files(extension, info[list]));
        (std::string_view(list) == "js" ? script.js : script.css) = std::move(files);
    }
    return script;
}

Status check_id(const std::string& id)
{
    // Only empty ids and ids starting with '_' are refused; any other text passes.
    if (id.empty())
        return make_error("Script's ID must not be empty");
    if (id.front() == '_')
        return make_error("Script's ID '" + id + "' must not start with '_'");
    return {};
}

std::optional<std::filesystem::path> scripts_file(Host& host, const std::string& extension)
{
    // Without a storage folder nothing is written or restored.
    auto folder = host.storage_folder();
    if (!folder)
        return std::nullopt;
    return *folder / (storage_name(extension) + ".scripts.json");
}

// Keeps the scripts that are to outlive the session in the extension's state folder.
void keep_registered(Host& host, const std::string& extension)
{
    auto file = scripts_file(host, extension);
    if (!file)
        return;
    nlohmann::json kept = nlohmann::json::array();
    // The whole list is rewritten after each change; scripts with persistAcrossSessions false are
    // left out of the file.
    for (const auto& script : state_of(host).registered[extension]) {
        if (script.info.value("persistAcrossSessions", true))
            kept.push_back(script.info);
    }
    std::error_code error;
    // With nothing to keep and no file yet, no file is created; an existing file is overwritten
    // with "[]", so removed scripts do not come back when the extension loads again.
    Status written = kept.empty() && !std::filesystem::exists(*file, error) ? Status() : write_file_atomic(*file, kept.dump(), 0600);
    if (!written.ok())
        std::fprintf(stderr, "[Trov] Could not keep the registered scripts of the extension %s: %s\n", extension.c_str(), written.error().message.c_str());
}

std::vector<std::string> ids_of(const nlohmann::json& filter)
{
    std::vector<std::string> ids;
    // Callers test given(filter, "ids") themselves, because {ids: []} selects nothing while no ids
    // selects every script.
    if (given(filter, "ids")) {
        for (const auto& id : filter["ids"])
            ids.push_back(id.get<std::string>());
    }
    return ids;
}

Shape filter_shape()
{
    Shape shape = object_shape({{"ids", array_shape(string_shape())}});
    shape.name = "scripting.ContentScriptFilter";
    return shape;
}

void scripting_register(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"scripting.registerContentScripts", {{"scripts", array_shape(registered_shape())}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto& list = state_of(host).registered[caller.key.extension];
    std::vector<Registered> added;
    // The set starts with the ids already registered, so an id clashing with an existing script,
    // or repeated within this call, is refused.
    std::set<std::string> ids;
    for (const auto& script : list)
        ids.insert(script.info["id"].get<std::string>());
    // Everything is checked before anything is registered.
    for (const auto& given_script : args[0]) {
        const std::string id = given_script["id"].get<std::string>();
        if (Status valid = check_id(id); !valid.ok())
            return responder.reject(valid.error().message);
        if (!ids.insert(id).second)
            return responder.reject("Duplicate script ID '" + id + "'");
        // described fills the defaults, and registered_from reads the files now.
        auto script = registered_from(caller.extension, described(given_script));
        if (!script.ok())
            return responder.reject(script.error().message);
        added.push_back(std::move(script).value());
    }
    for (auto& script : added)
        list.push_back(std::move(script));
    keep_registered(host, caller.key.extension);
    responder.resolve(nullptr);
}

void scripting_get_registered(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"scripting.getRegisteredContentScripts", {{"filter", filter_shape(), true}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto ids = ids_of(arg(args, 0));
    nlohmann::json found = nlohmann::json::array();
    for (const auto& script : state_of(host).registered[caller.key.extension]) {
        // Without ids every script is listed; with an empty ids list nothing is.
        if (!given(arg(args, 0), "ids") || std::find(ids.begin(), ids.end(), script.info["id"]) != ids.end())
            found.push_back(script.info);
    }
    responder.resolve(found);
}

void scripting_update(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"scripting.updateContentScripts", {{"scripts", array_shape(registered_shape())}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto& list = state_of(host).registered[caller.key.extension];
    std::vector<std::pair<size_t, Registered>> changed;
    std::set<std::string> seen;
    for (const auto& given_script : args[0]) {
        const std::string id = given_script["id"].get<std::string>();
        // Existence is checked before repetition, so an unknown id repeated twice reports it as
        // nonexistent.
        auto at = std::find_if(list.begin(), list.end(), [&](const Registered& r) { return r.info["id"] == id; });
        if (at == list.end())
            return responder.reject("Nonexistent script ID '" + id + "'");
        if (!seen.insert(id).second)
            return responder.reject("Duplicate script ID '" + id + "'");
        // The stored description with the given non-null fields laid over it; a list such as
        // matches is replaced whole, not merged.
        nlohmann::json info = at->info;
        for (const auto& [key, value] : given_script.items()) {
            if (!value.is_null())
                info[key] = value;
        }
        // Files are read again, so an update picks up their current texts.
        auto script = registered_from(caller.extension, info);
        if (!script.ok())
            return responder.reject(script.error().message);
        changed.emplace_back(size_t(at - list.begin()), std::move(script).value());
    }
    // The list does not change until all scripts pass, so the recorded indexes still point at the
    // right entries.
    for (auto& [index, script] : changed)
        list[index] = std::move(script);
    keep_registered(host, caller.key.extension);
    responder.resolve(nullptr);
}

void scripting_unregister(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"scripting.unregisterContentScripts", {{"filter", filter_shape(), true}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto& list = state_of(host).registered[caller.key.extension];
    // No filter, or a filter without ids, removes every script.
    if (given(arg(args, 0), "ids")) {
        auto ids = ids_of(arg(args, 0));
        for (const auto& id : ids) {
            if (Status valid = check_id(id); !valid.ok())
                return responder.reject(valid.error().message);
            // One unknown id refuses the whole call, and nothing is removed.
            if (std::none_of(list.begin(), list.end(), [&](const Registered& r) { return r.info["id"] == id; }))
                return responder.reject("Nonexistent script ID '" + id + "'");
        }
        std::erase_if(list, [&](const Registered& r) { return std::find(ids.begin(), ids.end(), r.info["id"]) != ids.end(); });
    } else {
        list.clear();
    }
    keep_registered(host, caller.key.extension);
    responder.resolve(nullptr);
}

// ---- tabs.executeScript, insertCSS and removeCSS of version 2 ----

Signature mv2_signature(const char* method)
{
    Shape details = object_shape({
        {"code", string_shape()},
        {"file", string_shape()},
        {"allFrames", boolean_shape()},
        {"frameId", integer_shape(0)},
        {"matchAboutBlank", boolean_shape()},
        {"runAt", string_shape({"document_start", "document_end", "document_idle"})},
        {"cssOrigin", string_shape({"author", "user"})},
    });
    details.name = "extensionTypes.InjectDetails";
    // tabId may be left out, and then mv2_call uses the active tab.
    return {method, {{"tabId", integer_shape(0), true}, {"details", details}}};
}

enum class Mv2 { Script, InsertCss, RemoveCss };

void mv2_call(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder, Mv2 kind)
{
    const char* method = kind == Mv2::Script ? "tabs.executeScript" : kind == Mv2::InsertCss ? "tabs.insertCSS" : "tabs.removeCSS";
    // Extensions of manifest version 3 or above are refused these calls.
    if (caller.extension.extension.manifest_version >= 3)
        return responder.reject(std::string(method) + " is not supported");
    const Signature signature = mv2_signature(method);
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    const auto& details = args[1];
    if (given(details, "code") && given(details, "file"))
        return responder.reject("Code and file should not be specified at the same time in the second argument.");
    if (!given(details, "code") && !given(details, "file"))
        return responder.reject("No source code or file specified.");
    // allFrames true beside frameId is refused; allFrames false beside frameId is accepted.
    if (given(details, "allFrames") && details["allFrames"].get<bool>() && given(details, "frameId"))
        return responder.reject("Cannot specify both 'allFrames' and 'frameId'.");

    Injection injection;
    injection.mv2 = true;
    // A null tabId means the active tab; with no active tab the call is refused.
    if (!args[0].is_null()) {
        injection.tab = int(std::min(args[0].get<double>(), double(std::numeric_limits<int>::max())));
    } else {
        auto active = host.tabs().active();
        if (!active)
            return responder.reject("No current window");
        injection.tab = active->id;
    }
    injection.all_frames = given(details, "allFrames") && details["allFrames"].get<bool>();
    if (given(details, "frameId"))
        injection.frame_ids = std::vector<int64_t>{int64_t(details["frameId"].get<double>())};

    std::vector<SourceFile> source;
    if (given(details, "file")) {
        // The single file name is put in a one-element array for read_files.
        auto files = read_files(caller.extension, nlohmann::json::array({details["file"]}));
        if (!files.ok())
            return responder.reject(files.error().message);
        source = std::move(files).value();
    } else {
        // Code has no file to name.
        source.push_back({"", details["code"].get<std::string>()});
    }
    // Only document_start runs at once; document_end and document_idle both wait for
    // DOMContentLoaded.
    bool immediately = details.value("runAt", nlohmann::json("document_idle")) == "document_start";
    if (kind == Mv2::Script) {
        // Code gets an empty base, and its empty path leaves it without a sourceURL in any case.
        injection.body = files_body(source, source.front().path.empty() ? "" : caller.extension.base_url, immediately);
        // MV2 answers the bare values, not frameId/result pairs.
        injection.answer = Run::Answer::Values;
    } else {
        // The lowercase MV2 origins are mapped to the names the scripting calls use, so both APIs
        // build the same key for the same text and origin.
        std::string origin = details.value("cssOrigin", nlohmann::json("author")) == "user" ? "USER" : "AUTHOR";
        // source holds one entry here, so front() is its whole text.
        injection.body = css_body(source.front().text, origin, kind == Mv2::RemoveCss);
        injection.answer = Run::Answer::Nothing;
    }
    inject(host, caller, injection, responder);
}

// scripting.executed and scripting.registered are the calls the frames' API makes back; the others
// are calls extensions make.
const Method methods[] = {
    {"scripting.executeScript", From::Pages, false, "scripting", scripting_execute_script},
    {"scripting.insertCSS", From::Pages, false, "scripting", scripting_insert_css},
    {"scripting.removeCSS", From::Pages, false, "scripting", scripting_remove_css},
    {"scripting.registerContentScripts", From::Pages, false, "scripting", scripting_register},
    {"scripting.getRegisteredContentScripts", From::Pages, false, "scripting", scripting_get_registered},
    {"scripting.updateContentScripts", From::Pages, false, "scripting", scripting_update},
    {"scripting.unregisterContentScripts", From::Pages, false, "scripting", scripting_unregister},
    {"scripting.executed", From::Anywhere, false, "", scripting_executed},
    {"scripting.registered", From::Anywhere, false, "", scripting_registered},
    {"tabs.executeScript", From::Pages, false, "",
        [](Host& h, Caller& c, const nlohmann::json& a, shell::Responder& r) { mv2_call(h, c, a, r, Mv2::Script); }},
    {"tabs.insertCSS", From::Pages, false, "",
        [](Host& h, Caller& c, const nlohmann::json& a, shell::Responder& r) { mv2_call(h, c, a, r, Mv2::InsertCss); }},
    {"tabs.removeCSS", From::Pages, false, "",
        [](Host& h, Caller& c, const nlohmann::json& a, shell::Responder& r) { mv2_call(h, c, a, r, Mv2::RemoveCss); }},
};

} // namespace

std::span<const Method> scripting_methods()
{
    return methods;
}

// Drops the recorded addresses of every extension's frames in the tab; runs aimed at the tab end
// through their own answers or timer.
void scripting_tab_gone(Host& host, int tab)
{
    std::erase_if(state_of(host).frame_urls, [&](const auto& entry) { return entry.first.tab == tab; });
}

void scripting_loaded(Host& host, LoadedExtension& loaded)
{
    auto file = scripts_file(host, loaded.extension.id);
    if (!file)
        return;
    auto text = read_state_file(*file, max_scripts_file_size);
    // A missing file restores nothing; other read errors fall through and are logged below.
    if (!text.ok() && text.error().kind == ErrorKind::NotFound)
        return;
    // A failed read and unparsable text both give a non-array, which is logged and ignored.
    auto kept = text.ok() ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!kept.is_array()) {
        std::fprintf(stderr, "[Trov] Could not read the registered scripts of the extension %s\n", loaded.extension.id.c_str());
        return;
    }
    auto& list = state_of(host).registered[loaded.extension.id];
    // The list on disk replaces whatever this extension had in memory.
    list.clear();
    const Shape shape = registered_shape();
    for (const auto& info : kept) {
        // What does not read as a registered script, or names files that are gone, is left out.
        if (!info.is_object() || value_fault(shape, info) || !check_id(info["id"].get<std::string>()).ok())
            continue;
        // When an id repeats, the first entry wins.
        if (std::any_of(list.begin(), list.end(), [&](const Registered& r) { return r.info["id"] == info["id"]; }))
            continue;
        // Files are read again now, so a script whose files are gone is logged and skipped.
        auto script = registered_from(loaded, described(info));
        if (script.ok())
            list.push_back(std::move(script).value());
        else
            std::fprintf(stderr, "[Trov] Could not restore a registered script of the extension %s: %s\n", loaded.extension.id.c_str(),
                script.error().message.c_str());
    }
}

nlohmann::json registered_scripts_for(Host& host, const LoadedExtension& extension, const std::string& url, bool top)
{
    nlohmann::json answer = nlohmann::json::array();
    auto parsed = Url::parse(url);
    // An address that does not parse gets no scripts.
    if (!parsed.ok())
        return answer;
    auto found = state_of(host).registered.find(extension.extension.id);
    if (found == state_of(host).registered.end())
        return answer;
    for (const auto& script : found->second) {
        // Frames below the top get only scripts that set allFrames.
        if (!top && !script.info.value("allFrames", false))
            continue;
        auto matches = [&](const MatchPattern& p) { return p.matches(*parsed); };
        // A script applies when at least one matches pattern fits and no exclude pattern does.
        if (std::none_of(script.matches.begin(), script.matches.end(), matches) || std::any_of(script.exclude_matches.begin(), script.exclude_matches.end(), matches))
            continue;
        // The address must also fit one of the extension's granted patterns; activeTab plays no
        // part here.
        if (!std::any_of(extension.granted_patterns.begin(), extension.granted_patterns.end(), matches))
            continue;
        nlohmann::json entry{{"world", script.info.value("world", "ISOLATED")}, {"runAt", script.info.value("runAt", "document_idle")},
            {"css", nlohmann::json::array()}, {"js", nlohmann::json::array()}};
        for (const auto& file : script.css)
            entry["css"].push_back(file.text);
        for (const auto& file : script.js)
            entry["js"].push_back(file.text + "\n//# sourceURL=" + extension.base_url + file.path);
        answer.push_back(std::move(entry));
    }
    return answer;
}

} // namespace trov::extensions
