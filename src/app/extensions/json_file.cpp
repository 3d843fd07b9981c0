/*
 * Reads extension JSON with the strict reader from base/json_reader.h and rebuilds the tree as
 * nlohmann::json values, recursing through arrays and objects; read_json_file caps the file at 64
 * MiB and refuses text that is not UTF-8 before parsing.
 */
#include "app/extensions/json_file.h"

#include "base/files.h"
#include "base/json_reader.h"
#include "base/text.h"

namespace trov::extensions {

namespace {

// An extension's storage, manifest or messages; far beyond what a browser lets an extension keep.
constexpr size_t max_json_file_size = 64 * 1024 * 1024;

nlohmann::json convert(const json::Value& value)
{
    switch (value.type) {
    case json::Type::Null:
        return nullptr;
    case json::Type::Boolean:
        return value.boolean;
    case json::Type::Number:
        // The strict reader has checked the number's syntax; let the writer's reader pick the
        // representation.
        return nlohmann::json::parse(value.text, nullptr, false);
    case json::Type::String:
        return value.text;
    case json::Type::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : value.items)
            array.push_back(convert(item));
        return array;
    }
    case json::Type::Object: {
        nlohmann::json object = nlohmann::json::object();
        // Assigning by key is why the last of two equal keys wins.
        for (const auto& member : value.members)
            object[member.key] = convert(member.value);
        return object;
    }
    }
    // Reached only for a type outside the cases above, which yields null.
    return nullptr;
}

} // namespace

Result<nlohmann::json> parse_json(std::string_view text)
{
    return convert(TROV_TRY(json::parse(text)));
}

Result<nlohmann::json> read_json_file(const std::filesystem::path& path)
{
    auto text = TROV_TRY(read_state_file(path, max_json_file_size));
    if (!is_valid_utf8(text))
        return make_error("stream did not contain valid UTF-8", ErrorKind::InvalidData);
    return parse_json(text);
}

const std::string* string_member(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    // The pointer is into the object itself, so it is valid only while that member is unchanged.
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace trov::extensions
