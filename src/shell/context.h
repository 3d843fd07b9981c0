#pragma once

#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/shell_config.h"

#include <memory>
#include <vector>

namespace trov::shell {

// Everything the shell is built from: the application configuration, the packaged content, the
// application's icon and the permissions granted to pages.
struct Context {
    ShellConfig config;
    std::shared_ptr<const AssetStore> assets;
    // Smallest first; the default icon of every window.
    std::vector<AppIcon> icons;
    std::shared_ptr<Authority> authority;
};

} // namespace trov::shell
