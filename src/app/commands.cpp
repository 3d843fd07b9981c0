/*
 * Maps page command names to handlers and runs them for the calling window. dispatch_page_command
 * looks up a name in the commands table, fetches the caller again from the app by label, and
 * passes the handler a shell::Args over the request together with the responder. Handlers read
 * their arguments first and reject with the reading error when one is missing or malformed. They
 * then act and resolve or reject; downloads and notifications are handed on to their own
 * functions.
 */
#include "app/commands.h"

#include "app/badge.h"
#include "app/downloads/download_command.h"
#include "app/navigation.h"
#include "app/notifications.h"
#include "app/state.h"
#include "app/window_builder.h"
#include "base/files.h"
#include "shell/invoke_args.h"
#include "shell/plugins/window_state.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace trov {

namespace {

using Handler = void (*)(shell::App&, const std::shared_ptr<shell::Window>&, const shell::Args&, shell::Responder&);

// Answers the status of a command that has nothing else to say.
void answer(shell::Responder& responder, const Status& status)
{
    // Resolves with null on success, so the page gets no value; otherwise rejects with the error
    // message.
    if (status.ok())
        responder.resolve(nullptr);
    else
        responder.reject(status.error().message);
}

// TROV_ARG(id, expr) declares id_read and id. On a failed read it rejects with that message and
// returns, so it needs a responder in scope and a function returning void.
#define TROV_ARG(name, expression)              \
    auto name##_read = (expression);            \
    if (!name##_read.ok())                      \
        return responder.reject(name##_read.error().message); \
    auto name = std::move(name##_read).value()

void download_file(shell::App& app, const std::shared_ptr<shell::Window>& window, const shell::Args& args, shell::Responder& responder)
{
    start_download(app, window, args.request(), responder);
}

void send_notification_command(shell::App& app, const std::shared_ptr<shell::Window>& window, const shell::Args& args,
    shell::Responder& responder)
{
    TROV_ARG(value, args.value("params"));
    auto params = read_notification_params(value);
    // A parse failure is reported through args.invalid, which is given the argument name "params".
    if (!params.ok())
        return responder.reject(args.invalid("params", params.error().message).message);
    send_notification(app, *window, *params, responder);
}

void close_notification_command(shell::App& app, const std::shared_ptr<shell::Window>& window, const shell::Args& args,
    shell::Responder& responder)
{
    TROV_ARG(id, args.string("id"));
    close_notification(app, *window, id, responder);
}

void increment_badge(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args&, shell::Responder& responder)
{
    answer(responder, increment_dock_badge(app));
}

void set_badge(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args& args, shell::Responder& responder)
{
    // An absent count removes the badge, as does a count outside 1 to 99999.
    TROV_ARG(count, args.optional_i64("count"));
    answer(responder, set_dock_badge(app, count));
}

void set_badge_label(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args& args, shell::Responder& responder)
{
    TROV_ARG(label, args.optional_string("label"));
    answer(responder, set_dock_badge_label(app, label));
}

void clear_badge(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args&, shell::Responder& responder)
{
    answer(responder, clear_dock_badge(app));
}

void update_theme_mode(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args& args, shell::Responder& responder)
{
    // The theme changes on a later turn of the main loop, in every window, as a task would.
    app.main_thread().post([&app, mode_read = args.string("mode"), responder]() mutable {
        if (!mode_read.ok())
            return responder.reject(mode_read.error().message);
        shell::Theme theme = *mode_read == "dark" ? shell::Theme::Dark : shell::Theme::Light;
        for (auto& window : app.windows())
            (void)window->set_theme(theme);
        responder.resolve(nullptr);
    });
}

void set_zoom(shell::App&, const std::shared_ptr<shell::Window>& window, const shell::Args& args, shell::Responder& responder)
{
    TROV_ARG(percent, args.f64("percent"));
    // E.g. 250 gives a factor of 2.0 and 10 gives 0.3.
    double factor = std::clamp(percent / 100.0, 0.3, 2.0);
    if (Status status = window->set_zoom(factor); !status.ok())
        return responder.reject("Failed to set zoom: " + status.error().message);
    responder.resolve(nullptr);
}

void webview_navigate(shell::App& app, const std::shared_ptr<shell::Window>& window, const shell::Args& args, shell::Responder& responder)
{
    // Unknown actions are rejected, and nothing is acted on for them.
    TROV_ARG(action, args.string("action"));
    if (action == "reload")
        reload_webview(*window);
    else if (action == "back")
        history_step(app, window, true);
    else if (action == "forward")
        history_step(app, window, false);
    else if (action == "home")
        navigate_home(app, *window);
    else
        return responder.reject("Unknown webview_navigate action '" + action + "' (expected reload|back|forward|home)");
    responder.resolve(nullptr);
}

void set_title_bar_color(shell::App& app, const std::shared_ptr<shell::Window>& window, const shell::Args& args, shell::Responder& responder)
{
    TROV_ARG(red, args.u8("red"));
    TROV_ARG(green, args.u8("green"));
    TROV_ARG(blue, args.u8("blue"));
    // Alpha is always 255, so the colour is opaque.
    if (Status status = window->set_background_color({red, green, blue, 255}); !status.ok())
        return responder.reject("Failed to set the title bar color: " + status.error().message);
    // Only the main window "trov" remembers its colour, written as "r,g,b", e.g. "12,34,56". A
    // failed save is logged and the command still resolves.
    if (window->label() == "trov") {
        std::string text = std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue);
        auto folder = app.app_data_dir();
        // A failure of app_data_dir becomes the save status.
        Status saved = folder.ok() ? write_file_atomic(*folder / title_bar_color_file, text) : Status(folder.error());
        if (!saved.ok())
            std::fprintf(stderr, "[Trov] Could not remember the title bar color: %s\n", saved.error().message.c_str());
    }
    responder.resolve(nullptr);
}

void quit_app(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args&, shell::Responder& responder)
{
    auto state = app.state<MultiWindowState>();
    // The fullscreen flag is saved only when the first configured window is fullscreen. The state
    // is written before exit is requested.
    bool fullscreen = state && !state->config.windows.empty() && state->config.windows.front().fullscreen;
    uint32_t flags = fullscreen ? shell::state_flags::all : shell::state_flags::all & ~shell::state_flags::fullscreen;
    // Without the window-state plugin nothing is saved and the app still exits.
    if (auto* plugin = app.plugin<shell::WindowStatePlugin>())
        (void)plugin->save_window_state(app, flags);
    app.exit(0);
    responder.resolve(nullptr);
}

void reveal_download(shell::App& app, const std::shared_ptr<shell::Window>&, const shell::Args&, shell::Responder& responder)
{
    std::optional<std::filesystem::path> path;
    if (auto last = app.state<LastDownload>()) {
        // The path is copied under the lock, which is released before the file is revealed.
        std::lock_guard lock(last->mutex);
        path = last->path;
    }
    if (!path)
        return responder.reject("No finished download to show");
    answer(responder, app.desktop().reveal_file(*path));
}

#undef TROV_ARG

struct Command {
    std::string_view name;
    Handler handler;
};

// The page commands, in the order their names are matched.
constexpr std::array<Command, 13> commands{{
    {"download_file", download_file},
    {"send_notification", send_notification_command},
    {"close_notification", close_notification_command},
    {"increment_dock_badge", increment_badge},
    {"set_dock_badge", set_badge},
    {"set_dock_badge_label", set_badge_label},
    {"clear_dock_badge", clear_badge},
    {"update_theme_mode", update_theme_mode},
    {"set_zoom", set_zoom},
    {"webview_navigate", webview_navigate},
    {"set_title_bar_color", set_title_bar_color},
    {"quit_app", quit_app},
    {"reveal_download", reveal_download},
}};

} // namespace

// The scan follows table order. An unknown name returns false and leaves the responder unanswered.
bool dispatch_page_command(shell::App& app, shell::Window& caller, const shell::InvokeRequest& request, shell::Responder responder)
{
    for (const auto& command : commands) {
        if (command.name != request.command)
            continue;
        // The caller is looked up again by label to get a shared pointer for the handler. When the
        // window has closed, the request is rejected but still counts as handled.
        auto window = app.get_window(caller.label());
        if (!window) {
            responder.reject("the calling window is gone");
            return true;
        }
        command.handler(app, window, shell::Args(request), responder);
        return true;
    }
    return false;
}

} // namespace trov
