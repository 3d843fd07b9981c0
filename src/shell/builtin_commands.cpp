/*
 * Routes a page's native call to the shell's own commands by the prefix of its name.
 * handle_builtin_command wraps the request's arguments once and picks the first matching plugin
 * prefix from a fixed table. It passes the rest of the name to that plugin's handler, which
 * answers through the responder, while "plugin:shell|open" is matched whole. A matched prefix
 * counts as handled even when the command after it is unknown, since the handler then rejects it.
 * A false result leaves the request to the caller.
 */
#include "shell/builtin_commands.h"

#include "shell/app.h"
#include "shell/external_address.h"
#include "shell/invoke_args.h"
#include "shell/notification_commands.h"
#include "shell/path_commands.h"

namespace trov::shell {

namespace {

// Turns a Status into the page's answer: null on success, otherwise the error message as the
// rejection.
void answer(Responder& responder, const Status& status)
{
    if (status.ok())
        responder.resolve(nullptr);
    else
        responder.reject(status.error().message);
}

void window_command(App& app, Window& window, const std::string& name, const Args& args, Responder& responder)
{
    // Pages act on their own window only: a label that the page names is not used (a popup even
    // carries its opener's).

    if (name == "close") {
        // When handle_close_requested returns false the window stays open, but the call still
        // resolves with null.
        if (app.handle_close_requested(window))
            return answer(responder, window.close());
        return responder.resolve(nullptr);
    }
    if (name == "start_dragging")
        return answer(responder, window.start_dragging());
    if (name == "minimize")
        return answer(responder, window.minimize());
    if (name == "maximize")
        return answer(responder, window.maximize());
    if (name == "toggle_maximize") {
        // The current state is read first; if that read fails, its error is passed on and the
        // window is left as it is.
        auto maximized = window.is_maximized();
        if (!maximized.ok())
            return responder.reject(maximized.error().message);
        return answer(responder, *maximized ? window.unmaximize() : window.maximize());
    }
    if (name == "is_fullscreen") {
        auto fullscreen = window.is_fullscreen();
        if (!fullscreen.ok())
            return responder.reject(fullscreen.error().message);
        return responder.resolve(*fullscreen);
    }
    if (name == "theme") {
        auto theme = window.theme();
        if (!theme.ok())
            return responder.reject(theme.error().message);
        return responder.resolve(*theme == Theme::Dark ? "dark" : "light");
    }
    if (name == "set_fullscreen" || name == "set_resizable") {
        // Both commands take one boolean argument named "value"; when it cannot be read, the call
        // rejects before the window is touched.
        auto value = args.boolean("value");
        if (!value.ok())
            return responder.reject(value.error().message);
        return answer(responder, name == "set_fullscreen" ? window.set_fullscreen(*value) : window.set_resizable(*value));
    }
    responder.reject("Command plugin:window|" + name + " not found");
}

void webview_command(App&, Window& window, const std::string& name, const Args&, Responder& responder)
{
    if (name == "print")
        return answer(responder, window.print());
    if (name == "internal_toggle_devtools")
        return answer(responder, window.toggle_inspector());
    responder.reject("Command plugin:webview|" + name + " not found");
}

} // namespace

bool handle_builtin_command(App& app, Window& caller, const InvokeRequest& request, Responder& responder)
{
    Args args(request);
    // The plugins whose commands are known by the prefix of their name.
    using PluginCommand = void (*)(App&, Window& caller, const std::string& name, const Args&, Responder&);
    static constexpr std::pair<std::string_view, PluginCommand> plugins[] = {
        {"plugin:window|", window_command},
        {"plugin:webview|", webview_command},
        {"plugin:notification|", notification_command},
        {"plugin:path|", [](App& app, Window&, const std::string& name, const Args& args, Responder& responder) {
             path_command(app, name, args, responder);
         }},
    };
    for (const auto& [prefix, run] : plugins) {
        if (request.command.starts_with(prefix)) {
            // E.g. "plugin:window|minimize" passes "minimize" to window_command.
            run(app, caller, request.command.substr(prefix.size()), args, responder);
            return true;
        }
    }
    if (request.command == "plugin:shell|open") {
        auto path = args.string("path");
        if (!path.ok()) {
            responder.reject(path.error().message);
            return true;
        }
        auto address = external_address(*path);
        // An address that external_address refuses is rejected and never reaches open_url.
        if (!address) {
            responder.reject("Scoped command argument at position 0 was found, but failed regex validation");
            return true;
        }
        answer(responder, app.desktop().open_url(*address));
        return true;
    }
    return false;
}

} // namespace trov::shell
