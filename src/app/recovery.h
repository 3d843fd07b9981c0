#pragma once

// Reloading a web view whose web content process died, at most twice in any 60 seconds.

#include "shell/app.h"

#include <vector>

namespace trov {

inline constexpr auto reload_window = std::chrono::seconds(60);
inline constexpr size_t reloads_per_window = 2;

// The instants of the automatic reloads, over all web views together. Only the main thread
// touches it.
struct ReloadHistory {
    std::vector<shell::TimePoint> instants;
};

// Drops the instants that are 60 seconds old or older; an instant later than now counts as new.
void may_reload(ReloadHistory&, shell::TimePoint now);

// Answers whether another reload may happen now, and records it when it may.
bool reload_allowed(ReloadHistory&, shell::TimePoint now);

void on_web_process_terminated(shell::App&, shell::Window&);

} // namespace trov
