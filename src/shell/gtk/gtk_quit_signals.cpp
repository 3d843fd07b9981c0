#include "shell/gtk/gtk_quit_signals.h"

#include <glib-unix.h>

#include <csignal>

namespace trov::shell::gtk {

QuitSignals::QuitSignals(std::function<void()> quit)
    : m_quit(std::move(quit))
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        m_sources.push_back(g_unix_signal_add(signal, on_signal, this));
}

QuitSignals::~QuitSignals()
{
    stop();
}

void QuitSignals::stop()
{
    // GLib gives a signal its default action back once no source watches it any more.
    // The source being dispatched ends by its own answer.
    GSource* current = g_main_current_source();
    for (guint id : m_sources) {
        if (!current || g_source_get_id(current) != id)
            g_source_remove(id);
    }
    m_sources.clear();
}

gboolean QuitSignals::on_signal(gpointer data)
{
    auto* self = static_cast<QuitSignals*>(data);
    self->stop();
    // The quit may end this object, so it comes last.
    auto quit = std::move(self->m_quit);
    if (quit)
        quit();
    return G_SOURCE_REMOVE;
}

} // namespace trov::shell::gtk
