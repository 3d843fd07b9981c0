/*
 * Steps the web view's history, loads its home page, reloads it and wires the title-bar buttons to
 * it. history_step first asks the native web view on the main thread through with_native_webview,
 * and evaluates the page's own history call only when that window can't be reached.
 * install_navigation_buttons keeps the window weakly in its handlers and pushes the current
 * history state to the buttons.
 */
#include "app/navigation.h"

#include "app/main_thread.h"
#include "app/state.h"
#include "base/url.h"

#include <cstdio>

namespace trov {

void history_step(shell::App& app, const std::shared_ptr<shell::Window>& window, bool back)
{
    Status posted = with_native_webview(app, window, [back](shell::Window& webview) {
        (void)(back ? webview.go_back() : webview.go_forward());
    });
    // Done when the native step was queued; with no window there is nothing to evaluate script in
    // either.
    if (posted.ok() || !window)
        return;
    // The web view could not be reached natively; let the page step its own history.
    if (Status status = window->eval(back ? "window.history.back()" : "window.history.forward()"); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to step webview history: %s\n", status.error().message.c_str());
}

void navigate_home(shell::App& app, shell::Window& window)
{
    // Popups have no home page of their own.
    if (window.label().starts_with("trov-popup-"))
        return;
    std::optional<Url> home;
    // The home is the first configured window's address: a "web" url is parsed as given, a "local"
    // one through the app's asset URL, and any other url_type leaves the error so the page's own
    // configured url is used.
    if (auto state = app.state<MultiWindowState>(); state && !state->config.windows.empty()) {
        const WindowConfig& first = state->config.windows.front();
        Result<Url> parsed = make_error("unknown url_type");
        if (first.url_type == "web")
            parsed = Url::parse(first.url);
        else if (first.url_type == "local")
            parsed = Url::parse(app.asset_url(first.url));
        if (parsed.ok())
            home = std::move(parsed).value();
    }
    if (!home) {
        (void)window.eval("window.location.href = window.trovConfig.url");
        return;
    }
    if (Status status = window.load_url(home->text()); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to navigate to home URL: %s\n", status.error().message.c_str());
}

void reload_webview(shell::Window& window)
{
    if (Status status = window.reload(); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to reload webview: %s\n", status.error().message.c_str());
}

shell::NavigationButtons navigation_button_labels(uint8_t variant)
{
    // The rows follow ChineseVariant: 1 Simplified, 2 Traditional, anything else English.
    switch (variant) {
    case 1:
        return {"返回", "前进"};
    case 2:
        return {"上一頁", "下一頁"};
    default:
        return {"Back", "Forward"};
    }
}

void install_navigation_buttons(shell::App& app, shell::Window& window)
{
    // The handlers are stored on the window, so they hold it weakly; a strong pointer there would
    // keep the window alive through its own handlers.
    std::weak_ptr<shell::Window> weak = app.get_window(window.label());
    window.handlers().navigation_button = [&app, weak](bool back) {
        if (auto window = weak.lock())
            history_step(app, window, back);
    };
    window.handlers().history_changed = [weak](shell::HistoryState state) {
        if (auto window = weak.lock())
            (void)window->set_navigation_buttons_state(state);
    };
    // The history may have moved before the buttons were wired.
    if (auto state = window.history_state(); state.ok()) {
        if (Status set = window.set_navigation_buttons_state(*state); !set.ok())
            std::fprintf(stderr, "[Trov] Failed to access the window for its navigation buttons: %s\n", set.error().message.c_str());
    }
}

} // namespace trov
