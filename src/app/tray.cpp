/*
 * Builds the tray icon and routes its events to the window operations. set_system_tray puts
 * together the menu from tray_menu_items, the icon file from tray_icon_file and the title, then
 * installs two callbacks: menu choices go to on_tray_menu_event and clicks go to on_tray_click.
 * Both share one StartupRevealed and set it before they hide, show or toggle anything.
 * toggle_windows picks between hide_all_windows and restore_all_windows by looking at every window
 * the app has.
 */
#include "app/tray.h"

#include "app/app_menu.h"
#include "app/language.h"
#include "app/windows.h"
#include "base/files.h"
#include "shell/plugins/window_state.h"

#include <array>
#include <string_view>

namespace trov {

namespace {

// A menu id together with its text in the three language rows that `variant` selects.
struct TrayLabel {
    std::string_view id;
    std::array<std::string_view, 3> text;
};

// The array order is the menu order. With multi_window off, variant 1 gives three items: hide_app,
// show_app and quit.
constexpr std::array<TrayLabel, 4> tray_labels{{
    {"tray_new_window", {"New Window", "新建窗口", "新增視窗"}},
    {"hide_app", {"Hide", "隐藏", "隱藏"}},
    {"show_app", {"Show", "显示", "顯示"}},
    {"quit", {"Quit", "退出", "結束"}},
}};

} // namespace

std::optional<std::filesystem::path> tray_icon_file(shell::App& app, const std::string& configured)
{
    // An empty configuration gives no icon path at all.
    if (configured.empty())
        return std::nullopt;
    std::filesystem::path path(configured);
    std::error_code ec;
    // The error_code overload does not throw, so a failing check counts as no file here.
    if (std::filesystem::is_regular_file(path, ec))
        return path;
    // A relative path that names an image of the packaged content: the tray needs a file, so the
    // image is written to the application's data folder, once for each content it has.
    if (path.is_absolute() || !app.context().assets)
        return path;
    auto image = app.context().assets->load(configured);
    auto folder = app.app_data_dir();
    // If the image or the data folder cannot be had, the path is returned as configured.
    if (!image.ok() || !folder.ok())
        return path;
    // Only the file name is kept, so "img/tray.png" becomes <data>/icons/tray.png, and images of
    // the same name in different folders share one file.
    auto file = *folder / "icons" / path.filename();
    // When the file already holds the same bytes, nothing is written, so later starts reuse it.
    if (auto current = read_state_file(file, image->bytes.size()); current.ok() && *current == image->bytes)
        return file;
    if (!write_file_atomic(file, image->bytes).ok())
        return path;
    return file;
}

std::vector<shell::MenuItem> tray_menu_items(bool multi_window, uint8_t variant)
{
    // Variants 3 and above fall back to row 0.
    size_t row = variant < 3 ? variant : 0;
    std::vector<shell::MenuItem> items;
    for (const auto& label : tray_labels) {
        if (label.id == "tray_new_window" && !multi_window)
            continue;
        items.push_back(shell::MenuItem::action(std::string(label.id), std::string(label.text[row])));
    }
    return items;
}

Status set_system_tray(shell::App& app, const TrayOptions& options)
{
    shell::TraySpec spec;
    spec.menu = tray_menu_items(options.multi_window, system_chinese_variant(options.getenv));
    spec.icon = tray_icon_file(app, options.icon_path);
    // Hosts name the icon by its title; without one, they would show the identifier.
    const auto& config = app.context().config;
    spec.title = config.product_name.value_or(config.identifier);
    // The window shell may have made a tray icon of its own from its configuration.
    app.desktop().remove_tray("trov-tray");
    // The lambdas hold copies of the shared pointer, so the flag lives as long as the callbacks
    // do; `app` is captured by reference and must outlive the tray.
    auto revealed = options.revealed;
    bool fullscreen = options.fullscreen;
    return app.desktop().set_tray(
        std::move(spec),
        [&app, revealed, fullscreen](const std::string& id) { on_tray_menu_event(app, id, *revealed, fullscreen); },
        [&app, revealed](const shell::TrayEvent& event) { on_tray_click(app, event, *revealed); });
}

void on_tray_menu_event(shell::App& app, const std::string& id, StartupRevealed& revealed, bool fullscreen)
{
    if (id == "tray_new_window") {
        open_additional_window_safe(app);
    } else if (id == "hide_app") {
        revealed.set();
        hide_all_windows(app);
    } else if (id == "show_app") {
        revealed.set();
        restore_all_windows(app);
    } else if (id == "quit") {
        // Quit saves the window state before it exits. A failed save is ignored, and the program
        // exits all the same.
        uint32_t flags = shell::state_flags::size | shell::state_flags::position | shell::state_flags::maximized
            | shell::state_flags::visible | shell::state_flags::decorations;
        if (fullscreen)
            flags |= shell::state_flags::fullscreen;
        if (auto* plugin = app.plugin<shell::WindowStatePlugin>())
            (void)plugin->save_window_state(app, flags);
        app.exit(0);
    }
}

void on_tray_click(shell::App& app, const shell::TrayEvent& event, StartupRevealed& revealed)
{
    // Only the release of a left-button click passes, so one click toggles exactly once.
    if (event.kind != shell::TrayEvent::Kind::Click || event.button != shell::TrayEvent::Button::Left
        || event.state != shell::TrayEvent::State::Up)
        return;
    revealed.set();
    toggle_windows(app);
}

void hide_all_windows(shell::App& app)
{
    for (auto& window : app.windows())
        (void)window->hide();
}

void restore_all_windows(shell::App& app)
{
    auto windows = app.windows();
    for (auto& window : windows) {
        (void)window->unminimize();
        (void)window->show();
    }
    // Focus goes to the main window, or else to the first window in the list.
    auto focus = find_main_window(app);
    if (!focus && !windows.empty())
        focus = windows.front();
    if (focus)
        (void)focus->set_focus();
}

void toggle_windows(shell::App& app)
{
    for (auto& window : app.windows()) {
        // A window that cannot report its state counts as hidden. Suppose one window is minimized
        // and another is visible: the visible one is enough to hide them all.
        bool shown = window->is_visible().value_or(false) && !window->is_minimized().value_or(false);
        if (shown)
            return hide_all_windows(app);
    }
    restore_all_windows(app);
}

} // namespace trov
