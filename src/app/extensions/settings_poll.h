#pragma once

// When a settings page is asked for its answer. Every question wakes the program and the page's
// web process, and the engine's collector after them, so an idle page is asked seldom. The host
// sees what can change a page's answer: its load, the events it is sent, its calls of the API and
// the files it reads. A page is asked 2 seconds after any of that, and every 2 seconds while its
// answers change or call for something to be done. While they stay the same and call for
// nothing, the wait doubles at each question, up to about four minutes: a page may still change
// unseen, by a timer of its own or a request to a server, and is heard within that time. A
// question costs the two processes some 30 wake-ups: asked every 2 seconds, an idle page cost
// the program ten times what it costs without extensions.

#include "shell/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace trov::extensions {

inline constexpr shell::Duration settings_poll_interval = std::chrono::seconds(2);
inline constexpr shell::Duration settings_poll_longest = std::chrono::seconds(256);

class SettingsPollPace {
public:
    // A page that has just been opened: first asked 2 seconds later.
    explicit SettingsPollPace(shell::TimePoint opened);

    // Something reached the page or came from it.
    void stirred(shell::TimePoint now);
    // The question went out: no other goes until it is answered.
    void asked();
    // Its answer; `acted` when the answer called for something to be done.
    void answered(shell::TimePoint now, std::string_view answer, bool acted);

    // When the page is to be asked next; none while a question is out.
    std::optional<shell::TimePoint> due() const;
    bool is_due(shell::TimePoint now) const;
    shell::Duration wait() const { return m_wait; }

private:
    shell::TimePoint m_due;
    shell::Duration m_wait = settings_poll_interval;
    bool m_asking = false;
    // Stirred while a question was out: its answer may be older than what stirred the page.
    bool m_stirred_while_asking = false;
    std::optional<std::string> m_last;
};

} // namespace trov::extensions
