/*
 * Tracks one service worker through three states: running until its deadline passes with no
 * activity, then suspending while it gets a grace period to take runtime.onSuspend, then suspended
 * until started again. m_last holds the latest activity while running, and m_suspending_since
 * holds when the suspension began. deadline turns these into the next time to look, and due
 * compares now with it.
 */
#include "app/extensions/worker_lifetime.h"

#include <algorithm>

namespace trov::extensions {

WorkerLifetime::WorkerLifetime(shell::TimePoint started, shell::Duration idle_limit)
    : m_idle_limit(idle_limit)
    , m_last(started)
{
}

bool WorkerLifetime::reached(shell::TimePoint now)
{
    bool called_off = m_state == WorkerState::suspending;
    if (m_state != WorkerState::suspended) {
        m_state = WorkerState::running;
        // max keeps m_last from moving back when an earlier time arrives late.
        m_last = std::max(m_last, now);
    }
    return called_off;
}

void WorkerLifetime::called(shell::TimePoint now)
{
    if (m_state == WorkerState::running)
        m_last = std::max(m_last, now);
}

shell::TimePoint WorkerLifetime::deadline(bool answering) const
{
    switch (m_state) {
    case WorkerState::running:
        // With the default limits this is 30 seconds after the last activity, or 5 minutes when a
        // message still awaits an answer.
        return m_last + (answering ? std::max(m_idle_limit, shell::Duration(worker_answer_limit)) : m_idle_limit);
    case WorkerState::suspending:
        return m_suspending_since + worker_suspend_grace;
    case WorkerState::suspended:
        break;
    }
    // A suspended worker's deadline is the far end of time, so due is never true for it.
    return shell::TimePoint::max();
}

bool WorkerLifetime::due(shell::TimePoint now, bool answering) const
{
    return m_state != WorkerState::suspended && now >= deadline(answering);
}

void WorkerLifetime::suspending(shell::TimePoint now)
{
    m_state = WorkerState::suspending;
    m_suspending_since = now;
}

void WorkerLifetime::suspended()
{
    m_state = WorkerState::suspended;
}

void WorkerLifetime::started(shell::TimePoint now)
{
    m_state = WorkerState::running;
    m_last = now;
}

} // namespace trov::extensions
