/*
 * Reads and checks the notification commands that pages send and passes them to the desktop on the
 * main thread. Each notification is shown under the window's label, "|" and the page's id, which
 * is how closing and click routing find the window again. A managed NotificationCenter learns
 * once, on first use, whether the desktop's service reports clicks; only on that path is the
 * Dedupe filter consulted and a click handler attached. Dedupe keeps recent messages in a deque
 * guarded by a mutex and drops those older than one second on each call.
 */
#include "app/notifications.h"

#include "shell/invoke_args.h"

#include <array>

namespace trov {

namespace {

Error invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return make_error("invalid type: " + shell::describe_json(value) + ", expected " + std::string(expected), ErrorKind::InvalidInput);
}

// Positions 0 to 3 are the text fields in the order of the table in read_field; position 4 is the
// optional flag.
constexpr std::array<std::string_view, 5> field_names{"id", "title", "body", "icon", "silent"};

// Reads one field by its position in the record.
Status read_field(NotificationParams& params, size_t index, const nlohmann::json& value)
{
    // Position 4 is the only boolean field; "silent": "yes" fails with an invalid-type error.
    if (index == 4) {
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        params.silent = value.get<bool>();
        return {};
    }
    if (!value.is_string())
        return invalid_type(value, "a string");
    // Indexes 0 to 3 map onto this table in the same order as field_names.
    std::string* fields[] = {&params.id, &params.title, &params.body, &params.icon};
    *fields[index] = value.get<std::string>();
    return {};
}

} // namespace

Result<NotificationParams> read_notification_params(const nlohmann::json& value)
{
    NotificationParams params;
    // ["a","T","B",""] reads with silent false, ["a","T","B"] fails with length 3, and six
    // elements fail with the "fewer elements" error.
    if (value.is_array()) {
        // The record as a sequence: the four texts in order, then the optional flag.
        for (size_t index = 0; index < field_names.size(); ++index) {
            if (index >= value.size()) {
                // Only a missing text ends the read with an error; a missing fifth value just
                // stops the loop.
                if (index < 4)
                    return make_error("invalid length " + std::to_string(value.size()) + ", expected struct NotificationParams with 5 elements",
                        ErrorKind::InvalidInput);
                break;
            }
            TROV_TRY_STATUS(read_field(params, index, value[index]));
        }
        // The length check comes after reading, so a wrong type among the first five elements is
        // reported first.
        if (value.size() > field_names.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array", ErrorKind::InvalidInput);
        return params;
    }
    if (!value.is_object())
        return invalid_type(value, "struct NotificationParams");
    std::array<bool, 5> seen{};
    // Unknown keys are ignored; each key is compared against every field name.
    for (const auto& [key, member] : value.items()) {
        for (size_t index = 0; index < field_names.size(); ++index) {
            if (key != field_names[index])
                continue;
            TROV_TRY_STATUS(read_field(params, index, member));
            seen[index] = true;
        }
    }
    // Only the four texts are required; "silent" may be absent.
    for (size_t index = 0; index < 4; ++index) {
        if (!seen[index])
            return make_error("missing field `" + std::string(field_names[index]) + "`", ErrorKind::InvalidInput);
    }
    return params;
}

Status validate_id(std::string_view id)
{
    // The length is in bytes: an empty id and one of 65 bytes are both refused.
    if (id.empty() || id.size() > notification_id_max_length)
        return make_error("Notification id must be 1-" + std::to_string(notification_id_max_length) + " characters", ErrorKind::InvalidInput);
    for (unsigned char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return make_error("Notification id must be alphanumeric, '-' or '_'", ErrorKind::InvalidInput);
    }
    return {};
}

std::string notification_identifier(std::string_view window_label, std::string_view id)
{
    // For example, label "trov" and id "chat-1" give "trov|chat-1".
    std::string out(window_label);
    out += '|';
    out += id;
    return out;
}

bool Dedupe::is_repeat(const std::string& key, const std::string& window_label, shell::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    // Entries one second old or more are dropped first; a clock that moved backwards gives an age
    // of zero, so that entry stays.
    std::erase_if(m_entries, [&](const DedupeEntry& entry) {
        auto age = now > entry.raised_at ? now - entry.raised_at : shell::TimePoint::duration::zero();
        return age >= window;
    });
    for (const auto& entry : m_entries) {
        // Only the same key from a different window is a repeat: window A at 0 s, window B at 0.5
        // s is suppressed, B at 1.0 s is not, and A raising it again is recorded anew.
        if (entry.key == key && entry.window_label != window_label)
            return true;
    }
    // At 64 records the oldest is dropped to make room.
    if (m_entries.size() >= capacity)
        m_entries.pop_front();
    m_entries.push_back({key, window_label, now});
    return false;
}

size_t Dedupe::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

bool NotificationCenter::native(shell::Desktop& desktop)
{
    // The answer is cached after the first call; a center that may not ask caches false without
    // asking the desktop.
    if (!m_native)
        m_native = m_may_ask && desktop.notifications_available();
    return *m_native;
}

void install_notification_delegate(shell::App& app)
{
    // The center is allowed to ask only when it was created on the main thread.
    app.manage(std::make_shared<NotificationCenter>(app.main_thread().is_main_thread()));
}

void send_notification(shell::App& app, shell::Window& caller, const NotificationParams& params, shell::Responder responder)
{
    if (Status valid = validate_id(params.id); !valid.ok())
        return responder.reject(valid.error().message);

    shell::NotificationSpec spec{notification_identifier(caller.label(), params.id), params.title, params.body, params.icon};
    // The rest runs on the main thread, where the desktop is asked about its service; the repeat
    // filter counts from the moment the page asked.
    Status posted = app.post_to_main_thread([&app, spec, label = caller.label(), now = app.clock().now(), responder]() mutable {
        // Only a service that reports clicks can route them back; without one, notifications are
        // only shown, the repeat filter is not used, and pages guess clicks from the window
        // regaining focus.
        auto center = app.state<NotificationCenter>();
        bool native = center && center->native(app.desktop());
        // Title and body are joined with the unit separator \x1f, so "ab"+"c" and "a"+"bc" stay
        // different keys.
        if (native && center->dedupe.is_repeat(spec.title + '\x1f' + spec.body, label, now))
            return responder.resolve({{"nativeClick", false}, {"suppressed", true}});
        std::function<void()> on_click;
        // Only a service that reports clicks gets a handler; otherwise no click callback is
        // passed.
        if (native)
            on_click = [&app, identifier = spec.identifier] { route_notification_click(app, identifier); };
        Status shown = app.desktop().show_notification(spec, std::move(on_click));
        // A notification that never reached the screen is not reported as shown.
        if (!shown.ok())
            return responder.reject("Failed to show notification: " + shown.error().message);
        responder.resolve({{"nativeClick", native}, {"suppressed", false}});
    });
    // When the task cannot be posted it never runs, so the rejection is sent here instead.
    if (!posted.ok())
        responder.reject("Failed to dispatch notification: " + posted.error().message);
}

void close_notification(shell::App& app, shell::Window& caller, const std::string& id, shell::Responder responder)
{
    if (Status valid = validate_id(id); !valid.ok())
        return responder.reject(valid.error().message);
    // The result of the withdrawal is ignored; the command resolves once the task is posted, not
    // after it has run.
    Status posted = app.post_to_main_thread([&app, identifier = notification_identifier(caller.label(), id)] {
        (void)app.desktop().withdraw_notification(identifier);
    });
    if (!posted.ok())
        return responder.reject("Failed to withdraw notification: " + posted.error().message);
    responder.resolve(nullptr);
}

void route_notification_click(shell::App& app, const std::string& identifier)
{
    (void)app.desktop().withdraw_notification(identifier);
    // Split at the first "|": the label is before it and the page's id after it.
    size_t bar = identifier.find('|');
    if (bar == std::string::npos)
        return;
    std::string id = identifier.substr(bar + 1);
    // The id is checked again before it is placed in the script below.
    if (!validate_id(id).ok())
        return;
    auto window = app.get_window(std::string_view(identifier).substr(0, bar));
    if (!window)
        return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    // The id is safe between the quotes: it holds only letters, digits, "-" and "_".
    (void)window->eval("window.__trovNotificationClick && window.__trovNotificationClick('" + id + "')");
}

} // namespace trov
