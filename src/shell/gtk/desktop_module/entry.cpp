// The desktop module's entry point: the one symbol it exports.

#include "shell/gtk/desktop_module/parts.h"

extern "C" __attribute__((visibility("default"))) const trov::shell::gtk::DesktopModule* TROV_DESKTOP_MODULE_ENTRY()
{
    using namespace trov::shell::gtk;
    static const DesktopModule module {make_indicator_tray, make_keybinder_shortcuts, make_libnotify_service};
    return &module;
}
