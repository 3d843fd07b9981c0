#pragma once

// Logout, shutdown and a terminal's hang-up or Ctrl+C end a program with a signal (SIGTERM,
// SIGHUP, SIGINT). Taken on the main loop, each quits the program as its Quit does, which saves
// the window state and deletes the partial files of downloads still in flight. A second signal
// while the program quits ends it at once, as the signal would by itself.

#include <glib.h>

#include <functional>
#include <vector>

namespace trov::shell::gtk {

class QuitSignals {
public:
    // `quit` runs on the main loop, for the first of the signals only.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static gboolean on_signal(gpointer data);
    // Gives the signals their own action back.
    void stop();

    std::function<void()> m_quit;
    std::vector<guint> m_sources;
};

} // namespace trov::shell::gtk
