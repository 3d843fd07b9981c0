#pragma once

// An extension's storage area ("storage.local", which "storage.sync" shares here): a JSON object
// kept in memory and, for a persistent host, in a file of its own that a storage writer keeps on
// a worker thread (storage_writer.h). Calls answer from memory at once; the main thread never
// serializes the whole area nor waits for the disk. A file that cannot be read is left untouched
// and the area refuses every call, so that nothing the extension stored is overwritten.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace trov::extensions {

class StorageWriter;

inline constexpr size_t storage_quota_bytes = 10 * 1024 * 1024;

// The length of a value written as compact JSON (the storage file's form, invalid UTF-8 replaced),
// counted without writing it.
size_t serialized_size(const nlohmann::json&);

class StorageArea {
public:
    // In memory only without a file; a file needs the writer that keeps it.
    StorageArea();
    StorageArea(std::filesystem::path file, std::shared_ptr<StorageWriter> writer);

    // `keys`: null for everything, a key, a list of keys, or an object of keys with defaults.
    Result<nlohmann::json> get(const nlohmann::json& keys);
    // Each answers the changes it made, {"key": {"oldValue", "newValue"}}, empty when none.
    // Takes the items: callers that are done with them move them in, and spare a copy.
    Result<nlohmann::json> set(nlohmann::json items);
    Result<nlohmann::json> remove(const nlohmann::json& keys);
    Result<nlohmann::json> clear();
    Result<size_t> bytes_in_use(const nlohmann::json& keys);

private:
    Status load();
    void write(struct StorageChange);
    static size_t entry_size(const std::string& key, const nlohmann::json& value);

    std::optional<std::filesystem::path> m_file;
    std::shared_ptr<StorageWriter> m_writer;
    nlohmann::json m_items = nlohmann::json::object();
    // The serialized size of `m_items`, kept as entries change.
    size_t m_size = 2;
    bool m_loaded = false;
    std::optional<Error> m_broken;
};

} // namespace trov::extensions
