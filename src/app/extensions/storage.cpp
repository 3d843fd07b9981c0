#include "app/extensions/storage.h"

#include "app/extensions/json_file.h"
#include "base/files.h"

#include <sys/stat.h>

namespace trov::extensions {

namespace {

// A storage file holds at most the quota and what JSON adds to it.
constexpr off_t largest_storage_file = 2 * off_t(storage_quota_bytes);

Result<std::vector<std::string>> key_list(const nlohmann::json& keys)
{
    std::vector<std::string> list;
    if (keys.is_string()) {
        list.push_back(keys.get<std::string>());
    } else if (keys.is_array()) {
        for (const auto& key : keys) {
            if (!key.is_string())
                return make_error("Keys must be strings", ErrorKind::InvalidInput);
            list.push_back(key.get<std::string>());
        }
    } else if (keys.is_object()) {
        for (const auto& [key, value] : keys.items())
            list.push_back(key);
    } else if (!keys.is_null()) {
        return make_error("Keys must be a string, a list of strings or an object", ErrorKind::InvalidInput);
    }
    return list;
}

size_t size_of(const nlohmann::json& items)
{
    return items.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

} // namespace

StorageArea::StorageArea(std::optional<std::filesystem::path> file)
    : m_file(std::move(file))
{
}

Status StorageArea::load()
{
    if (m_broken)
        return *m_broken;
    if (m_loaded || !m_file)
        return {};
    struct stat status {};
    if (::lstat(m_file->c_str(), &status) != 0) {
        if (errno != ENOENT) {
            m_broken = errno_error("Cannot read the storage file", errno);
            return *m_broken;
        }
        m_loaded = true;
        return {};
    }
    if (!S_ISREG(status.st_mode) || status.st_size > largest_storage_file) {
        m_broken = make_error("The storage file is not a regular file of a sane size", ErrorKind::InvalidData);
        return *m_broken;
    }
    auto items = read_json_file(*m_file);
    if (!items.ok() || !items->is_object()) {
        m_broken = make_error("The storage file is damaged: " + (items.ok() ? std::string("not an object") : items.error().message),
            ErrorKind::InvalidData);
        return *m_broken;
    }
    m_items = std::move(*items);
    m_loaded = true;
    return {};
}

Status StorageArea::commit(nlohmann::json next)
{
    if (size_of(next) > storage_quota_bytes)
        return make_error("QUOTA_BYTES quota exceeded", ErrorKind::InvalidInput);
    if (m_file) {
        AtomicWriteOptions options;
        options.mode = 0600;
        options.flush_folder = true;
        TROV_TRY_STATUS(write_file_atomic(*m_file, next.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), options));
    }
    m_items = std::move(next);
    return {};
}

Result<nlohmann::json> StorageArea::get(const nlohmann::json& keys)
{
    TROV_TRY_STATUS(load());
    if (keys.is_null())
        return m_items;
    auto list = TROV_TRY(key_list(keys));
    nlohmann::json found = keys.is_object() ? keys : nlohmann::json::object();
    for (const auto& key : list) {
        if (auto it = m_items.find(key); it != m_items.end())
            found[key] = *it;
    }
    return found;
}

Result<nlohmann::json> StorageArea::set(const nlohmann::json& items)
{
    TROV_TRY_STATUS(load());
    if (!items.is_object())
        return make_error("Items must be an object", ErrorKind::InvalidInput);
    nlohmann::json next = m_items;
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [key, value] : items.items()) {
        // Values that JSON cannot hold (functions, undefined) arrive as null and are not stored.
        nlohmann::json change{{"newValue", value}};
        if (auto it = next.find(key); it != next.end()) {
            if (*it == value)
                continue;
            change["oldValue"] = *it;
        }
        next[key] = value;
        changes[key] = std::move(change);
    }
    if (!changes.empty())
        TROV_TRY_STATUS(commit(std::move(next)));
    return changes;
}

Result<nlohmann::json> StorageArea::remove(const nlohmann::json& keys)
{
    TROV_TRY_STATUS(load());
    auto list = TROV_TRY(key_list(keys));
    nlohmann::json next = m_items;
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& key : list) {
        if (auto it = next.find(key); it != next.end()) {
            changes[key] = {{"oldValue", *it}};
            next.erase(it);
        }
    }
    if (!changes.empty())
        TROV_TRY_STATUS(commit(std::move(next)));
    return changes;
}

Result<nlohmann::json> StorageArea::clear()
{
    TROV_TRY_STATUS(load());
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [key, value] : m_items.items())
        changes[key] = {{"oldValue", value}};
    if (!changes.empty())
        TROV_TRY_STATUS(commit(nlohmann::json::object()));
    return changes;
}

Result<size_t> StorageArea::bytes_in_use(const nlohmann::json& keys)
{
    if (keys.is_null()) {
        TROV_TRY_STATUS(load());
        return size_of(m_items);
    }
    auto selected = TROV_TRY(get(keys.is_object() ? nlohmann::json(TROV_TRY(key_list(keys))) : keys));
    size_t total = 0;
    for (const auto& [key, value] : selected.items())
        total += key.size() + size_of(value);
    return total;
}

} // namespace trov::extensions
