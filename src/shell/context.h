#pragma once

#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/shell_config.h"

#include <memory>

namespace trov::shell {

// Everything the shell is built from: the application configuration, the packaged content and
// the permissions granted to pages.
struct Context {
    ShellConfig config;
    std::shared_ptr<const AssetStore> assets;
    std::shared_ptr<Authority> authority;
};

} // namespace trov::shell
