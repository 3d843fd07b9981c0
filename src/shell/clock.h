#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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

// The main thread's work queue: one FIFO of closures drained on the event loop of the thread
// that made it, the main thread. A backend only says how its event loop is woken.
//
// Other threads may keep the queue beyond the end of the application and of the backend: it is
// shared (`shared_from_this`). When the application ends it closes the queue, on the main
// thread. What is queued then is dropped there without running, and from then on a task is
// dropped at once, unrun, on the thread that posts it: no event loop will run it any more. (Only
// tests start another application on the same backend; it opens the queue again.)
//
// One rule makes that sound. A thread other than the main one owns nothing that belongs to the
// main thread, and neither does a task it posts: windows, web views, toolkit and engine objects,
// and whatever holds one, are held there only by weak reference or by id, and looked up by a
// task when it runs, on the main thread. Such a thread never locks a weak reference to one
// either, since the lock would make it an owner, perhaps the last. A task dropped on another
// thread then releases nothing that only the main thread may release.
class MainThread : public std::enable_shared_from_this<MainThread> {
public:
    virtual ~MainThread() = default;
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_main_thread() const { return std::this_thread::get_id() == m_main; }

    // Queues the task; it never runs before post returns. Safe from any thread.
    void post(Task task)
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return;
        m_queue.push_back(std::move(task));
        if (std::exchange(m_scheduled, true))
            return;
        lock.unlock();
        wake();
    }

    // Runs the task at once on the main thread, otherwise queues it.
    void run_or_post(Task task)
    {
        if (!is_main_thread())
            post(std::move(task));
        else if (!is_closed())
            task();
    }

    // Runs the tasks queued so far, in order; those they post wait for the next wake. Main
    // thread only.
    void run_queued()
    {
        std::deque<Task> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_queue);
            m_scheduled = false;
        }
        for (auto& task : batch) {
            // A task that ended the application leaves the rest unrun, dropped here.
            if (is_closed())
                break;
            task();
        }
    }

    // Serves a new application, on the main thread.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }

    // Ends the queue as the application ends, on the main thread.
    void close()
    {
        std::deque<Task> dropped;
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
        // `dropped` goes after the lock, on this thread: the main one.
    }

    bool is_closed() const { return m_closed.load(std::memory_order_acquire); }

    size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

protected:
    // The thread that makes the queue is its main thread.
    MainThread()
        : m_main(std::this_thread::get_id())
    {
    }

    // Asks the event loop to call run_queued soon. Called from any thread, once for each batch,
    // and possibly after the backend is gone: it may keep this queue alive, nothing else.
    virtual void wake() = 0;

private:
    const std::thread::id m_main;
    mutable std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_scheduled = false;
    std::atomic<bool> m_closed {false};
};

} // namespace trov::shell
