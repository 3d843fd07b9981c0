#pragma once

// Finds the unpacked extensions of an extensions folder and reads the few facts of each that the
// menu and the host need. Nothing is cached: every call reads the disk afresh, and no problem
// is reported; a folder that cannot be read simply yields fewer entries.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trov::extensions {

struct Installed {
    // The final component of the extension's folder, with invalid UTF-8 replaced by U+FFFD.
    std::string id;
    // The manifest's name, a message reference resolved; the id when there is none.
    std::string name;
    // The popup or options page, relative to the folder, as the manifest writes it.
    std::optional<std::string> page;
    // Whether it declares a toolbar action, which the Extensions menu stands for.
    bool action = false;

    bool operator==(const Installed&) const = default;
};

// The folders inside `folder` that hold a regular file "manifest.json", sorted by their bytes.
std::vector<std::filesystem::path> unpacked(const std::filesystem::path& folder);

// One record per folder of `unpacked` whose manifest reads and parses, in the same order.
std::vector<Installed> installed(const std::filesystem::path& folder);

// The extension's id for its folder: the final component as text, invalid UTF-8 replaced.
std::optional<std::string> extension_id_of(const std::filesystem::path& folder);

// Whether a "default_locale" is a plain locale name (letters, digits, "_" and "-"), and so may
// name a folder of "_locales".
bool is_plain_locale_name(std::string_view);

// The display name of the extension in `folder` by its parsed manifest: the manifest's "name",
// a message reference resolved through the default locale, else the id.
std::string display_name(const std::filesystem::path& folder, const nlohmann::json& manifest, const std::string& id);

// "__MSG_key__" gives "key"; any other text gives none.
std::optional<std::string> message_reference(std::string_view text);

// The manifest's action key ("action" in version 3, "browser_action" or "page_action" in version
// 2), or none when it declares no action.
std::optional<std::string> action_key(const nlohmann::json& manifest);

} // namespace trov::extensions
