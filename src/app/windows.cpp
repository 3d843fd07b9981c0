/*
 * Opens the shell's windows from the first window configuration and looks after them once they
 * exist. open_configured_window checks that configuration and has build_window make a hidden
 * window, while open_additional_window takes its label number from MultiWindowState and sets a
 * timer that later calls reveal_if_hidden. reveal_if_hidden shows a hidden window, then asks
 * apply_fullscreen_once to go fullscreen at most once per label, then focuses it.
 * on_new_window_request decides whether a page's request gets a popup, which is built visible at
 * about:blank. page_url asks the web view for its address and waits a bounded time, and
 * save_last_url stores that address for the main window.
 */
#include "app/windows.h"

#include "app/main_thread.h"
#include "app/state.h"
#include "app/window_builder.h"
#include "base/files.h"
#include "base/text.h"
#include "base/url.h"
#include "shell/window_features.h"

#include <chrono>
#include <cstdio>
#include <future>

namespace trov {

namespace {

// A fallback for an additional window that is still hidden: reveal_if_hidden leaves a visible
// window alone, so the timer changes nothing once the window is already shown.
constexpr auto additional_window_reveal_delay = std::chrono::seconds(3);
// How long page_url waits for the web view's answer before it gives none.
constexpr auto page_url_wait = std::chrono::milliseconds(500);

// Sets the title to the text as trim_unicode returns it; a blank title leaves the current title
// alone, and a failure is only logged, prefixed with `failure`.
void sync_title(shell::Window& window, const std::string& title, const char* failure)
{
    std::string_view trimmed = trim_unicode(title);
    if (trimmed.empty())
        return;
    if (Status status = window.set_title(std::string(trimmed)); !status.ok())
        std::fprintf(stderr, "[Trov] %s: %s\n", failure, status.error().message.c_str());
}

} // namespace

Result<std::shared_ptr<shell::Window>> open_configured_window(shell::App& app, const TrovConfig& config, const shell::ShellConfig& app_config,
    const std::string& label)
{
    // Every window opened here uses the first configuration, so an empty list is an error rather
    // than a default.
    if (config.windows.empty())
        return make_error("trov.json must define at least one window configuration", ErrorKind::InvalidData);
    const WindowConfig& w = config.windows.front();
    if (w.url_type != "web" && w.url_type != "local")
        return make_error("url_type must be 'web' or 'local', got '" + w.url_type + "'", ErrorKind::InvalidInput);
    // The address is passed as not absolute, so build_window reads it as text, and the window
    // starts hidden (visible is false).
    return build_window(app, config, app_config, WindowAddress{w.url, false}, std::nullopt, label, false);
}

std::shared_ptr<shell::Window> open_additional_window(shell::App& app)
{
    // Without MultiWindowState there is no configuration to copy, so no window is opened.
    auto state = app.state<MultiWindowState>();
    if (!state)
        return nullptr;
    // The number comes from a counter that popups share, e.g. a returned 2 gives "trov-2".
    std::string label = "trov-" + std::to_string(state->next_number());
    auto window = open_configured_window(app, state->config, state->app_config, label);
    if (!window.ok())
        return nullptr;
    // The timer keeps only a weak pointer, so it does not keep a closed window alive; when it
    // fires, the window must still exist and still be alive.
    std::weak_ptr<shell::Window> weak = *window;
    app.clock().run_after(additional_window_reveal_delay, [&app, weak] {
        if (auto window = weak.lock(); window && window->is_alive())
            reveal_if_hidden(app, *window);
    });
    return *window;
}

void open_additional_window_safe(shell::App& app)
{
    (void)open_additional_window(app);
}

void reveal_if_hidden(shell::App& app, shell::Window& window)
{
    // An error while reading visibility counts as nothing to do; only a window known to be hidden
    // is shown.
    auto visible = window.is_visible();
    if (!visible.ok() || *visible)
        return;
    (void)window.show();
    // Fullscreen is applied only after the window is shown, and only once per label.
    apply_fullscreen_once(app, window);
    (void)window.set_focus();
}

void apply_fullscreen_once(shell::App& app, shell::Window& window)
{
    auto state = app.state<MultiWindowState>();
    // Only a first window configuration that asks for fullscreen has any effect.
    if (!state || state->config.windows.empty() || !state->config.windows.front().fullscreen)
        return;
    // The mutex guards fullscreen_once, so two reveals of the same label cannot both apply
    // fullscreen.
    std::lock_guard lock(state->fullscreen_mutex);
    if (state->fullscreen_once.contains(window.label()))
        return;
    // When fullscreen cannot be read, it is set anyway; either way the label is recorded, so a
    // later reveal never forces fullscreen again.
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen.ok() || !*fullscreen)
        (void)window.set_fullscreen(true);
    state->fullscreen_once.insert(window.label());
}

std::shared_ptr<shell::Window> on_new_window_request(shell::App& app, const TrovConfig& config, const shell::ShellConfig& app_config,
    bool new_window, shell::Window& opener, const std::string& url, const shell::WindowFeatures& features)
{
    auto parsed = Url::parse(url);
    if (!new_window) {
        bool sized = features.width.has_value() && features.height.has_value();
        bool blank = parsed.ok() && parsed->scheme() == "about" && parsed->path() == "blank";
        if (!sized && !blank)
            return nullptr;
    }
    auto state = app.state<MultiWindowState>();
    // Popups and additional windows share one counter, so their numbers never repeat; without the
    // state every popup gets 1.
    uint32_t number = state ? state->next_number() : 1;
    std::string label = "trov-popup-" + std::to_string(number);

    // The opener is looked up again by label to get a shared pointer, and the requested features
    // are fitted to the primary monitor.
    PopupPart popup{app.get_window(opener.label()), shell::fit_to_monitor(features, app.platform().primary_monitor())};
    // Unlike configured windows, the popup is absolute at about:blank and visible from the start.
    auto window = build_window(app, config, app_config, WindowAddress{"about:blank", true}, popup, label, true);
    if (!window.ok()) {
        std::fprintf(stderr, "[Trov] Failed to open requested window: %s\n", window.error().message.c_str());
        return nullptr;
    }
    if (parsed.ok() && !parsed->host().empty())
        (void)(*window)->set_title(parsed->host());
    (void)(*window)->set_focus();
    return *window;
}

void sync_tab_title(shell::Window& window, const std::string& title)
{
    sync_title(window, title, "Failed to update the macOS tab title");
}

void sync_popup_title(shell::Window& window, const std::string& title)
{
    sync_title(window, title, "Failed to update the popup title");
}

std::optional<std::string> page_url(shell::App& app, const std::shared_ptr<shell::Window>& window)
{
    // The promise is shared so the posted work can still set it after a timed-out wait has
    // returned.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    Status posted = with_native_webview(app, window, [answer](shell::Window& webview) {
        auto url = webview.url();
        // An empty or unreadable address counts as none.
        answer->set_value(url.ok() && !url->empty() ? std::optional<std::string>(*url) : std::nullopt);
    });
    if (!posted.ok())
        return std::nullopt;
    // After 500 ms this gives none; an answer that comes later goes into the shared promise and is
    // dropped.
    if (future.wait_for(page_url_wait) != std::future_status::ready)
        return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The work was dropped unrun: the window or the application went first.
        return std::nullopt;
    }
}

void save_last_url(shell::App& app)
{
    // Only the window labelled "trov" is saved.
    auto window = app.get_window("trov");
    if (!window)
        return;
    auto address = page_url(app, window);
    if (!address)
        return;
    auto folder = app.app_data_dir();
    if (!folder.ok()) {
        std::fprintf(stderr, "[Trov] Could not save the last URL: %s\n", folder.error().message.c_str());
        return;
    }
    auto url = Url::parse(*address);
    // Only addresses that Url::is_http accepts are kept; about:blank, for one, is not.
    if (!url.ok() || !url->is_http())
        return;
    // Written atomically, so the next start reads the old address or the new one, never a mix.
    if (Status written = write_file_atomic(*folder / last_url_file, url->text()); !written.ok())
        std::fprintf(stderr, "[Trov] Could not save the last URL: %s\n", written.error().message.c_str());
}

} // namespace trov
