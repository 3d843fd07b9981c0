/*
 * Times each turn of a GLib main context by swapping in a poll function that reaches the live
 * watch through a file-level pointer. Entering poll closes the turn under way and returning from
 * it opens the next. A high-priority 1 ms timeout records the longest gap between its runs. The
 * destructor removes the timer and restores the earlier poll function.
 */
#include "main_loop_watch.h"

#include <algorithm>

namespace trov::bench {

namespace {

// GLib poll functions take no user data, so the static poll finds the watch here; a second watch
// would overwrite it.
MainLoopWatch* watching = nullptr;

} // namespace

MainLoopWatch::MainLoopWatch(GMainContext* context)
    : m_context(context ? context : g_main_context_default())
    , m_previous(g_main_context_get_poll_func(m_context))
    , m_timer(g_timeout_source_new(1))
{
    watching = this;
    g_main_context_set_poll_func(m_context, &MainLoopWatch::poll);
    // Above the default priority, so that it runs as soon as the loop gets to it.
    g_source_set_priority(m_timer, G_PRIORITY_HIGH);
    g_source_set_callback(m_timer, &MainLoopWatch::tick, this, nullptr);
    g_source_attach(m_timer, m_context);
    reset();
}

MainLoopWatch::~MainLoopWatch()
{
    g_source_destroy(m_timer);
    g_source_unref(m_timer);
    g_main_context_set_poll_func(m_context, m_previous);
    watching = nullptr;
}

void MainLoopWatch::reset()
{
    gint64 now = g_get_monotonic_time();
    m_longest_turn = 0;
    m_latest_tick = 0;
    m_last_tick = now;
    // A turn start of 0 means the loop is polling, so it must stay 0.
    if (m_turn_start)
        m_turn_start = now;
}

double MainLoopWatch::longest_turn() const
{
    gint64 longest = m_longest_turn;
    if (m_turn_start)
        longest = std::max(longest, g_get_monotonic_time() - m_turn_start);
    // Microseconds to milliseconds, e.g. 2500 gives 2.5.
    return double(longest) / 1000.0;
}

double MainLoopWatch::latest_timer() const
{
    return double(m_latest_tick) / 1000.0;
}

gint MainLoopWatch::poll(GPollFD* fds, guint count, gint timeout)
{
    MainLoopWatch* self = watching;
    if (self && self->m_turn_start)
        self->m_longest_turn = std::max(self->m_longest_turn, g_get_monotonic_time() - self->m_turn_start);
    if (self)
        self->m_turn_start = 0;
    // Falls back to g_poll when the context reported no earlier poll function.
    gint result = (self && self->m_previous ? self->m_previous : g_poll)(fds, count, timeout);
    if (self)
        self->m_turn_start = g_get_monotonic_time();
    return result;
}

gboolean MainLoopWatch::tick(gpointer data)
{
    auto* self = static_cast<MainLoopWatch*>(data);
    gint64 now = g_get_monotonic_time();
    // Ticks 5000 µs apart record 5000, which reads as 5 ms.
    self->m_latest_tick = std::max(self->m_latest_tick, now - self->m_last_tick);
    self->m_last_tick = now;
    return G_SOURCE_CONTINUE;
}

} // namespace trov::bench
