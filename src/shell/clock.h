#pragma once

#include <chrono>
#include <functional>

namespace trov::shell {

using Task = std::function<void()>;
using Duration = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Monotonic time and timers. Timers run on the main thread. Tests use a manual clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // The date and time of day, for times that pages give and read as dates; timers never
    // follow it, since it may be set back and forth.
    virtual WallTime wall_now() const = 0;
    virtual void run_after(Duration delay, Task task) = 0;
};

// The main thread's work queue: one FIFO of closures drained on the event loop.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual bool is_main_thread() const = 0;
    // Queues the task; it never runs before post returns. Safe from any thread.
    virtual void post(Task task) = 0;

    // Runs the task at once on the main thread, otherwise queues it.
    void run_or_post(Task task)
    {
        if (is_main_thread())
            task();
        else
            post(std::move(task));
    }
};

} // namespace trov::shell
