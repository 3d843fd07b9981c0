#pragma once

// The extension engine tests: the fixture program on a page of the test server, with an
// extensions folder copied from tests/engine/extensions and the hostile folders the test adds.

#include "app/package.h"
#include "engine_support.h"
#include "support/http_server.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace trov::engine {

// The fixture's package opening `url` as a web page, with an extensions folder; `window_changes`
// go into the first window's configuration, `app_changes` into the document's top level.
struct ExtensionPackage {
    ExtensionPackage(const std::string& url, const std::filesystem::path& extensions, const nlohmann::json& window_changes = nlohmann::json::object(),
        const nlohmann::json& app_changes = nlohmann::json::object());
    ExtensionPackage(const ExtensionPackage&) = delete;
    ExtensionPackage& operator=(const ExtensionPackage&) = delete;
    std::string trov_config;
    std::string extensions_dir;
    Package package;
};

// A fresh extensions folder holding the named fixture extensions.
std::filesystem::path extensions_folder(const std::filesystem::path& root, std::initializer_list<const char*> names);

// The settled value of a promise made in the page: "ok:<JSON>" or "error:<reason>".
std::string settled(WebKitWebView* view, const std::string& call);

// The web view of the first extension page whose address starts with `prefix`.
WebKitWebView* find_extension_view(const std::string& prefix);
// Waits for such a page to show a finished document of that address.
WebKitWebView* wait_for_extension_page(const std::string& prefix);

} // namespace trov::engine
