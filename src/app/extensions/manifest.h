#pragma once

// An extension as the host loads it: its manifest (version 2 or 3) read in full, the files of
// its content scripts, and the message catalogue of the user's language.

#include "app/extensions/match_pattern.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trov::extensions {

enum class RunAt { DocumentStart, DocumentEnd, DocumentIdle };

struct SourceFile {
    std::string path;
    std::string text;
};

struct ContentScript {
    std::vector<MatchPattern> matches;
    std::vector<MatchPattern> exclude_matches;
    std::vector<std::string> include_globs;
    std::vector<std::string> exclude_globs;
    std::vector<SourceFile> js;
    std::vector<SourceFile> css;
    RunAt run_at = RunAt::DocumentIdle;
    bool all_frames = false;
    // Frames without an address of their own (about:blank, about:srcdoc) take their creator's.
    bool match_about_blank = false;
    // Frames whose address says nothing of their origin (about:, data:, blob:) are matched by
    // the origin of their creator; the patterns then name no path.
    bool match_origin_as_fallback = false;
};

struct Background {
    enum class Kind { None, Page, Scripts, ServiceWorker };
    Kind kind = Kind::None;
    // Page: the page; Scripts: the scripts in order; ServiceWorker: the one script.
    std::vector<std::string> paths;
    bool module = false;
};

struct Extension {
    std::string id;
    // The folder as found in the extensions folder.
    std::filesystem::path folder;
    std::string name;
    std::string version;
    int manifest_version = 0;
    nlohmann::json manifest;
    // API permissions ("storage", "tabs") and host patterns, requested and optional.
    std::vector<std::string> permissions;
    std::vector<std::string> optional_permissions;
    std::vector<MatchPattern> host_permissions;
    std::vector<MatchPattern> optional_host_permissions;
    std::vector<ContentScript> content_scripts;
    Background background;
    // As the manifest writes them; checked when shown.
    std::optional<std::string> options_page;
    std::optional<std::string> popup;
    // Globs of files that web pages may load.
    std::vector<std::string> web_accessible;
    // Message catalogue: lower-case key to its entry ({"message", "placeholders"}).
    nlohmann::json messages = nlohmann::json::object();

    // Every pattern the extension asks for: host permissions and content-script matches.
    std::vector<MatchPattern> requested_patterns() const;
};

// Reads the extension in `folder`. `ui_language` ("en-US") picks the message catalogue, with the
// manifest's default locale beneath it. The error text says what could not be read.
Result<Extension> load_extension(const std::filesystem::path& folder, const std::string& id, std::string_view ui_language);

// The page that an options request opens, relative to the folder, or none.
std::optional<std::string> options_page_of(const nlohmann::json& manifest);

} // namespace trov::extensions
