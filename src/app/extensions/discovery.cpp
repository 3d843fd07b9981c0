#include "app/extensions/discovery.h"

#include "app/extensions/json_file.h"
#include "base/text.h"

#include <algorithm>

namespace trov::extensions {

namespace fs = std::filesystem;

namespace {

// The manifest's name when it refers to a message of the default locale: the first key of the
// catalogue, in byte order, that equals the reference without regard to ASCII case.
std::optional<std::string> localized_name(const fs::path& folder, const nlohmann::json& manifest, const std::string& key)
{
    const std::string* locale = string_member(manifest, "default_locale");
    if (!locale || !is_plain_locale_name(*locale))
        return std::nullopt;
    auto messages = read_json_file(folder / "_locales" / *locale / "messages.json");
    if (!messages.ok() || !messages->is_object())
        return std::nullopt;
    // The catalogue's keys are already in ascending byte order.
    for (const auto& [candidate, entry] : messages->items()) {
        if (!equals_ignoring_ascii_case(candidate, key))
            continue;
        const std::string* message = string_member(entry, "message");
        return message ? std::optional<std::string>(*message) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string display_name(const fs::path& folder, const nlohmann::json& manifest, const std::string& id)
{
    const std::string* name = string_member(manifest, "name");
    if (!name)
        return id;
    std::string resolved = *name;
    if (auto key = message_reference(*name))
        resolved = localized_name(folder, manifest, *key).value_or(id);
    // A menu item and a window need a label: an empty name counts as none.
    return resolved.empty() ? id : resolved;
}

namespace {

std::optional<std::string> page_of(const nlohmann::json& manifest)
{
    static const char* const pointers[] = {"/action/default_popup", "/browser_action/default_popup", "/options_ui/page", "/options_page"};
    for (const char* pointer : pointers) {
        nlohmann::json::json_pointer at(pointer);
        if (!manifest.contains(at) || !manifest.at(at).is_string())
            continue;
        std::string page = manifest.at(at).get<std::string>();
        page.erase(0, page.find_first_not_of('/'));
        if (page.empty())
            return std::nullopt;
        return page;
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> unpacked(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec)
        return found;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec)
            break;
        std::error_code file_ec;
        if (fs::is_regular_file(it->path() / "manifest.json", file_ec))
            found.push_back(it->path());
    }
    std::stable_sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> extension_id_of(const fs::path& folder)
{
    fs::path name = folder.filename();
    if (name.empty())
        return std::nullopt;
    return to_valid_utf8(name.native());
}

std::vector<Installed> installed(const fs::path& folder)
{
    std::vector<Installed> records;
    for (const fs::path& path : unpacked(folder)) {
        auto id = extension_id_of(path);
        if (!id)
            continue;
        auto manifest = read_json_file(path / "manifest.json");
        if (!manifest.ok())
            continue;
        records.push_back({*id, display_name(path, *manifest, *id), page_of(*manifest), action_key(*manifest).has_value()});
    }
    return records;
}

bool is_plain_locale_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<std::string> message_reference(std::string_view text)
{
    constexpr std::string_view prefix = "__MSG_";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    if (!text.ends_with("__"))
        return std::nullopt;
    return std::string(text.substr(0, text.size() - 2));
}

std::optional<std::string> action_key(const nlohmann::json& manifest)
{
    if (!manifest.is_object())
        return std::nullopt;
    // Only the integer 3 is version 3: a version of another type, or a number no int holds, is not
    // read as an int (the one would throw, the other is undefined).
    auto version = manifest.find("manifest_version");
    const bool third = version != manifest.end() && version->is_number_integer() && *version == 3;
    for (const char* key : {"action", "browser_action", "page_action"}) {
        // Version 3 has only "action"; version 2 only the other two.
        if (third != (std::string_view(key) == "action"))
            continue;
        if (manifest.contains(key) && manifest[key].is_object())
            return std::string(key);
    }
    return std::nullopt;
}

} // namespace trov::extensions
