#pragma once

// The shape of the extension API's tables. Each namespace keeps its methods in a table of its
// own file; the host looks a "namespace.method" name up across all of them (api.cpp), checks
// where it may be called from and the permission it needs, and only then runs it.

#include "app/extensions/host.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

enum class From { Pages, Anywhere };

struct Method {
    std::string_view name;
    From from;
    // Messages between the extension's scripts wait for its background page to load, so that
    // the listeners it adds as it starts hear them.
    bool messaging;
    // A permission the extension must hold, or empty.
    std::string_view permission;
    void (*run)(Host&, Caller&, const nlohmann::json& args, shell::Responder&);
};

inline const nlohmann::json& arg(const nlohmann::json& args, size_t index)
{
    static const nlohmann::json null;
    return index < args.size() ? args[index] : null;
}

inline std::string text_arg(const nlohmann::json& args, size_t index)
{
    const auto& value = arg(args, index);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The tables of the namespaces that live in files of their own (api_namespaces.cpp).
const std::vector<std::span<const Method>>& namespace_tables();

// Tells those namespaces that an extension has loaded, so that they set up what it declares.
void namespaces_loaded(Host&, LoadedExtension&);

// The page side of those namespaces: pieces of script that run inside the extension API's own
// script, where they build on its helpers and add their namespaces to the API object.
std::string namespace_scripts();

} // namespace trov::extensions
