#include "shell/gtk/gtk_main_loop.h"

#include <glib.h>

namespace trov::shell::gtk {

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
    auto* boxed = new Task(std::move(task));
    GSource* source = g_timeout_source_new(guint(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<Task*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

GlibMainThread::GlibMainThread()
    : m_main_thread(std::this_thread::get_id())
{
}

bool GlibMainThread::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

void GlibMainThread::post(Task task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (m_scheduled)
        return;
    m_scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&GlibMainThread::drain), this, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

int GlibMainThread::drain(void* data)
{
    auto* self = static_cast<GlibMainThread*>(data);
    std::deque<Task> batch;
    {
        std::lock_guard lock(self->m_mutex);
        batch.swap(self->m_queue);
        self->m_scheduled = false;
    }
    for (auto& task : batch)
        task();
    return G_SOURCE_REMOVE;
}

} // namespace trov::shell::gtk
