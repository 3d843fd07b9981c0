/*
 * Keeps the badge count in one atomic held as application state, and shows the badge through the
 * main thread. Each setter first updates the count, then posts the label with apply_badge_label.
 * Setting a label or clearing the badge resets the count to 0.
 */
#include "app/badge.h"

#include "base/text.h"

#include <limits>

namespace trov {

namespace {

std::atomic<int64_t>& count_of(shell::App& app)
{
    return app.state_or_create<BadgeCount>()->value;
}

} // namespace

std::optional<std::string> badge_label_for_count(bool present, int64_t count)
{
    // The unsigned subtraction moves 0 and negatives out of range: 0 becomes 2^64-1, so only
    // counts from 1 to 99999 give a label.
    if (!present || uint64_t(count) - 1 >= uint64_t(max_badge_count))
        return std::nullopt;
    return std::to_string(count);
}

Status apply_badge_label(shell::App& app, std::optional<std::string> label)
{
    return app.post_to_main_thread([&app, label = std::move(label)] {
        if (app.main_thread().is_main_thread())
            (void)app.desktop().set_badge(label);
    });
}

Status increment_dock_badge(shell::App& app)
{
    auto& count = count_of(app);
    // A compare-and-swap loop, so increments from several threads all count.
    int64_t current = count.load(std::memory_order_acquire);
    int64_t next;
    do {
        // Stepping saturates instead of overflowing, then the clamp keeps the result between 1 and
        // 99999, so a stored 0 becomes 1 and 99999 stays 99999.
        next = current == std::numeric_limits<int64_t>::max() ? current : current + 1;
        next = std::min(std::max(next, int64_t(1)), max_badge_count);
    } while (!count.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire));
    return apply_badge_label(app, badge_label_for_count(true, next));
}

Status set_dock_badge(shell::App& app, std::optional<int64_t> count)
{
    bool valid = count && *count >= 1 && *count <= max_badge_count;
    count_of(app).store(valid ? *count : 0, std::memory_order_release);
    return apply_badge_label(app, badge_label_for_count(valid, count.value_or(0)));
}

Status set_dock_badge_label(shell::App& app, const std::optional<std::string>& label)
{
    // The count is zeroed before the label is checked, so a rejected label still leaves it at 0.
    // Length is counted in code points after trimming.
    count_of(app).store(0, std::memory_order_release);
    std::string_view trimmed = label ? trim_unicode(*label) : std::string_view();
    if (trimmed.empty())
        return apply_badge_label(app, std::nullopt);
    if (count_code_points(trimmed) > max_badge_label_length)
        return make_error("Badge label must be " + std::to_string(max_badge_label_length) + " characters or fewer", ErrorKind::InvalidInput);
    return apply_badge_label(app, std::string(trimmed));
}

Status clear_dock_badge(shell::App& app)
{
    count_of(app).store(0, std::memory_order_release);
    return apply_badge_label(app, std::nullopt);
}

int64_t dock_badge_count(shell::App& app)
{
    return count_of(app).load(std::memory_order_acquire);
}

} // namespace trov
