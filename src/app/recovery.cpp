/*
 * Limits automatic reloads after a web process dies, using one ReloadHistory kept in the app's
 * state. Each attempt first drops the instants that are at least reload_window old. It then allows
 * the reload only while fewer than reloads_per_window remain, and records the reload when it does.
 */
#include "app/recovery.h"

#include <algorithm>
#include <cstdio>

namespace trov {

void may_reload(ReloadHistory& history, shell::TimePoint now)
{
    std::erase_if(history.instants, [now](shell::TimePoint instant) { return instant <= now && now - instant >= reload_window; });
}

bool reload_allowed(ReloadHistory& history, shell::TimePoint now)
{
    may_reload(history, now);
    // With the limit of 2, a third death within the window is left without a reload.
    if (history.instants.size() >= reloads_per_window)
        return false;
    history.instants.push_back(now);
    return true;
}

void on_web_process_terminated(shell::App& app, shell::Window& window)
{
    if (!reload_allowed(*app.state_or_create<ReloadHistory>(), app.clock().now()))
        return;
    if (Status status = window.reload(); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to reload after the web process died: %s\n", status.error().message.c_str());
}

} // namespace trov
