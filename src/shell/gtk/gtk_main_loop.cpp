/*
 * Runs the shell's clock and main-thread wake-ups on GLib's default main context. Each timer is a
 * one-shot timeout source that carries its task and a shared handle on the main thread's queue,
 * and it runs the task only while that queue is open. A wake-up is a one-shot idle source holding
 * a shared reference to the queue, and its callback drains the queue with run_queued.
 */
#include "shell/gtk/gtk_main_loop.h"

#include <glib.h>

namespace trov::shell::gtk {

namespace {

struct Timer {
    Task task;
    std::shared_ptr<const MainThread> main_thread;
};

} // namespace

GlibClock::GlibClock(std::shared_ptr<const MainThread> main_thread)
    : m_main_thread(std::move(main_thread))
{
}

TimePoint GlibClock::now() const
{
    return std::chrono::steady_clock::now();
}

WallTime GlibClock::wall_now() const
{
    return std::chrono::system_clock::now();
}

void GlibClock::run_after(Duration delay, Task task)
{
    auto* timer = new Timer {std::move(task), m_main_thread};
    GSource* source = g_timeout_source_new(guint(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* timer = static_cast<Timer*>(data);
            if (!timer->main_thread->is_closed())
                timer->task();
            // Removing the source makes each timer fire once; the destroy callback then frees the
            // Timer, and it does so too when the source is destroyed without firing.
            return G_SOURCE_REMOVE;
        },
        timer, [](gpointer data) { delete static_cast<Timer*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

std::shared_ptr<GlibMainThread> GlibMainThread::create()
{
    return std::shared_ptr<GlibMainThread>(new GlibMainThread());
}

void GlibMainThread::wake()
{
    using Held = std::shared_ptr<MainThread>;
    GSource* source = g_idle_source_new();
    // Idle sources default to a lower idle priority; at the default priority, queued work is not
    // held back behind timers and input events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Held*>(data))->run_queued();
            return G_SOURCE_REMOVE;
        },
        new Held(shared_from_this()), [](gpointer data) { delete static_cast<Held*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

} // namespace trov::shell::gtk
