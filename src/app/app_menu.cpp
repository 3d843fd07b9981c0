/*
 * Builds the application menu bar as plain MenuItem data and handles clicks on it by item id.
 * app_menu_items assembles the submenus from the options and the extensions, and build_app_menu
 * gives that list to the desktop with on_app_menu_event as the click handler. The handler first
 * serves ids that need no window. It then finds a target with focused_or_first_window and either
 * evaluates a script from page_calls in it or calls the matching window function. Action ids here
 * must equal the strings the handler compares, or a click does nothing.
 */
#include "app/app_menu.h"

#include "app/navigation.h"
#include "app/windows.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace trov {

using shell::MenuItem;

namespace {

// The items that call a function of the page script, and the call.
constexpr std::pair<std::string_view, const char*> page_calls[] = {
    {"zoom_in", "zoomIn()"},
    {"zoom_out", "zoomOut()"},
    {"zoom_reset", "setZoom('100%')"},
    {"find", "window.trovFind?.open()"},
    {"find_next", "window.trovFind?.next()"},
    {"find_previous", "window.trovFind?.previous()"},
};

} // namespace

// Submenus go into the bar in this order: Trov, File, Edit, View, Navigation, then Extensions when
// needed, Window and Help. Only multi_window, enable_find and the extensions' has_page flags
// change the result.
std::vector<MenuItem> app_menu_items(const AppMenuOptions& options, const std::vector<MenuExtension>& extensions)
{
    // Standard items are the toolkit's own; each desktop shows those that mean something there.
    std::vector<MenuItem> app{
        MenuItem::standard("about", "Trov"),
        MenuItem::separator(),
        MenuItem::standard("services"),
        MenuItem::separator(),
        MenuItem::standard("hide"),
        MenuItem::standard("hide_others"),
        MenuItem::standard("show_all"),
        MenuItem::separator(),
        MenuItem::standard("quit"),
    };

    std::vector<MenuItem> file;
    // Without multi_window the item is left out, though the handler still answers a "new_window"
    // id.
    if (options.multi_window) {
        file.push_back(MenuItem::action("new_window", "New Window", "CmdOrCtrl+N"));
        file.push_back(MenuItem::separator());
    }
    file.push_back(MenuItem::standard("close_window"));
    file.push_back(MenuItem::separator());
    file.push_back(MenuItem::action("clear_cache_restart", "Clear Cache & Restart", "CmdOrCtrl+Shift+Backspace"));

    std::vector<MenuItem> edit{
        MenuItem::standard("undo"),
        MenuItem::standard("redo"),
        MenuItem::separator(),
        MenuItem::standard("cut"),
        MenuItem::standard("copy"),
        MenuItem::standard("paste"),
        MenuItem::action("paste_and_match_style", "Paste and Match Style", "CmdOrCtrl+Shift+Option+V"),
        MenuItem::standard("select_all"),
        MenuItem::separator(),
    };
    // The find ids are served through page_calls, and the optional chaining in those scripts makes
    // them do nothing on a page that has no window.trovFind.
    if (options.enable_find) {
        edit.push_back(MenuItem::action("find", "Find", "CmdOrCtrl+F"));
        edit.push_back(MenuItem::action("find_next", "Find Next", "CmdOrCtrl+G"));
        edit.push_back(MenuItem::action("find_previous", "Find Previous", "CmdOrCtrl+Shift+G"));
        edit.push_back(MenuItem::separator());
    }
    edit.push_back(MenuItem::action("copy_url", "Copy URL", "CmdOrCtrl+L"));

    std::vector<MenuItem> view{
        MenuItem::action("reload", "Reload", "CmdOrCtrl+R"),
        MenuItem::separator(),
        MenuItem::action("zoom_in", "Zoom In", "CmdOrCtrl+="),
        MenuItem::action("zoom_out", "Zoom Out", "CmdOrCtrl+-"),
        MenuItem::action("zoom_reset", "Actual Size", "CmdOrCtrl+0"),
        MenuItem::separator(),
        MenuItem::standard("fullscreen"),
        MenuItem::separator(),
        MenuItem::action("toggle_devtools", "Toggle Developer Tools", "CmdOrCtrl+Option+I", false),
    };

    std::vector<MenuItem> navigation{
        MenuItem::action("go_back", "Back", "CmdOrCtrl+["),
        MenuItem::action("go_forward", "Forward", "CmdOrCtrl+]"),
        MenuItem::action("go_home", "Go Home", "CmdOrCtrl+Shift+H"),
    };

    std::vector<MenuItem> bar{
        MenuItem::submenu("Trov", std::move(app)),
        MenuItem::submenu("File", std::move(file)),
        MenuItem::submenu("Edit", std::move(edit)),
        MenuItem::submenu("View", std::move(view)),
        MenuItem::submenu("Navigation", std::move(navigation)),
    };

    // The Extensions submenu is added only when at least one extension has a page, so it is never
    // empty. Each id is the prefix plus the extension id, e.g. "extension_settings:abc", which
    // on_app_menu_event strips back to "abc".
    if (std::any_of(extensions.begin(), extensions.end(), [](const MenuExtension& e) { return e.has_page; })) {
        std::vector<MenuItem> pages;
        for (const auto& extension : extensions) {
            if (extension.has_page)
                pages.push_back(MenuItem::action(std::string(extension_settings_prefix) + extension.id, extension.name));
        }
        bar.push_back(MenuItem::submenu("Extensions", std::move(pages)));
    }

    bar.push_back(MenuItem::submenu("Window",
        {
            MenuItem::standard("minimize"),
            MenuItem::standard("maximize"),
            MenuItem::separator(),
            MenuItem::action("always_on_top", "Toggle Always on Top"),
            MenuItem::separator(),
            MenuItem::standard("close_window"),
        },
        "window"));
    // The label ends with shell_version, and clicking the item opens shell_project_page.
    bar.push_back(MenuItem::submenu("Help", {MenuItem::action("trov_github_link", "Built with Trov V" + std::string(shell_version))}));
    return bar;
}

Status build_app_menu(shell::App& app, const AppMenuOptions& options, const std::vector<MenuExtension>& extensions)
{
    // The handler captures app by reference, so the App must outlive the menu it sets.
    return app.desktop().set_menu(app_menu_items(options, extensions), [&app](const std::string& id) { on_app_menu_event(app, id); });
}

std::shared_ptr<shell::Window> find_main_window(shell::App& app)
{
    return app.get_window("trov");
}

std::shared_ptr<shell::Window> focused_or_first_window(shell::App& app)
{
    // A window whose focus cannot be read counts as unfocused. With none focused the result is the
    // "trov" window, or null when it does not exist.
    for (auto& window : app.windows()) {
        if (window->is_focused().value_or(false))
            return window;
    }
    return find_main_window(app);
}

void on_app_menu_event(shell::App& app, const std::string& id)
{
    // Extension ids are checked first because they carry a variable suffix. When the opener state
    // is absent or its function is empty, the click is dropped.
    if (id.starts_with(extension_settings_prefix)) {
        if (auto opener = app.state<ExtensionPageOpener>(); opener && opener->open)
            opener->open(app, id.substr(extension_settings_prefix.size()));
        return;
    }
    if (id == "new_window")
        return open_additional_window_safe(app);
    if (id == "trov_github_link") {
        (void)app.desktop().open_url(std::string(shell_project_page));
        return;
    }
    if (id == "toggle_devtools")
        return;

    // Every case below acts on a window; with no focused window and no main window the click is
    // ignored.
    auto target = focused_or_first_window(app);
    if (!target)
        return;
    // page_calls is checked before the named cases below, and the script's result is discarded.
    for (const auto& [item, script] : page_calls) {
        if (id == item) {
            (void)target->eval(script);
            return;
        }
    }
    if (id == "reload")
        reload_webview(*target);
    // The page's own paste needs a user gesture that a menu item does not give; the web view
    // pastes natively.
    else if (id == "paste_and_match_style")
        (void)target->paste_as_plain_text();
    else if (id == "go_back")
        history_step(app, target, true);
    else if (id == "go_forward")
        history_step(app, target, false);
    else if (id == "go_home")
        navigate_home(app, *target);
    else if (id == "copy_url") {
        // When page_url yields nothing the clipboard is left unchanged.
        if (auto url = page_url(app, target))
            (void)app.desktop().copy_text(*url);
    } else if (id == "clear_cache_restart") {
        // The callback runs after the data is cleared; on failure no restart happens and nothing
        // is reported.
        target->clear_browsing_data([&app](Status cleared) {
            // Restarting replaces this process; it only comes back on failure.
            if (cleared.ok())
                (void)app.desktop().restart();
        });
    } else if (id == "always_on_top") {
        // A state that cannot be read is taken as off, so the toggle then turns always-on-top on.
        bool on_top = target->is_always_on_top().value_or(false);
        (void)target->set_always_on_top(!on_top);
    }
}

} // namespace trov
