#pragma once

#include "shell/assets.h"

#include <optional>
#include <span>
#include <string_view>

namespace trov {

// What the build packs into the program from the application folder.
struct Package {
    std::string_view trov_config;
    std::string_view app_config;
    shell::EmbeddedAssets assets;
    // Settings that trov.json cannot carry, from the folder's optional build.json.
    std::optional<std::string_view> user_script;
    std::optional<std::string_view> extensions_dir;
    bool use_identifier = false;
    // The application's icon in the sizes that windows use, smallest first.
    std::span<const shell::AppIcon> icons;
};

// Defined by the packaged application linked into the program.
const Package& embedded_package();

} // namespace trov
