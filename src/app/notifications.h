#pragma once

// Desktop notifications raised by pages: the two page commands, the check of the page's ids,
// the filter that shows a message raised by several windows at once only once, and the routing
// of a click back to the window and page that raised the notification.

#include "base/result.h"
#include "shell/app.h"
#include "shell/clock.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

inline constexpr size_t notification_id_max_length = 64;

struct NotificationParams {
    std::string id;
    std::string title;
    std::string body;
    // An address; only the fallback delivery may use it.
    std::string icon;
    // Accepted and not used.
    bool silent = false;
};

// Reads the command's "params" as an object or as an array of 4 or 5 values in field order.
// On failure, the reader's reason: "missing field `title`", "invalid type: integer `5`,
// expected a string", "invalid length 3, expected struct NotificationParams with 5 elements",
// "invalid length 6, expected fewer elements in array".
Result<NotificationParams> read_notification_params(const nlohmann::json&);

// 1 to 64 bytes, each an ASCII letter or digit, "-" or "_".
Status validate_id(std::string_view id);

// The identifier under which a window's notification is shown: the window's label, "|", the id.
std::string notification_identifier(std::string_view window_label, std::string_view id);

// The messages shown in the last second, to tell when another window raises the same one.
class Dedupe {
public:
    static constexpr size_t capacity = 64;
    static constexpr auto window = std::chrono::seconds(1);

    // True when another window raised the same key less than a second ago; a repeat is not
    // recorded. Otherwise records the message, dropping the oldest record when full.
    bool is_repeat(const std::string& key, const std::string& window_label, shell::TimePoint now);
    size_t size() const;

private:
    struct DedupeEntry {
        std::string key;
        std::string window_label;
        shell::TimePoint raised_at;
    };
    mutable std::mutex m_mutex;
    std::deque<DedupeEntry> m_entries;
};

// Managed state: whether notifications go to a service that reports clicks, and the repeat
// filter of that path.
class NotificationCenter {
public:
    // Only a center installed on the main thread may ask the desktop.
    explicit NotificationCenter(bool may_ask)
        : m_may_ask(may_ask)
    {
    }

    // Whether notifications go to a service that reports clicks. Main thread only. The desktop
    // is asked once, when the first notification needs the answer: asking takes blocking round
    // trips to the service that start-up need not wait for.
    bool native(shell::Desktop&);

    Dedupe dedupe;

private:
    bool m_may_ask;
    std::optional<bool> m_native;
};

// Part of setup, on the main thread: registers the notification state. Whether the desktop's
// notification service answers and reports clicks is asked when the first notification is sent.
void install_notification_delegate(shell::App&);

// Answers {"nativeClick": bool, "suppressed": bool} or an error text through the responder.
void send_notification(shell::App&, shell::Window& caller, const NotificationParams&, shell::Responder);
// Answers null or an error text through the responder.
void close_notification(shell::App&, shell::Window& caller, const std::string& id, shell::Responder);

// A click on a notification shown under `identifier`: withdraws it, then raises its window and
// calls the page's click handler with the id. Runs on the main thread.
void route_notification_click(shell::App&, const std::string& identifier);

} // namespace trov
