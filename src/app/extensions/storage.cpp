/*
 * Keeps one extension's storage area as a JSON object in memory, with a running count of its
 * compact serialized size, so quota checks never serialize the whole area. The first call loads
 * the file. A failed load is kept, so every later call returns that same error. set, remove and
 * clear change m_items and m_size together, then hand only the difference to the writer as a
 * StorageChange.
 */
#include "app/extensions/storage.h"

#include "app/extensions/json_file.h"
#include "app/extensions/storage_writer.h"
#include "base/files.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace trov::extensions {

namespace {

// A storage file holds at most the quota and what JSON adds to it.
constexpr off_t largest_storage_file = 2 * off_t(storage_quota_bytes);

// Null yields an empty list rather than an error. An object yields its keys, whose values get()
// keeps as defaults.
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

// The length of a well-formed UTF-8 sequence that starts with `lead` at `at`, or 0.
size_t sequence_length(const unsigned char* bytes, size_t at, size_t length)
{
    unsigned char lead = bytes[at];
    // Lead bytes 0x80 to 0xC1 and those above 0xF4 start no well-formed sequence, so n stays 0.
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > length)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((bytes[at + k] & 0xC0) != 0x80)
            return 0;
    }
    unsigned char second = bytes[at + 1];
    // These second-byte limits reject overlong E0 and F0 forms, UTF-16 surrogates under ED, and
    // code points past U+10FFFF under F4.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

// The length of a string written as JSON: quotes and escapes around its UTF-8, in one pass. A
// string that is not valid UTF-8 (rare: the engine hands over valid text) is measured by writing
// it, as the writer replaces its ill-formed bytes.
size_t string_size(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t size = 2 + length;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    // The result is nonzero exactly when some byte of the word is zero. XOR with a repeated
    // character turns each matching byte into zero.
    auto has_zero = [](uint64_t word) { return (word - ones) & ~word & highs; };
    for (size_t i = 0; i < length;) {
        // Eight plain characters at a time: no byte at or above 0x80, below 0x20, '"' or '\\'.
        if (i + 8 <= length) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // With no high bit set, a byte below 0x20 borrows when 0x20 is subtracted and shows a
            // high bit. A borrow spreads only above a byte that is already flagged, so no control
            // byte is missed.
            bool plain = !(word & highs) && !(((word - 0x20 * ones) & ~word) & highs) && !has_zero(word ^ ('"' * ones))
                && !has_zero(word ^ ('\\' * ones));
            if (plain) {
                i += 8;
                continue;
            }
        }
        unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x80) {
            // Among printable ASCII, only the quote and the backslash take a backslash, which adds
            // one byte.
            size += c == '"' || c == '\\';
            ++i;
        } else if (c < 0x20) {
            size += c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 1 : 5;
            ++i;
        } else if (size_t n = sequence_length(bytes, i, length)) {
            i += n;
        } else {
            // At the first ill-formed byte the whole string is written with the replace handler,
            // so the count matches the form in which invalid UTF-8 is replaced.
            return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
        }
    }
    return size;
}

} // namespace

size_t serialized_size(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return string_size(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::object: {
        // Two braces plus a comma between members: an object with 3 members starts at 2 + 2 = 4.
        // Each member then adds its quoted key, a colon and its value.
        size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& [key, item] : value.items())
            size += string_size(key) + 1 + serialized_size(item);
        return size;
    }
    case nlohmann::json::value_t::array: {
        size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& item : value)
            size += serialized_size(item);
        return size;
    }
    default:
        // Numbers, booleans and null are short.
        return value.dump().size();
    }
}

StorageArea::StorageArea() = default;

StorageArea::StorageArea(std::filesystem::path file, std::shared_ptr<StorageWriter> writer)
    : m_file(std::move(file))
    , m_writer(std::move(writer))
{
}

// One member as it appears inside the object. The comma that separates it from other members is
// added by the callers.
size_t StorageArea::entry_size(const std::string& key, const nlohmann::json& value)
{
    return string_size(key) + 1 + serialized_size(value);
}

Status StorageArea::load()
{
    if (m_broken)
        return *m_broken;
    if (m_loaded)
        return {};
    if (m_file) {
        struct stat status {};
        if (::lstat(m_file->c_str(), &status) != 0) {
            if (errno != ENOENT) {
                m_broken = errno_error("Cannot read the storage file", errno);
                return *m_broken;
            }
        } else if (!S_ISREG(status.st_mode) || status.st_size > largest_storage_file) {
            m_broken = make_error("The storage file is not a regular file of a sane size", ErrorKind::InvalidData);
            return *m_broken;
        } else {
            auto items = read_json_file(*m_file);
            if (!items.ok() || !items->is_object()) {
                m_broken = make_error("The storage file is damaged: " + (items.ok() ? std::string("not an object") : items.error().message),
                    ErrorKind::InvalidData);
                return *m_broken;
            }
            m_items = std::move(*items);
        }
        // The writer is opened with the items as loaded, or with the empty object when the file
        // was missing.
        if (m_writer)
            m_writer->open(*m_file, m_items);
    }
    m_size = serialized_size(m_items);
    m_loaded = true;
    return {};
}

void StorageArea::write(StorageChange change)
{
    if (m_file && m_writer)
        m_writer->change(*m_file, std::move(change));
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

Result<nlohmann::json> StorageArea::set(nlohmann::json items)
{
    TROV_TRY_STATUS(load());
    if (!items.is_object())
        return make_error("Items must be an object", ErrorKind::InvalidInput);
    // The size after the change, before anything changes.
    size_t entries = m_items.size();
    size_t size = m_size;
    nlohmann::json changes = nlohmann::json::object();
    // An unchanged value is skipped. A replaced value swaps its old entry size for the new one. A
    // new key adds its entry and a comma unless it is the first. Example: setting {"b":2} on
    // {"a":1} (size 7) gives 7 + 1 + 5 = 13, the length of {"a":1,"b":2}.
    for (const auto& [key, value] : items.items()) {
        // Values that JSON cannot hold (functions, undefined) arrive as null and are not stored.
        if (auto it = m_items.find(key); it != m_items.end()) {
            if (*it == value)
                continue;
            size -= entry_size(key, *it);
        } else {
            ++entries;
            if (entries > 1)
                ++size;
        }
        size += entry_size(key, value);
        changes[key] = nullptr;
    }
    if (changes.empty())
        return changes;
    // The quota is checked against the size after the whole batch, before any item changes, so a
    // refused set leaves the area as it was.
    if (size > storage_quota_bytes)
        return make_error("QUOTA_BYTES quota exceeded", ErrorKind::InvalidInput);
    StorageChange change;
    // The null placeholders only gathered the keys. Each one becomes newValue plus oldValue when
    // present, and the old value is moved out of m_items before it is overwritten.
    for (auto& [key, description] : changes.items()) {
        nlohmann::json& value = items[key];
        description = {{"newValue", value}};
        if (auto it = m_items.find(key); it != m_items.end())
            description["oldValue"] = std::move(*it);
        m_items[key] = value;
        change.set[key] = std::move(value);
    }
    m_size = size;
    write(std::move(change));
    return changes;
}

Result<nlohmann::json> StorageArea::remove(const nlohmann::json& keys)
{
    TROV_TRY_STATUS(load());
    auto list = TROV_TRY(key_list(keys));
    nlohmann::json changes = nlohmann::json::object();
    StorageChange change;
    for (const auto& key : list) {
        if (auto it = m_items.find(key); it != m_items.end()) {
            // The comma goes with the entry unless the entry is the last one left. Removing "b"
            // from {"a":1,"b":2} (13) takes away 5 + 1 and leaves 7. Removing the only entry
            // leaves 2.
            m_size -= entry_size(key, *it) + (m_items.size() > 1 ? 1 : 0);
            changes[key] = {{"oldValue", std::move(*it)}};
            m_items.erase(it);
            change.removed.push_back(key);
        }
    }
    if (!changes.empty())
        write(std::move(change));
    return changes;
}

Result<nlohmann::json> StorageArea::clear()
{
    TROV_TRY_STATUS(load());
    nlohmann::json changes = nlohmann::json::object();
    for (auto& [key, value] : m_items.items())
        changes[key] = {{"oldValue", std::move(value)}};
    if (changes.empty())
        return changes;
    m_items = nlohmann::json::object();
    m_size = 2;
    StorageChange change;
    change.clear = true;
    write(std::move(change));
    return changes;
}

Result<size_t> StorageArea::bytes_in_use(const nlohmann::json& keys)
{
    if (keys.is_null()) {
        TROV_TRY_STATUS(load());
        return m_size;
    }
    // An object of defaults is first reduced to its key list, so defaults for absent keys are not
    // counted. Only stored entries are summed.
    auto selected = TROV_TRY(get(keys.is_object() ? nlohmann::json(TROV_TRY(key_list(keys))) : keys));
    size_t total = 0;
    for (const auto& [key, value] : selected.items())
        total += key.size() + serialized_size(value);
    return total;
}

} // namespace trov::extensions
