#include "app/main_thread.h"

namespace trov {

Status with_native_webview(shell::App& app, std::weak_ptr<shell::Window> window, std::function<void(shell::Window&)> work)
{
    // Off the main thread the window is only asked whether it still exists, never locked (see
    // shell::MainThread): a worker must not become its owner, not even for a moment.
    bool gone = window.expired();
    if (!gone && app.main_thread().is_main_thread()) {
        auto target = window.lock();
        gone = !target || !target->is_alive();
    }
    if (gone)
        return make_error("the window is gone", ErrorKind::NotFound);
    app.main_thread().run_or_post([window = std::move(window), work = std::move(work)] {
        // A window closed before its turn came runs nothing.
        if (auto target = window.lock(); target && target->is_alive())
            work(*target);
    });
    return {};
}

void dispatch_main_async(shell::App& app, shell::Task work)
{
    app.main_thread().post(std::move(work));
}

} // namespace trov
