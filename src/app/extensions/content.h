#pragma once

// The scripts that the shell adds for an extension: its API in each of its contexts, and its
// content scripts and style sheets for the pages of every tab.

#include "app/extensions/host.h"
#include "shell/extensions.h"

#include <string>
#include <string_view>

namespace trov::extensions {

// The API of an extension page (`content` false) or of its content scripts.
std::string extension_api_script(const LoadedExtension&, bool content, std::string_view ui_language);

// Whether the extension may put scripts into pages: with the "scripting" permission, or in
// version 2 with a host permission or "activeTab". Its API then runs in every frame of every tab.
bool may_script(const LoadedExtension&);

// Whether the extension hears the navigations of the tabs' frames.
bool hears_navigation(const LoadedExtension&);

// The script world of the extension's content scripts in the pages of tabs.
std::string content_world(const LoadedExtension&);

// The content of the extension for every tab, in manifest order, behind its API. Patterns the
// engine decides exactly go to its allow and block lists; the other entries decide in the page.
shell::ExtensionContent extension_content(const LoadedExtension&, std::string_view ui_language);

// The hosts the extension's pages may read from other origins: every pattern it is granted, in
// the engine's syntax. The engine's patterns cannot name a port or a query, so a pattern with a
// port opens its host at every port.
std::vector<std::string> cross_origin_patterns(const LoadedExtension&);

// Whether the entry must decide in the page whether it runs.
bool needs_page_guard(const ContentScript&);

} // namespace trov::extensions
