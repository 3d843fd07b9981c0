#pragma once

// Quit and Close Window act even when the page never answers. A window offers each key press to
// its page first (key_offers.h); a page that hangs, or waits in a dialog of its own, answers none,
// and so would keep these two presses from the menu for good. The window watches the last such
// press it offered: the page has answered it once the web view hands the press back (the page left
// it unhandled, and the accelerator takes it the usual way) or once anything the window sent the
// page after the press has been answered (the page handled the press itself and keeps it). When
// neither happened within `unanswered_key_timeout`, the press acts as the accelerator; should the
// web view still hand it back later, it must not act a second time.

#include "shell/clock.h"
#include "shell/key_offers.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace trov::shell {

inline constexpr Duration unanswered_key_timeout{1000};

class KeyWatch {
public:
    explicit KeyWatch(Clock& clock);
    ~KeyWatch();
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // Watches `press`, which the window has just offered to its page, in place of any press
    // watched before; `act` runs it as the accelerator. Answers the number of this watch, which
    // the page's answer names.
    uint64_t watch(const KeyStamp& press, Task act);
    // The page answered what the window sent it after watch `number` began.
    void answered(uint64_t number);
    // The web view handed `press` back. Answers whether it already acted as the accelerator.
    bool handed_back(const KeyStamp& press);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace trov::shell
