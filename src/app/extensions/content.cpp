#include "app/extensions/content.h"

#include "app/extensions/api_table.h"
#include "extension_scripts.h"

#include <algorithm>

namespace trov::extensions {

namespace {

constexpr std::string_view setup_placeholder = "__TROV_EXTENSION_SETUP__";
constexpr std::string_view namespaces_placeholder = "/* __TROV_API_NAMESPACES__ */";

// An empty constructed style sheet gives every document a sheet of its own; the engine applies
// author-level user style sheets only to documents that have one.
constexpr std::string_view adopt_empty_sheet
    = "try { document.adoptedStyleSheets = document.adoptedStyleSheets.concat([new CSSStyleSheet()]); } catch (_) {}";

void add_unique(std::vector<std::string>& list, const std::vector<std::string>& more)
{
    for (const auto& item : more) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    }
}

nlohmann::json guard_form(const ContentScript& script)
{
    auto forms = [](const std::vector<MatchPattern>& patterns) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& pattern : patterns)
            list.push_back(pattern.page_form());
        return list;
    };
    auto globs = [](const std::vector<std::string>& globs) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& glob : globs)
            list.push_back(glob_regex_source(glob, true));
        return list;
    };
    return {{"matches", forms(script.matches)}, {"exclude_matches", forms(script.exclude_matches)},
        {"include_globs", globs(script.include_globs)}, {"exclude_globs", globs(script.exclude_globs)}};
}

// Frames matched by their creator's address have none the engine could match: their scripts go
// to every frame but those of the pages whose own address decides, and decide in the frame.
const std::vector<std::string> own_address_pages = {"*://*/*", "file:///*"};

bool matches_by_creator(const ContentScript& script)
{
    return script.match_about_blank || script.match_origin_as_fallback;
}

std::string creator_condition(const ContentScript& script)
{
    return std::string("__trovContentMatchesCreator(") + guard_form(script).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ", "
        + (script.match_origin_as_fallback ? "true" : "false") + ")";
}

std::string guarded(const std::string& condition, std::string_view body)
{
    return "if (" + condition + ") {\n" + std::string(body) + "\n}\n";
}

// A script that stops at once on pages it is not for. A block around the file would make its
// top-level declarations local to the block, and the extension's files share them.
std::string stopping_unless(const std::string& condition, std::string_view body)
{
    return "if (!" + condition + ") throw 'This content script is not for this page';\n" + std::string(body);
}

std::string adopting(const std::vector<SourceFile>& css)
{
    nlohmann::json sheets = nlohmann::json::array();
    for (const auto& file : css)
        sheets.push_back(file.text);
    return "try { document.adoptedStyleSheets = document.adoptedStyleSheets.concat(" + sheets.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
        + ".map(function (text) { const sheet = new CSSStyleSheet(); sheet.replaceSync(text); return sheet; })); } catch (_) {}";
}

// The entry's style sheets and scripts once more, for the frames that its creator's address
// decides; the engine cannot tell them, so each decides in the frame.
void add_by_creator(shell::ExtensionContent& content, const LoadedExtension& loaded, const ContentScript& script)
{
    shell::ContentItem base;
    base.all_frames = script.all_frames;
    base.block = own_address_pages;
    const std::string condition = creator_condition(script);
    if (!script.css.empty()) {
        shell::ContentItem item = base;
        item.source = guarded(condition, adopting(script.css));
        content.items.push_back(item);
    }
    for (const auto& file : script.js) {
        shell::ContentItem item = base;
        item.at_document_end = script.run_at != RunAt::DocumentStart;
        item.source = stopping_unless(condition, file.text) + "\n//# sourceURL=" + loaded.base_url + file.path;
        content.items.push_back(item);
    }
}

} // namespace

bool needs_page_guard(const ContentScript& script)
{
    auto inexact = [](const MatchPattern& pattern) { return !pattern.engine_patterns(); };
    return !script.include_globs.empty() || !script.exclude_globs.empty() || std::any_of(script.matches.begin(), script.matches.end(), inexact)
        || std::any_of(script.exclude_matches.begin(), script.exclude_matches.end(), inexact);
}

std::string extension_api_script(const LoadedExtension& loaded, bool content, std::string_view ui_language)
{
    const Extension& extension = loaded.extension;
    nlohmann::json setup{
        {"kind", content ? "content" : "page"},
        {"id", extension.id},
        {"baseUrl", loaded.base_url},
        {"manifest", extension.manifest},
        {"manifestVersion", extension.manifest_version},
        {"messages", extension.messages},
        {"uiLanguage", ui_language},
        {"permissions", loaded.granted_permissions},
        {"scripting", may_script(loaded)},
        {"webNavigation", hears_navigation(loaded)},
    };
    std::string script(scripts::extension_api);
    std::string text = setup.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (auto at = script.rfind(setup_placeholder); at != std::string::npos)
        script.replace(at, setup_placeholder.size(), text);
    if (auto at = script.find(namespaces_placeholder); at != std::string::npos)
        script.replace(at, namespaces_placeholder.size(), namespace_scripts());
    return script;
}

std::vector<std::string> cross_origin_patterns(const LoadedExtension& loaded)
{
    std::vector<std::string> patterns;
    for (const auto& pattern : loaded.granted_patterns)
        add_unique(patterns, pattern.engine_superset());
    return patterns;
}

bool may_script(const LoadedExtension& loaded)
{
    if (loaded.granted_permissions.contains("scripting"))
        return true;
    return loaded.extension.manifest_version == 2 && (!loaded.granted_patterns.empty() || loaded.granted_permissions.contains("activeTab"));
}

bool hears_navigation(const LoadedExtension& loaded)
{
    return loaded.granted_permissions.contains("webNavigation");
}

std::string content_world(const LoadedExtension& loaded)
{
    return "trov-extension-" + loaded.page_host;
}

shell::ExtensionContent extension_content(const LoadedExtension& loaded, std::string_view ui_language)
{
    shell::ExtensionContent content;
    content.extension = loaded.extension.id;
    content.world = content_world(loaded);
    content.channel = "trovExtension-" + loaded.page_host;
    const auto& scripts = loaded.extension.content_scripts;
    // An extension that may script pages, or hears the navigations of frames, has its API in
    // every frame: it takes the scripts the extension sends and those it registers, and reports
    // the frame's document.
    const bool scripting = may_script(loaded) || hears_navigation(loaded);
    if (scripts.empty() && !scripting)
        return content;

    // The API runs wherever any content script of the extension may run.
    shell::ContentItem api;
    api.source = extension_api_script(loaded, true, ui_language);
    api.all_frames = scripting || std::any_of(scripts.begin(), scripts.end(), [](const ContentScript& s) { return s.all_frames; });
    for (const auto& script : scripts) {
        for (const auto& pattern : script.matches)
            add_unique(api.allow, pattern.engine_superset());
    }
    if (scripting)
        api.allow.clear();
    content.items.push_back(api);
    if (std::any_of(scripts.begin(), scripts.end(), needs_page_guard)) {
        shell::ContentItem guard = api;
        guard.source = std::string(scripts::content_guard);
        content.items.push_back(guard);
    }
    // The matcher and the API again for the frames matched by their creator's address, the API
    // only where one of those entries runs.
    std::string any_by_creator;
    shell::ContentItem by_creator;
    by_creator.block = own_address_pages;
    for (const auto& script : scripts) {
        if (!matches_by_creator(script))
            continue;
        any_by_creator += (any_by_creator.empty() ? "" : " || ") + creator_condition(script);
        by_creator.all_frames = by_creator.all_frames || script.all_frames;
    }
    if (!any_by_creator.empty()) {
        shell::ContentItem guard = by_creator;
        guard.source = std::string(scripts::content_guard);
        content.items.push_back(guard);
        shell::ContentItem creator_api = by_creator;
        creator_api.source = stopping_unless("(" + any_by_creator + ")", api.source);
        content.items.push_back(creator_api);
    }

    for (const auto& script : scripts) {
        const bool guard = needs_page_guard(script);
        shell::ContentItem base;
        base.all_frames = script.all_frames;
        for (const auto& pattern : script.matches)
            add_unique(base.allow, guard ? pattern.engine_superset() : *pattern.engine_patterns());
        if (!guard) {
            for (const auto& pattern : script.exclude_matches)
                add_unique(base.block, *pattern.engine_patterns());
        }
        const std::string condition = "__trovContentMatches(" + guard_form(script).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";

        if (!script.css.empty()) {
            if (guard) {
                // The engine cannot decide these pages, so the page adds the sheets itself.
                shell::ContentItem item = base;
                item.source = guarded(condition, adopting(script.css));
                content.items.push_back(item);
            } else {
                shell::ContentItem adopt = base;
                adopt.source = std::string(adopt_empty_sheet);
                content.items.push_back(adopt);
                for (const auto& file : script.css) {
                    shell::ContentItem sheet = base;
                    sheet.kind = shell::ContentItem::Kind::StyleSheet;
                    sheet.source = file.text;
                    content.items.push_back(sheet);
                }
            }
        }
        for (const auto& file : script.js) {
            shell::ContentItem item = base;
            item.at_document_end = script.run_at != RunAt::DocumentStart;
            item.source = (guard ? stopping_unless(condition, file.text) : file.text) + "\n//# sourceURL=" + loaded.base_url + file.path;
            content.items.push_back(item);
        }
        if (matches_by_creator(script))
            add_by_creator(content, loaded, script);
    }
    return content;
}

} // namespace trov::extensions
