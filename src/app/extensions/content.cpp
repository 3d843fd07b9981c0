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

shell::ExtensionContent extension_content(const LoadedExtension& loaded, std::string_view ui_language)
{
    shell::ExtensionContent content;
    content.extension = loaded.extension.id;
    content.world = "trov-extension-" + loaded.page_host;
    content.channel = "trovExtension-" + loaded.page_host;
    const auto& scripts = loaded.extension.content_scripts;
    if (scripts.empty())
        return content;

    // The API runs wherever any content script of the extension may run.
    shell::ContentItem api;
    api.source = extension_api_script(loaded, true, ui_language);
    api.all_frames = std::any_of(scripts.begin(), scripts.end(), [](const ContentScript& s) { return s.all_frames; });
    for (const auto& script : scripts) {
        for (const auto& pattern : script.matches)
            add_unique(api.allow, pattern.engine_superset());
    }
    content.items.push_back(api);
    if (std::any_of(scripts.begin(), scripts.end(), needs_page_guard)) {
        shell::ContentItem guard = api;
        guard.source = std::string(scripts::content_guard);
        content.items.push_back(guard);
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
                nlohmann::json sheets = nlohmann::json::array();
                for (const auto& file : script.css)
                    sheets.push_back(file.text);
                shell::ContentItem item = base;
                item.source = guarded(condition,
                    "try { document.adoptedStyleSheets = document.adoptedStyleSheets.concat("
                        + sheets.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                        + ".map(function (text) { const sheet = new CSSStyleSheet(); sheet.replaceSync(text); return sheet; })); } catch (_) {}");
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
    }
    return content;
}

} // namespace trov::extensions
