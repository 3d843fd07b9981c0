#include "shell/key_watch.h"

#include <utility>

namespace trov::shell {

struct KeyWatch::State {
    Clock& clock;
    uint64_t number = 0;
    // The press waiting for the page, and what it does without it.
    std::optional<KeyStamp> watched;
    Task act;
    // The last press that acted without the page.
    std::optional<KeyStamp> acted;
};

KeyWatch::KeyWatch(Clock& clock)
    : m_state(std::make_shared<State>(State{clock}))
{
}

// The timers of a watch that is gone find nothing.
KeyWatch::~KeyWatch() = default;

uint64_t KeyWatch::watch(const KeyStamp& press, Task act)
{
    State& state = *m_state;
    const uint64_t number = ++state.number;
    state.watched = press;
    state.act = std::move(act);
    state.clock.run_after(unanswered_key_timeout, [weak = std::weak_ptr<State>(m_state), number] {
        auto state = weak.lock();
        if (!state || state->number != number || !state->watched)
            return;
        state->acted = std::exchange(state->watched, std::nullopt);
        Task act = std::move(state->act);
        state->act = nullptr;
        act();
    });
    return number;
}

void KeyWatch::answered(uint64_t number)
{
    State& state = *m_state;
    if (state.number != number || !state.watched)
        return;
    state.watched.reset();
    state.act = nullptr;
}

bool KeyWatch::handed_back(const KeyStamp& press)
{
    State& state = *m_state;
    if (state.watched == press) {
        state.watched.reset();
        state.act = nullptr;
        return false;
    }
    if (state.acted == press) {
        state.acted.reset();
        return true;
    }
    return false;
}

} // namespace trov::shell
