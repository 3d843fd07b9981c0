#pragma once

// Extension folders hold JSON documents written by hand (manifests, message catalogues, settings).
// They are read strictly, without comments or trailing commas, and handed on as ordinary JSON
// values in which the last of two equal keys counts and keys sort by their bytes.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace trov::extensions {

Result<nlohmann::json> parse_json(std::string_view text);

// Reads a file as UTF-8 text and parses it; a missing file is an error of kind NotFound.
Result<nlohmann::json> read_json_file(const std::filesystem::path&);

// The text of a member that is a string, or none.
const std::string* string_member(const nlohmann::json&, std::string_view key);

} // namespace trov::extensions
