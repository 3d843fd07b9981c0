#pragma once

// The course of an extension's service worker, as engines run them: it runs while events reach
// it and it calls the API. After 30 seconds without either it is told `runtime.onSuspend`; once
// it has taken that event, or 5 seconds later at most, its page closes and its web process may
// end. The next event for it starts it again, and waits for it. An event that reaches it while it
// is being suspended calls the suspension off (it is told `runtime.onSuspendCanceled`). A message
// it has yet to answer keeps it running, for 5 minutes at most.
//
// What it keeps in the host (its storage, and what it leaves for its next run) outlives a
// suspension; what it keeps in its page does not.

#include "shell/clock.h"

#include <cstdint>

namespace trov::extensions {

inline constexpr shell::Duration worker_idle_limit = std::chrono::seconds(30);
inline constexpr shell::Duration worker_answer_limit = std::chrono::minutes(5);
inline constexpr shell::Duration worker_suspend_grace = std::chrono::seconds(5);

enum class WorkerState : uint8_t { running, suspending, suspended };

class WorkerLifetime {
public:
    WorkerLifetime(shell::TimePoint started, shell::Duration idle_limit = worker_idle_limit);

    WorkerState state() const { return m_state; }

    // An event reached the worker: it runs on. True when that calls a suspension under way off.
    bool reached(shell::TimePoint now);
    // The worker called the API. While it is being suspended its calls are what it does for
    // `runtime.onSuspend`, and keep it from nothing.
    void called(shell::TimePoint now);

    // When to look at the worker again: whether it is idle (running), or whether to stop waiting
    // for it to take `runtime.onSuspend` (suspending). `answering`: it owes a message an answer.
    shell::TimePoint deadline(bool answering) const;
    // Whether, looked at `now`, it is time to suspend it (running) or to close it (suspending).
    bool due(shell::TimePoint now, bool answering) const;

    // It was told `runtime.onSuspend`.
    void suspending(shell::TimePoint now);
    // Its page is closed.
    void suspended();
    // Its page was opened again.
    void started(shell::TimePoint now);

private:
    WorkerState m_state = WorkerState::running;
    shell::Duration m_idle_limit;
    shell::TimePoint m_last;
    shell::TimePoint m_suspending_since;
};

} // namespace trov::extensions
