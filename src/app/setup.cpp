#include "app/setup.h"

#include "app/app_menu.h"
#include "app/capability.h"
#include "app/extensions/action_api.h"
#include "app/extensions/host.h"
#include "app/lifecycle.h"
#include "app/windows.h"

namespace trov {

Status setup_app(shell::App& app, const SetupValues& values, const DesktopServices& services)
{
    auto patterns = TROV_TRY(remote_url_patterns(values.config));
    if (!patterns.empty())
        app.context().authority->add(TROV_TRY(remote_capability(patterns)));

    const WindowConfig& main_config = values.config.windows.front();
    if (main_config.hide_dock_icon && values.tray_on)
        app.set_activation_policy(shell::ActivationPolicy::Accessory);

    app.manage(std::make_shared<LastDownload>());
    app.manage(std::make_shared<MultiWindowState>(values.app_config, values.config));

    if (app.main_thread().is_main_thread() && services.install_notification_delegate)
        services.install_notification_delegate(app);

    if (values.config.extensions_dir) {
        if (!app.state<ExtensionSettingsFolder>()) {
            if (auto folder = app.app_data_dir(); folder.ok())
                app.manage(std::make_shared<ExtensionSettingsFolder>(ExtensionSettingsFolder{*folder / "extension-settings"}));
        }
        // The Extensions menu stands for the extensions' toolbar buttons: the host opens the
        // chosen one's popup or page, or tells it that it was clicked.
        app.manage(std::make_shared<ExtensionPageOpener>(ExtensionPageOpener{[](shell::App& app, const std::string& id) {
            extensions::choose_extension(app, id);
        }}));
    }

    // The main window's page starts to load first; the menu, the tray and the shortcut follow
    // while its processes start. All of them are in place before the event loop runs, so neither
    // the user nor a page can tell the order.
    auto main_window = TROV_TRY(open_configured_window(app, values.config, values.app_config, "trov"));

    AppMenuOptions menu{values.multi_window, values.enable_find, {}};
    if (values.config.extensions_dir && extensions::extensions_supported(app)) {
        for (const auto& entry : extensions::installed(*values.config.extensions_dir))
            menu.extensions.push_back({entry.id, entry.name, entry.page.has_value() || entry.action});
    }
    if (services.build_app_menu)
        TROV_TRY_STATUS(services.build_app_menu(app, menu));

    if (values.tray_on) {
        if (services.set_system_tray)
            TROV_TRY_STATUS(services.set_system_tray(app));
    } else if (services.remove_tray_icon) {
        services.remove_tray_icon(app);
    }
    if (!values.activation_shortcut.empty() && services.set_global_shortcut)
        services.set_global_shortcut(app, values.activation_shortcut);

    // A window shown for the start ends the launcher's "starting" feedback; a start hidden in
    // the tray shows none, so it ends the feedback itself, now that the program is up.
    if (values.hidden_start)
        app.desktop().complete_own_launch();
    else
        startup_reveal_fallback(app, main_window, values.revealed);
    return {};
}

} // namespace trov
