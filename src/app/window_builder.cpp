/*
 * Turns the configuration into the spec of a shell window and creates it, for the main window,
 * additional windows and popups alike. build_window picks the window's address and fills the spec.
 * It attaches the page scripts that page_scripts_for orders, with the config line from
 * page_config_line first. After the window is created, it hooks the window's native web view up to
 * the extensions and to the attachments in app state. Small readers load state files, the last URL
 * and the title-bar colour, from the data folder, each with a size cap.
 */
#include "app/window_builder.h"

#include "app/extensions/host.h"
#include "app/language.h"
#include "app/main_thread.h"
#include "app/navigation.h"
#include "app/state.h"
#include "app/windows.h"
#include "base/files.h"
#include "base/text.h"
#include "base/url.h"
#include "page_scripts.h"

#include <cstdio>

namespace trov {

namespace {

// The last address is one URL; the title-bar colour one CSS colour.
constexpr size_t max_last_url_size = 1024 * 1024;
constexpr size_t max_title_bar_color_size = 1024;

// The global that alias_line defines; a user script that names it gets the alias on every page.
constexpr std::string_view shell_global = "__TROV_SHELL__";

// Builds a script that defines window.__TROV_SHELL__ as a fixed, hidden copy of
// window.__TROV_NATIVE__, only when the copy is not there yet and the native object is. When
// conditional is set, it also requires a page of the asset scheme or the asset host.
std::string alias_line(bool conditional)
{
    std::string define = "Object.defineProperty(window, '" + std::string(shell_global)
        + "', { value: window.__TROV_NATIVE__, writable: false, configurable: false, enumerable: false });";
    std::string guard = "if (!window." + std::string(shell_global) + " && window.__TROV_NATIVE__";
    if (conditional) {
        guard += " && (window.location.protocol === '" + std::string(shell::App::asset_scheme) + ":' || window.location.hostname === '"
            + std::string(shell::App::asset_host) + "')";
    }
    // The guard's parenthesis is closed here, so any extra condition has to be appended to `guard`
    // before this line.
    return "(function () { " + guard + ") { " + define + " } })();";
}

// A text that does not parse, or is not http, gives nothing, and callers fall back to other
// handling.
std::optional<Url> web_url(std::string_view text)
{
    auto url = Url::parse(text);
    if (!url.ok() || !url->is_http())
        return std::nullopt;
    return std::move(url).value();
}

// The main window's last page, when there is one to restore.
std::optional<Url> read_last_url(shell::App& app)
{
    auto folder = app.app_data_dir();
    if (!folder.ok()) {
        std::fprintf(stderr, "[Trov] Could not locate the last URL: %s\n", folder.error().message.c_str());
        return std::nullopt;
    }
    auto text = read_state_file(*folder / last_url_file, max_last_url_size);
    if (!text.ok()) {
        // A missing file is the usual case before any address has been saved, so it is not
        // reported.
        if (text.error().kind != ErrorKind::NotFound)
            std::fprintf(stderr, "[Trov] Could not read the last URL: %s\n", text.error().message.c_str());
        return std::nullopt;
    }
    // A saved address that is not a web address is dropped.
    return web_url(*text);
}

// Every failure here is silent and just leaves the default background.
std::optional<shell::Rgba> read_title_bar_color(shell::App& app)
{
    auto folder = app.app_data_dir();
    if (!folder.ok())
        return std::nullopt;
    auto text = read_state_file(*folder / title_bar_color_file, max_title_bar_color_size);
    if (!text.ok())
        return std::nullopt;
    return parse_title_bar_color(*text);
}

void report_failure(const char* what, const Status& status)
{
    if (!status.ok())
        std::fprintf(stderr, "[Trov] %s: %s\n", what, status.error().message.c_str());
}

} // namespace

// Divides the monitor's physical size by its scale and keeps 40 points of height free. For a
// 2880x1800 monitor at scale 2, a configured 1600x1000 becomes 1440x860. Without a monitor, or
// with scale 0 or a logical height of 40 or less, the configured size stands.
shell::Size limit_to_monitor(shell::Size configured, const std::optional<shell::Monitor>& monitor)
{
    if (!monitor || monitor->scale <= 0)
        return configured;
    double width = monitor->size.width / monitor->scale;
    double height = monitor->size.height / monitor->scale;
    if (width <= 0 || height <= 40)
        return configured;
    return {std::min(configured.width, width), std::min(configured.height, height - 40)};
}

// Reads "r, g, b" with optional spaces and "+" signs. For example, " 12, +34 ,255 " gives (12, 34,
// 255, 255). Alpha is always opaque.
std::optional<shell::Rgba> parse_title_bar_color(std::string_view text)
{
    uint8_t parts[3];
    size_t count = 0;
    std::string_view rest = trim_unicode(text);
    while (true) {
        size_t comma = rest.find(',');
        std::string_view part = trim_unicode(rest.substr(0, comma));
        // Reaching a fourth part means there are too many, so "1,2,3,4" fails.
        if (count == 3)
            return std::nullopt;
        if (part.starts_with('+'))
            part.remove_prefix(1);
        // At most three digits, so stoi can neither throw nor overflow. "1000", "-1" and the empty
        // part in "1,,2" all fail here.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int value = std::stoi(std::string(part));
        // A value of 256 to 999 passes the digit check and is caught here.
        if (value > 255)
            return std::nullopt;
        parts[count++] = uint8_t(value);
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    // A list that is too short, such as "1,2", fails.
    if (count != 3)
        return std::nullopt;
    return shell::Rgba{parts[0], parts[1], parts[2], 255};
}

// Serializes the window configuration into a script that sets window.trovConfig. site_styles is
// added when extensions are off, and page_popup is added for popups.
std::string page_config_line(const WindowConfig& window, bool extensions_active, bool popup)
{
    nlohmann::json object = window_config_to_json(window);
    if (!extensions_active)
        object["site_styles"] = true;
    if (popup)
        object["page_popup"] = true;
    return "window.trovConfig = " + object.dump() + ";";
}

std::vector<shell::UserScript> page_scripts_for(const TrovConfig& config, const WindowConfig& window, const std::string& config_line)
{
    // Empty sources, an empty user script included, are skipped. The first four scripts run in
    // every frame; the rest run in the main frame only, in this order. The user script comes last,
    // after everything it might use.
    std::vector<shell::UserScript> scripts;
    auto add = [&](std::string_view source, bool main_frame_only) {
        if (!source.empty())
            scripts.push_back({std::string(source), main_frame_only});
    };
    add(config_line, false);
    add(page::find("popup_rules"), false);
    add(page::find("sign_in_detection"), false);
    add(page::find("subframe_bridge"), false);

    add(page::find("native_handle"), true);
    add(page::find("style_injector"), true);
    if (window.enable_find)
        add(page::find("find_panel"), true);
    add(page::find("toast"), true);
    add(page::find("fullscreen_polyfill"), true);
    add(page::find("page_links"), true);
    add(page::find("page_notifications"), true);
    add(page::find("page_keys"), true);
    add(page::find("page_styles"), true);
    add(page::find("theme_watcher"), true);
    if (window.transparent_title_bar && !window.hide_title_bar)
        add(page::find("title_bar_color"), true);
    if (!window.incognito && !window.ignore_certificate_errors) {
        // The engine has no credential interfaces of its own: they come first, then the bridge.
        add(page::find("passkey_interfaces"), true);
        add(page::find("passkey_bridge"), true);
    }
    const std::string user_script = config.user_script.value_or("");
    // If the user script names the global, it gets the alias unconditionally. Otherwise only local
    // windows get it, and only on asset pages.
    if (user_script.find(shell_global) != std::string::npos)
        add(alias_line(false), true);
    else if (window.url_type == "local")
        add(alias_line(true), true);
    add(user_script, true);
    return scripts;
}

Result<std::shared_ptr<shell::Window>> build_window(shell::App& app, const TrovConfig& config, const shell::ShellConfig& app_config,
    const WindowAddress& address, const std::optional<PopupPart>& popup, const std::string& label, bool visible)
{
    // Only the window labelled "trov" restores its last address, meets site challenges, holds its
    // page back and reads the saved title-bar colour.
    const bool main_window = label == "trov";
    // Windows of a multi-window application carry a tabbing identifier. This desktop has no
    // window tabs, so additional windows are not asked to open as tabs.
    const bool multi_window_tabs = !popup && config.multi_window;

    // The window data folder, named by the product: the web view keeps its data there. It is made
    // here so that it exists for the page.
    const std::string folder_name = config.use_identifier ? app_config.identifier : app_config.product_name.value_or("trov");
    auto user_data = app.user_folders().data;
    if (user_data.empty())
        return make_error("Failed to resolve config dir: unknown path", ErrorKind::NotFound);
    std::error_code ec;
    std::filesystem::path data_folder = user_data / folder_name;
    // An existing folder is no error; only a real failure sets ec.
    std::filesystem::create_directories(data_folder, ec);
    if (ec)
        return make_error("Can't create dir " + data_folder.string() + ": " + ec.message(), ErrorKind::Other);

    if (config.windows.empty())
        return make_error("trov.json must define at least one window configuration", ErrorKind::InvalidData);
    // Every window, popups included, is configured from the first window configuration; the label
    // and address are what set them apart.
    const WindowConfig& w = config.windows.front();

    std::optional<Url> last_url;
    if (main_window && restores_last_url(w))
        last_url = read_last_url(app);

    std::optional<Url> auth_url;
    // The challenged address is the restored one when there is one, and otherwise the configured
    // one.
    if (main_window && w.url_type == "web" && (config.basic_auth || w.ignore_certificate_errors)) {
        if (last_url)
            auth_url = last_url;
        else if (auto parsed = Url::parse(w.url); parsed.ok())
            auth_url = std::move(parsed).value();
    }
    // An address without a host meets no challenge of its site: it loads like any other.
    std::optional<Url> hostless_url;
    // A host-less address is kept apart, so it loads with no before_first_load hook.
    if (auth_url && auth_url->host().empty()) {
        hostless_url = std::move(auth_url);
        auth_url.reset();
    }

    // Web views of the shell's windows share the extension host's controller; popups share their
    // opener's session instead.
    std::shared_ptr<shell::ExtensionController> extension_controller;
    // A controller is only made on the main thread and never for popups. extensions_active does
    // not ask for the main thread, so a window built elsewhere gets the extension config line
    // without a controller.
    if (!popup && config.extensions_dir && app.main_thread().is_main_thread() && extensions::extensions_supported(app))
        extension_controller = extensions::configuration(app, *config.extensions_dir, w.incognito);
    const bool extensions_active = config.extensions_dir && extensions::extensions_supported(app);

    shell::WindowSpec spec;
    spec.label = label;
    // Priority order: challenged, host-less, restored, absolute, web, and finally an asset URL
    // made from a relative path.
    if (auth_url) {
        spec.url = auth_url->text();
    } else if (hostless_url) {
        spec.url = hostless_url->text();
    } else if (last_url) {
        spec.url = last_url->text();
    } else if (address.absolute) {
        spec.url = address.text;
    } else if (auto web = web_url(address.text)) {
        spec.url = web->text();
    } else {
        spec.url = app.asset_url(address.text);
    }

    // The main window's web page waits for the extensions, so that their content scripts run in
    // it. The web view opens nothing meanwhile: no other page goes before it in its history.
    std::optional<std::string> held_back;
    // The page is held back only when a controller exists and the address is a web one. It loads
    // once the extensions are ready.
    if (main_window && extension_controller && (auth_url || web_url(spec.url))) {
        held_back = spec.url;
        spec.url.clear();
    }
    // The answers to the site's challenges are in place before its first request.
    auto attachments = app.state<WindowAttachments>();
    if (auth_url && attachments && attachments->authentication) {
        AuthTarget target{auth_url->host(), auth_url->text(), config.basic_auth, w.ignore_certificate_errors};
        // The target and the hook are captured by value, so they outlive this call.
        spec.before_first_load = [&app, target, hook = attachments->authentication](const std::shared_ptr<shell::Window>& window) {
            hook(app, window, target);
        };
    }
    spec.extension_controller = extension_controller;
    spec.scripts = page_scripts_for(config, w, page_config_line(w, extensions_active, popup.has_value()));

    spec.title = w.title.value_or("");
    spec.visible = visible;
    spec.user_agent = config.user_agent.current();
    spec.resizable = w.resizable;
    // The immersive header of this desktop: a window without decorations, moved by the page's drag strip.
    spec.decorations = !w.hide_window_decorations;
    spec.maximized = w.maximize;
    spec.size = limit_to_monitor({w.width, w.height}, app.platform().primary_monitor());
    spec.always_on_top = w.always_on_top;
    spec.incognito = w.incognito;
    spec.data_folder = data_folder;
    // A zero minimum on one axis takes the window's own size on that axis. For example, min_width
    // 400 with min_height 0 and height 800 gives 400x800.
    if (w.min_width > 0 || w.min_height > 0)
        spec.min_size = shell::Size{w.min_width > 0 ? w.min_width : w.width, w.min_height > 0 ? w.min_height : w.height};
    // Copies of both configurations are captured, so new-window requests see the configuration as
    // it was when this window was built.
    spec.on_new_window = [&app, app_config, config, new_window = w.new_window](shell::Window& opener, const std::string& url,
                             const shell::WindowFeatures& features) {
        return on_new_window_request(app, config, app_config, new_window, opener, url, features);
    };
    if (w.enable_wasm)
        spec.browser_arguments = {"--enable-features=SharedArrayBuffer", "--enable-unsafe-webgpu"};

    // hide_title_bar only makes the bar transparent. transparent_title_bar also hides the title,
    // and the main window then takes the saved colour as its background.
    if (w.hide_title_bar) {
        spec.transparent_title_bar = true;
    } else {
        spec.transparent_title_bar = w.transparent_title_bar;
        if (w.transparent_title_bar) {
            spec.hidden_title = true;
            if (main_window)
                spec.background_color = read_title_bar_color(app);
        }
    }
    spec.theme = w.dark_mode ? shell::Theme::Dark : shell::Theme::System;
    if (w.navigation_buttons)
        spec.navigation_buttons = navigation_button_labels(user_language(app));
    if (multi_window_tabs) {
        spec.tabbing_identifier = app_config.identifier;
        spec.on_title_changed = sync_tab_title;
    }
    // A proxy address that does not parse is left out without a word.
    if (!config.proxy_url.empty() && Url::parse(config.proxy_url).ok())
        spec.proxy_url = config.proxy_url;

    if (popup) {
        if (!app.main_thread().is_main_thread())
            return make_error("macOS new-window configuration must run on the main thread", ErrorKind::Other);
        spec.opener = popup->opener;
        spec.features = popup->features;
        spec.focused = true;
        spec.on_title_changed = sync_popup_title;
    }

    if (attachments && attachments->downloads) {
        spec.on_download = [&app, handler = attachments->downloads](const std::string& label, shell::DownloadEvent& event) {
            return handler(app, label, event);
        };
    }
    // Every navigation is allowed, so the web view decides navigations by itself.
    spec.drag_drop_handler = false;

    auto window = TROV_TRY(app.create_window(std::move(spec)));

    // Full screen is only applied to visible windows.
    if (visible)
        apply_fullscreen_once(app, *window);
    if (config.extensions_dir) {
        report_failure("Failed to access the webview for extensions",
            with_native_webview(app, window, [&app, held_back, weak = std::weak_ptr<shell::Window>(window)](shell::Window& webview) {
                extensions::register_webview(app, webview);
                if (!held_back)
                    return;
                extensions::when_ready(app, [weak, url = *held_back] {
                    auto target = weak.lock();
                    report_failure("Failed to open the page", target ? target->load_url(url) : Status(make_error("the window is gone")));
                });
            }));
    }
    if (attachments) {
        // Skips unset hooks and copies the extra arguments into the web view callback. Failures
        // are reported, not returned, so the window is returned anyway.
        auto attach = [&](const auto& hook, const char* failure, auto&&... args) {
            if (!hook)
                return;
            report_failure(failure, with_native_webview(app, window, [&app, hook, args...](shell::Window& w) { hook(app, w, args...); }));
        };
        if (popup)
            attach(attachments->popup_close, "Failed to access WKWebView for its popup close", label);
        attach(attachments->script_dialogs, "Failed to access WKWebView for its script dialogs");
        // Passkeys follow the same rule as the passkey scripts. Without a data folder there is no
        // passkey hook.
        if (!w.incognito && !w.ignore_certificate_errors) {
            if (auto folder = app.app_data_dir(); folder.ok())
                attach(attachments->passkeys, "Failed to access WKWebView for passkeys", *folder / "passkeys.json");
        }
        if (w.navigation_buttons && attachments->navigation_buttons) {
            std::weak_ptr<shell::Window> weak = window;
            // The hook runs later on the main thread, and only if the window is still alive.
            dispatch_main_async(app, [&app, weak, hook = attachments->navigation_buttons] {
                if (auto target = weak.lock(); target && target->is_alive())
                    hook(app, *target);
            });
        }
    }
    return window;
}

} // namespace trov
