#pragma once

// What the extension scheme serves: the files of an extension at its own origin, and the page
// that runs its background scripts. Every refusal is a plain 404.

#include "app/extensions/manifest.h"
#include "shell/extensions.h"

#include <string>
#include <string_view>

namespace trov::extensions {

// The page that runs background scripts or a service worker.
inline constexpr std::string_view generated_background_page = "_generated_background_page.html";

// The host and the still percent-encoded path of an address of the extension scheme.
struct ResourceAddress {
    std::string host;
    std::string path;
};
std::optional<ResourceAddress> resource_address(std::string_view url);

// A request for `path` of the extension. `trusted` requests come from the extension's own
// pages; others (web pages in tabs) reach only its web-accessible files.
shell::ExtensionResponse extension_resource(const Extension&, std::string_view path, bool trusted);

// The address of the extension's background page, or none.
std::optional<std::string> background_page_path(const Background&);

std::string background_page_html(const Background&);

} // namespace trov::extensions
