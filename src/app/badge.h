#pragma once

// The launcher badge that pages set through the badge commands: a count from 1 to 99999 or a
// short label, shared by every window.

#include "shell/app.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace trov {

inline constexpr int64_t max_badge_count = 99'999;
inline constexpr size_t max_badge_label_length = 16;

struct BadgeCount {
    std::atomic<int64_t> value{0};
};

// The count as the badge shows it; none when the count is not shown.
std::optional<std::string> badge_label_for_count(bool present, int64_t count);

// Hands the label to the main thread, where the desktop shows it; none removes the badge.
Status apply_badge_label(shell::App&, std::optional<std::string> label);

Status increment_dock_badge(shell::App&);
Status set_dock_badge(shell::App&, std::optional<int64_t> count);
Status set_dock_badge_label(shell::App&, const std::optional<std::string>& label);
Status clear_dock_badge(shell::App&);

// The current count (0 when none is shown).
int64_t dock_badge_count(shell::App&);

} // namespace trov
