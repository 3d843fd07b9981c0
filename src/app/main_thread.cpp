#include "app/main_thread.h"

namespace trov {

Status with_native_webview(shell::App& app, const std::shared_ptr<shell::Window>& window, std::function<void(shell::Window&)> work)
{
    if (!window || !window->is_alive())
        return make_error("the window is gone", ErrorKind::NotFound);
    std::weak_ptr<shell::Window> weak = window;
    app.main_thread().run_or_post([weak, work = std::move(work)] {
        // A window closed before its turn came runs nothing.
        if (auto window = weak.lock(); window && window->is_alive())
            work(*window);
    });
    return {};
}

void dispatch_main_async(shell::App& app, shell::Task work)
{
    app.main_thread().post(std::move(work));
}

} // namespace trov
