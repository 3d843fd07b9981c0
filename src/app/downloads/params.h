#pragma once

// The arguments of the `download_file` page command.

#include "base/json_reader.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace trov {

struct DownloadFileParams {
    std::string url;
    std::string filename;
    std::optional<std::string> language;
    std::optional<std::string> user_agent;
    std::optional<std::string> page_url;
};

// Reads the record from an object (unknown keys skipped, null for an optional key means none) or
// from an array of exactly five values in the order url, filename, language, user_agent,
// page_url. The error text is the reason alone ("missing field `url`"), for the caller to place in
// its argument error.
//
// A parsed nlohmann document has already merged a key given twice, so this reader cannot refuse
// one; the reader of the shell's own JSON DOM below can, and does.
Result<DownloadFileParams> read_download_file_params(const nlohmann::json&);
Result<DownloadFileParams> read_download_file_params(const json::Value&);

} // namespace trov
