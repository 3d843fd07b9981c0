#pragma once

// The ways to get work onto the main thread, where every window and web-view call is made. The
// third, the window shell's own hop, is `App::post_to_main_thread`.

#include "shell/app.h"

#include <functional>
#include <memory>

namespace trov {

// Runs `work` with the window's web view on the main thread: at once when already there,
// otherwise on a later turn of the event loop. Fails when the window is gone. Other threads pass
// the window by weak reference, which they never lock.
Status with_native_webview(shell::App&, std::weak_ptr<shell::Window>, std::function<void(shell::Window&)> work);

// Always runs `work` on a later turn of the main loop, even when called on the main thread.
void dispatch_main_async(shell::App&, shell::Task work);

} // namespace trov
