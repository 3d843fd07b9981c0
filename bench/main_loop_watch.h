#pragma once

// How long a GLib main loop goes without looking for events. Everything the loop does between two
// looks (its turn) holds up every window: no frame is drawn, no input is read. The watch wraps
// the context's poll function, so a turn is timed from the moment one poll returns to the moment
// the next one starts, whatever runs in it; a timer due every millisecond beside it shows how late
// the loop gets to a timer. One watch at a time per process.

#include <glib.h>

namespace trov::bench {

class MainLoopWatch {
public:
    // Watches `context`, the thread's default one when null.
    explicit MainLoopWatch(GMainContext* context = nullptr);
    ~MainLoopWatch();
    MainLoopWatch(const MainLoopWatch&) = delete;
    MainLoopWatch& operator=(const MainLoopWatch&) = delete;

    // Forgets what was seen so far; a turn under way counts from now.
    void reset();
    // The longest turn since the last reset, in milliseconds, the turn under way included (a
    // handler that asks from inside the turn it measures sees that turn so far).
    double longest_turn() const;
    // The longest wait of the 1 ms timer since the last reset, in milliseconds.
    double latest_timer() const;

private:
    static gint poll(GPollFD* fds, guint count, gint timeout);
    static gboolean tick(gpointer data);

    GMainContext* m_context;
    GPollFunc m_previous;
    GSource* m_timer;
    // When the turn under way began (the last poll's return); 0 while the loop polls.
    gint64 m_turn_start = 0;
    gint64 m_longest_turn = 0;
    gint64 m_last_tick = 0;
    gint64 m_latest_tick = 0;
};

} // namespace trov::bench
