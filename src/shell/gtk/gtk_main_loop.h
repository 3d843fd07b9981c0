#pragma once

// Timers and the main thread's work queue on the GLib main loop.

#include "shell/clock.h"

#include <deque>
#include <mutex>
#include <thread>

namespace trov::shell::gtk {

class GlibClock final : public Clock {
public:
    TimePoint now() const override;
    WallTime wall_now() const override;
    void run_after(Duration delay, Task task) override;
};

// One FIFO of closures, drained on the main loop. Posting always attaches a source to the
// default main context explicitly, so a task never runs on the thread that posts it.
class GlibMainThread final : public MainThread {
public:
    GlibMainThread();
    bool is_main_thread() const override;
    void post(Task task) override;

private:
    static int drain(void* self);

    std::thread::id m_main_thread;
    std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_scheduled = false;
};

} // namespace trov::shell::gtk
