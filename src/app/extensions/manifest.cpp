/*
 * Turns an extension folder into an Extension by reading manifest.json and checking each member it
 * uses. Every helper reports the first bad value as an InvalidData error, and TROV_TRY stops the
 * whole load there. Content scripts and background files are opened now, so a missing or non-UTF-8
 * file fails the load rather than a later page. Message catalogues are optional, and a catalogue
 * that fails to read is skipped. Host patterns from either manifest version end up in the same
 * pattern lists.
 */
#include "app/extensions/manifest.h"

#include "app/extensions/discovery.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/json_file.h"
#include "base/text.h"

namespace trov::extensions {

namespace fs = std::filesystem;

namespace {

Error bad(const std::string& what)
{
    return make_error(what, ErrorKind::InvalidData);
}

// A member that must be a list of texts when present.
Result<std::vector<std::string>> texts(const nlohmann::json& object, const char* key, const std::string& where)
{
    // An absent or null member gives an empty list. Any other type, or a list with one non-text
    // item, is an error naming the member with its `where` prefix.
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return out;
    if (!it->is_array())
        return bad("Invalid value for '" + where + key + "': expected a list of texts");
    for (const auto& item : *it) {
        if (!item.is_string())
            return bad("Invalid value for '" + where + key + "': expected a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Parses every text; the first that is not a match pattern fails the list.
Result<std::vector<MatchPattern>> patterns(const std::vector<std::string>& texts)
{
    std::vector<MatchPattern> out;
    for (const auto& text : texts)
        out.push_back(TROV_TRY(MatchPattern::parse(text)));
    return out;
}

// "<all_urls>" or anything with a scheme separator counts as a host pattern. Any other text, such
// as "storage", counts as an API permission.
bool looks_like_pattern(const std::string& text)
{
    return text == "<all_urls>" || text.find("://") != std::string::npos;
}

// The written path must be relative to the folder, readable and UTF-8. The result keeps the
// normalized path together with the file's text.
Result<SourceFile> source_file(const fs::path& folder, const std::string& written, const char* kind)
{
    auto path = relative_path(written);
    if (!path)
        return bad("The " + std::string(kind) + " file '" + written + "' is not a file of the extension");
    auto text = read_extension_file(folder, *path);
    if (!text.ok())
        return bad("Could not load the " + std::string(kind) + " file '" + written + "': " + text.error().message);
    if (!is_valid_utf8(*text))
        return bad("The " + std::string(kind) + " file '" + written + "' is not UTF-8 text");
    return SourceFile{*path, std::move(*text)};
}

Result<ContentScript> content_script(const fs::path& folder, const nlohmann::json& entry, size_t index)
{
    // The prefix names the entry in errors, as "content_scripts[2].matches".
    std::string where = "content_scripts[" + std::to_string(index) + "].";
    if (!entry.is_object())
        return bad("Invalid value for 'content_scripts[" + std::to_string(index) + "]'");
    ContentScript script;
    auto matches = TROV_TRY(texts(entry, "matches", where));
    // A script needs at least one pattern, or it would never run anywhere.
    if (matches.empty())
        return bad("Required value '" + where + "matches' is missing or empty");
    script.matches = TROV_TRY(patterns(matches));
    script.exclude_matches = TROV_TRY(patterns(TROV_TRY(texts(entry, "exclude_matches", where))));
    script.include_globs = TROV_TRY(texts(entry, "include_globs", where));
    script.exclude_globs = TROV_TRY(texts(entry, "exclude_globs", where));
    for (const auto& path : TROV_TRY(texts(entry, "js", where)))
        script.js.push_back(TROV_TRY(source_file(folder, path, "content script")));
    for (const auto& path : TROV_TRY(texts(entry, "css", where)))
        script.css.push_back(TROV_TRY(source_file(folder, path, "style sheet")));
    if (auto run_at = entry.find("run_at"); run_at != entry.end()) {
        // A value that is not a string becomes "" and falls through to the error below, like any
        // unknown timing.
        std::string value = run_at->is_string() ? run_at->get<std::string>() : "";
        if (value == "document_start")
            script.run_at = RunAt::DocumentStart;
        else if (value == "document_end")
            script.run_at = RunAt::DocumentEnd;
        else if (value == "document_idle")
            script.run_at = RunAt::DocumentIdle;
        else
            return bad("Invalid value for '" + where + "run_at'");
    }
    // A present key must hold a boolean; an absent key leaves the field's default.
    auto flag = [&](const char* key, bool& value) -> Status {
        if (auto it = entry.find(key); it != entry.end()) {
            if (!it->is_boolean())
                return bad("Invalid value for '" + where + key + "'");
            value = it->get<bool>();
        }
        return {};
    };
    TROV_TRY_STATUS(flag("all_frames", script.all_frames));
    TROV_TRY_STATUS(flag("match_about_blank", script.match_about_blank));
    TROV_TRY_STATUS(flag("match_origin_as_fallback", script.match_origin_as_fallback));
    // Such frames are matched by their creator's origin alone: a path could never be checked.
    if (script.match_origin_as_fallback) {
        for (const auto& pattern : script.matches) {
            if (!pattern.has_any_path())
                return bad("The path component for scripts with '" + where + "match_origin_as_fallback' must be '*'");
        }
    }
    return script;
}

Result<Background> background_of(const fs::path& folder, const nlohmann::json& manifest)
{
    Background background;
    auto it = manifest.find("background");
    // No background member, or one that is not an object, leaves the Background as default-built.
    if (it == manifest.end() || !it->is_object())
        return background;
    auto checked = [&](const std::string& written) -> Result<std::string> {
        auto path = relative_path(written);
        // The file is read only to prove that it exists and is readable; its text is discarded.
        if (!path || !read_extension_file(folder, *path).ok())
            return bad("Could not load the background file '" + written + "'");
        return *path;
    };
    // The kinds are tried in order: service_worker, then page, then scripts. The first one present
    // decides, so "page" is ignored when a worker is declared.
    if (const std::string* worker = string_member(*it, "service_worker")) {
        background.kind = Background::Kind::ServiceWorker;
        background.paths.push_back(TROV_TRY(checked(*worker)));
        const std::string* type = string_member(*it, "type");
        // Only the exact text "module" sets the flag; any other type, or none, means a classic
        // script.
        background.module = type && *type == "module";
    } else if (const std::string* page = string_member(*it, "page")) {
        background.kind = Background::Kind::Page;
        background.paths.push_back(TROV_TRY(checked(*page)));
    } else if (it->contains("scripts")) {
        background.kind = Background::Kind::Scripts;
        for (const auto& script : TROV_TRY(texts(*it, "scripts", "background.")))
            background.paths.push_back(TROV_TRY(checked(script)));
    }
    return background;
}

// The catalogue of the user's language over that of the default locale: "en_US", then "en",
// then the default locale, the more specific entry winning. Keys are compared without case.
nlohmann::json messages_of(const fs::path& folder, const nlohmann::json& manifest, std::string_view ui_language)
{
    nlohmann::json messages = nlohmann::json::object();
    const std::string* default_locale = string_member(manifest, "default_locale");
    // Without a usable default_locale no catalogue is read at all, even when _locales exists.
    if (!default_locale || !is_plain_locale_name(*default_locale))
        return messages;
    // For "en-US" with default "en": full becomes "en_US" and language "en". "en" equals the
    // default, so it is not added again, and the list is [en, en_US]. Later catalogues overwrite
    // earlier keys, so the most specific one wins.
    std::string full(ui_language);
    for (char& c : full) {
        if (c == '-')
            c = '_';
    }
    std::string language = full.substr(0, full.find('_'));
    std::vector<std::string> locales{*default_locale};
    if (language != *default_locale)
        locales.push_back(language);
    // For "de" with default "fr", full equals language, so the list is [fr, de].
    if (full != language && full != *default_locale)
        locales.push_back(full);
    for (const auto& locale : locales) {
        if (!is_plain_locale_name(locale))
            continue;
        auto catalogue = read_json_file(folder / "_locales" / locale / "messages.json");
        if (!catalogue.ok() || !catalogue->is_object())
            continue;
        for (const auto& [key, entry] : catalogue->items()) {
            // Only entries that carry a "message" text are kept, stored under the lower-cased key.
            if (string_member(entry, "message"))
                messages[to_lower_ascii(key)] = entry;
        }
    }
    return messages;
}

std::vector<std::string> web_accessible_of(const nlohmann::json& manifest)
{
    std::vector<std::string> globs;
    auto it = manifest.find("web_accessible_resources");
    if (it == manifest.end() || !it->is_array())
        return globs;
    for (const auto& entry : *it) {
        // Plain strings are the version 2 form; objects with a "resources" list are the version 3
        // form. Any other entry is skipped.
        if (entry.is_string()) {
            globs.push_back(entry.get<std::string>());
        } else if (entry.is_object() && entry.contains("resources") && entry["resources"].is_array()) {
            for (const auto& resource : entry["resources"]) {
                if (resource.is_string())
                    globs.push_back(resource.get<std::string>());
            }
        }
    }
    for (auto& glob : globs)
        glob.erase(0, glob.find_first_not_of('/'));
    return globs;
}

} // namespace

std::vector<MatchPattern> Extension::requested_patterns() const
{
    // The result is the required host permissions plus every content script's matches. Optional
    // hosts are left out, and duplicates are kept.
    std::vector<MatchPattern> all = host_permissions;
    for (const auto& script : content_scripts)
        all.insert(all.end(), script.matches.begin(), script.matches.end());
    return all;
}

std::optional<std::string> options_page_of(const nlohmann::json& manifest)
{
    // options_ui.page is preferred over the older options_page. A value that is not a string is
    // passed over.
    for (const char* pointer : {"/options_ui/page", "/options_page"}) {
        nlohmann::json::json_pointer at(pointer);
        if (manifest.contains(at) && manifest.at(at).is_string())
            return manifest.at(at).get<std::string>();
    }
    return std::nullopt;
}

Result<Extension> load_extension(const fs::path& folder, const std::string& id, std::string_view ui_language)
{
    auto manifest = read_json_file(folder / "manifest.json");
    if (!manifest.ok())
        return bad("manifest.json: " + manifest.error().message);
    if (!manifest->is_object())
        return bad("manifest.json does not hold an object");
    Extension extension;
    extension.id = id;
    extension.folder = folder;
    extension.manifest = *manifest;
    const nlohmann::json& m = extension.manifest;

    auto version = m.find("manifest_version");
    // The version must be an integer of 2 or 3; 2.0, written as a floating-point number, is
    // refused as well.
    if (version == m.end() || !version->is_number_integer() || (*version != 2 && *version != 3))
        return bad("Unsupported 'manifest_version': only versions 2 and 3 are supported");
    extension.manifest_version = version->get<int>();
    extension.name = display_name(folder, m, id);
    if (const std::string* text = string_member(m, "version"))
        extension.version = *text;

    // Version 2 lists host patterns among the permissions; version 3 has a member of its own.
    for (const char* key : {"permissions", "optional_permissions"}) {
        bool optional = key[0] == 'o';
        for (const auto& permission : TROV_TRY(texts(m, key, ""))) {
            if (looks_like_pattern(permission))
                (optional ? extension.optional_host_permissions : extension.host_permissions).push_back(TROV_TRY(MatchPattern::parse(permission)));
            else
                (optional ? extension.optional_permissions : extension.permissions).push_back(permission);
        }
    }
    // Version 3 host lists are appended after any patterns found among the permissions.
    for (const auto& text : TROV_TRY(texts(m, "host_permissions", "")))
        extension.host_permissions.push_back(TROV_TRY(MatchPattern::parse(text)));
    for (const auto& text : TROV_TRY(texts(m, "optional_host_permissions", "")))
        extension.optional_host_permissions.push_back(TROV_TRY(MatchPattern::parse(text)));

    if (auto scripts = m.find("content_scripts"); scripts != m.end()) {
        if (!scripts->is_array())
            return bad("Invalid value for 'content_scripts'");
        for (size_t i = 0; i < scripts->size(); ++i)
            extension.content_scripts.push_back(TROV_TRY(content_script(folder, (*scripts)[i], i)));
    }
    extension.background = TROV_TRY(background_of(folder, m));
    extension.options_page = options_page_of(m);
    // action.default_popup is checked before browser_action.default_popup, and the first text
    // found is used.
    for (const char* pointer : {"/action/default_popup", "/browser_action/default_popup"}) {
        nlohmann::json::json_pointer at(pointer);
        if (m.contains(at) && m.at(at).is_string()) {
            extension.popup = m.at(at).get<std::string>();
            break;
        }
    }
    extension.web_accessible = web_accessible_of(m);
    // Messages are resolved last, once the manifest has passed every check above.
    extension.messages = messages_of(folder, m, ui_language);
    return extension;
}

} // namespace trov::extensions
