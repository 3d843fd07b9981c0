/*
 * Turns the download_file argument into a DownloadFileParams, from either an nlohmann::json or the
 * shell's json::Value. The small describe, is_null, is_string and string_of overloads let one set
 * of templates serve both types. An array goes through read_items by position and an object
 * through read_members by key, and both hand each value to read_field with its index into keys.
 * The first error met is returned, and the partly filled record is dropped.
 */
#include "app/downloads/params.h"

#include "shell/invoke_args.h"

#include <array>
#include <string_view>

namespace trov {

namespace {

constexpr std::string_view record_name = "struct DownloadFileParams";
// A key's position here is both its place in the array form and the case in which read_field
// stores it; the first required_keys entries are required.
constexpr std::array<std::string_view, 5> keys = {"url", "filename", "language", "user_agent", "page_url"};
constexpr size_t required_keys = 2;

Error invalid_type(const std::string& unexpected, std::string_view expected)
{
    return make_error("invalid type: " + unexpected + ", expected " + std::string(expected), ErrorKind::InvalidInput);
}

std::string describe(const nlohmann::json& value)
{
    return shell::describe_json(value);
}

std::string describe(const json::Value& value)
{
    return json::describe_unexpected(value);
}

bool is_null(const nlohmann::json& value) { return value.is_null(); }
bool is_null(const json::Value& value) { return value.is_null(); }
bool is_string(const nlohmann::json& value) { return value.is_string(); }
bool is_string(const json::Value& value) { return value.is_string(); }
std::string string_of(const nlohmann::json& value) { return value.get<std::string>(); }
std::string string_of(const json::Value& value) { return value.text; }

template<typename V>
Status read_field(size_t index, const V& value, DownloadFileParams& out)
{
    // Only language, user_agent and page_url may be null, which leaves their optional empty. A
    // null url at index 0 falls through to the string check and fails with the invalid-type error.
    bool optional = index >= required_keys;
    if (optional && is_null(value))
        return {};
    if (!is_string(value))
        return invalid_type(describe(value), "a string");
    std::string text = string_of(value);
    switch (index) {
    case 0:
        out.url = std::move(text);
        break;
    case 1:
        out.filename = std::move(text);
        break;
    case 2:
        out.language = std::move(text);
        break;
    case 3:
        out.user_agent = std::move(text);
        break;
    case 4:
        out.page_url = std::move(text);
        break;
    }
    return {};
}

template<typename V>
Result<DownloadFileParams> read_items(const std::vector<const V*>& items)
{
    DownloadFileParams out;
    // The array must hold exactly five values: four gives "invalid length 4, expected struct
    // DownloadFileParams with 5 elements", and six gives "invalid length 6, expected fewer
    // elements in array".
    if (items.size() < keys.size()) {
        return make_error("invalid length " + std::to_string(items.size()) + ", expected " + std::string(record_name) + " with 5 elements",
            ErrorKind::InvalidInput);
    }
    if (items.size() > keys.size())
        return make_error("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array", ErrorKind::InvalidInput);
    for (size_t i = 0; i < keys.size(); ++i)
        TROV_TRY_STATUS(read_field(i, *items[i], out));
    return out;
}

size_t key_index(std::string_view key)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key)
            return i;
    }
    // keys.size() serves as the not-found answer, which read_members checks for.
    return keys.size();
}

// Members in document order; a key given twice is refused.
template<typename V>
Result<DownloadFileParams> read_members(const std::vector<std::pair<std::string_view, const V*>>& members)
{
    DownloadFileParams out;
    std::array<bool, keys.size()> seen {};
    for (const auto& [key, value] : members) {
        size_t index = key_index(key);
        // An unknown key is skipped without looking at its value.
        if (index == keys.size())
            continue;
        if (seen[index])
            return make_error("duplicate field `" + std::string(key) + "`", ErrorKind::InvalidInput);
        seen[index] = true;
        TROV_TRY_STATUS(read_field(index, *value, out));
    }
    // Required keys are checked only after every member is read, so a type error anywhere comes
    // before a missing-field error. Absent optional keys stay empty.
    for (size_t i = 0; i < required_keys; ++i) {
        if (!seen[i])
            return make_error("missing field `" + std::string(keys[i]) + "`", ErrorKind::InvalidInput);
    }
    return out;
}

} // namespace

Result<DownloadFileParams> read_download_file_params(const nlohmann::json& value)
{
    if (value.is_array()) {
        std::vector<const nlohmann::json*> items;
        for (const auto& item : value)
            items.push_back(&item);
        return read_items(items);
    }
    // Any scalar is refused as "invalid type: <description>, expected struct DownloadFileParams".
    if (!value.is_object())
        return invalid_type(describe(value), record_name);
    std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it)
        members.emplace_back(it.key(), &it.value());
    return read_members(members);
}

Result<DownloadFileParams> read_download_file_params(const json::Value& value)
{
    if (value.is_array()) {
        std::vector<const json::Value*> items;
        for (const auto& item : value.items)
            items.push_back(&item);
        return read_items(items);
    }
    if (!value.is_object())
        return invalid_type(describe(value), record_name);
    std::vector<std::pair<std::string_view, const json::Value*>> members;
    // Members are taken as stored, repeats included, which lets read_members refuse a key given
    // twice.
    for (const auto& member : value.members)
        members.emplace_back(member.key, &member.value);
    return read_members(members);
}

} // namespace trov
