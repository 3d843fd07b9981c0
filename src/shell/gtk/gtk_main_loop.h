#pragma once

// Timers and the main thread's work queue on the GLib main loop.

#include "shell/clock.h"

#include <memory>

namespace trov::shell::gtk {

// Timers of the default main context. A timer that falls due once the main thread's queue is
// closed, after the application ended, does nothing: what it would reach has gone.
class GlibClock final : public Clock {
public:
    explicit GlibClock(std::shared_ptr<const MainThread> main_thread);
    TimePoint now() const override;
    WallTime wall_now() const override;
    void run_after(Duration delay, Task task) override;

private:
    std::shared_ptr<const MainThread> m_main_thread;
};

// Wakes the main loop with an idle source of the default main context. Attaching it there
// explicitly means a task never runs on the thread that posts it; the source keeps the queue
// alive, so a post after the platform is gone reaches no freed memory. Made by `create`, as a
// queue must be shared.
class GlibMainThread final : public MainThread {
public:
    static std::shared_ptr<GlibMainThread> create();

private:
    GlibMainThread() = default;
    void wake() override;
};

} // namespace trov::shell::gtk
