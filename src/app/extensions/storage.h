#pragma once

// An extension's storage area ("storage.local", which "storage.sync" shares here): a JSON object
// kept in memory and, for a persistent host, in a file of its own written through a temporary
// file and a rename. A file that cannot be read is left untouched and the area refuses every
// call, so that nothing the extension stored is overwritten.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace trov::extensions {

inline constexpr size_t storage_quota_bytes = 10 * 1024 * 1024;

class StorageArea {
public:
    // In memory only without a file.
    explicit StorageArea(std::optional<std::filesystem::path> file = std::nullopt);

    // `keys`: null for everything, a key, a list of keys, or an object of keys with defaults.
    Result<nlohmann::json> get(const nlohmann::json& keys);
    // Each answers the changes it made, {"key": {"oldValue", "newValue"}}, empty when none.
    Result<nlohmann::json> set(const nlohmann::json& items);
    Result<nlohmann::json> remove(const nlohmann::json& keys);
    Result<nlohmann::json> clear();
    Result<size_t> bytes_in_use(const nlohmann::json& keys);

private:
    Status load();
    // Makes `next` the content, on disk first; on failure nothing changes.
    Status commit(nlohmann::json next);

    std::optional<std::filesystem::path> m_file;
    nlohmann::json m_items = nlohmann::json::object();
    bool m_loaded = false;
    std::optional<Error> m_broken;
};

} // namespace trov::extensions
