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
    if (posted.ok() || !window)
        return;
    // The web view could not be reached natively; let the page step its own history.
    if (Status status = window->eval(back ? "window.history.back()" : "window.history.forward()"); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to step webview history: %s\n", status.error().message.c_str());
}

void navigate_home(shell::App& app, shell::Window& window)
{
    if (window.label().starts_with("trov-popup-"))
        return;
    std::optional<Url> home;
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

} // namespace trov
