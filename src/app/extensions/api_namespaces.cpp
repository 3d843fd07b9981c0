// The namespaces of the extension API that live in files of their own: their tables, their part
// in loading an extension and their page scripts.

#include "app/extensions/action_api.h"
#include "app/extensions/alarms.h"
#include "app/extensions/api_table.h"
#include "app/extensions/commands_api.h"
#include "app/extensions/cookies.h"
#include "app/extensions/i18n_api.h"
#include "app/extensions/menus.h"
#include "app/extensions/net_rules.h"
#include "app/extensions/permissions_api.h"
#include "app/extensions/runtime_api.h"
#include "app/extensions/scripting_api.h"
#include "app/extensions/storage_api.h"
#include "app/extensions/tabs_api.h"
#include "app/extensions/web_navigation_api.h"
#include "app/extensions/windows_api.h"
#include "extension_scripts.h"

namespace trov::extensions {

// Built on the first call and kept in a function-local static, so every later call returns the
// same vector. The host looks a "namespace.method" name up across these spans; the order here is
// the order they are listed in.
const std::vector<std::span<const Method>>& namespace_tables()
{
    static const std::vector<std::span<const Method>> tables{
        net_rule_methods(),
        cookie_methods(),
        tab_methods(),
        window_methods(),
        scripting_methods(),
        alarm_methods(),
        storage_methods(),
        action_methods(),
        menu_methods(),
        web_navigation_methods(),
        command_methods(),
        permission_methods(),
        runtime_methods(),
        i18n_methods(),
    };
    return tables;
}

// Runs the load step of five of the namespaces, in this order. The other namespaces in the tables
// have no step here.
void namespaces_loaded(Host& host, LoadedExtension& loaded)
{
    net_rules_loaded(host, loaded);
    cookies_loaded(host, loaded);
    scripting_loaded(host, loaded);
    menus_loaded(host, loaded);
    commands_loaded(host, loaded);
}

// Only nine of the namespaces in the tables add a page script here; windows, storage, permissions,
// runtime and i18n have none in this list.
std::string namespace_scripts()
{
    std::string pieces;
    // A newline follows each piece, so the last line of one piece never runs into the first line
    // of the next.
    for (std::string_view piece : {
             scripts::api_net_rules,
             scripts::api_cookies,
             scripts::api_tabs,
             scripts::api_scripting,
             scripts::api_alarms,
             scripts::api_action,
             scripts::api_menus,
             scripts::api_web_navigation,
             scripts::api_commands,
         })
        pieces += std::string(piece) + "\n";
    return pieces;
}

} // namespace trov::extensions
