#pragma once

// Key presses that a window offered to its page before its own accelerators, remembered until the
// web view hands them back. The web view hands back exactly the presses the page left unhandled,
// in the order they were offered, and never mentions a handled one again; so a press that comes
// back settles every press offered before it.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace trov::shell {

// What tells one key press from another: the key, the physical key, the modifiers and the time.
struct KeyStamp {
    uint32_t key = 0;
    uint32_t keycode = 0;
    uint32_t modifiers = 0;
    uint32_t time = 0;

    bool operator==(const KeyStamp&) const = default;
};

class KeyOffers {
public:
    // Presses remembered at most; older ones were long handled.
    static constexpr size_t limit = 64;

    void offer(const KeyStamp& press)
    {
        if (m_pending.size() == limit)
            m_pending.pop_front();
        m_pending.push_back(press);
    }

    // Whether `press` is an offered press that came back unhandled. It and every press offered
    // before it are forgotten.
    bool take_returned(const KeyStamp& press)
    {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (*it == press) {
                m_pending.erase(m_pending.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

private:
    std::deque<KeyStamp> m_pending;
};

} // namespace trov::shell
