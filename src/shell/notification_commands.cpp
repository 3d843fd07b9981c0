#include "shell/notification_commands.h"

#include "shell/app.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace trov::shell {

namespace {

// The notifications that pages showed with `notify`, by the identifier they were shown under.
struct NotifyRecords {
    struct Record {
        std::string label;
        int64_t id = 0;
        std::string title;
        std::string body;
    };
    std::mutex mutex;
    std::map<std::string, Record> shown;
    int64_t next_id = 1;
};

// {"options": {"title": text, "body": optional text, "id": optional integer}}; other members of
// the options are accepted and not used.
Result<NotifyRecords::Record> read_options(const Args& args)
{
    nlohmann::json options = TROV_TRY(args.value("options"));
    if (!options.is_object())
        return args.invalid("options", "invalid type: " + describe_json(options) + ", expected a map");
    NotifyRecords::Record record;
    auto title = options.find("title");
    if (title == options.end() || title->is_null())
        return args.invalid("options", "missing field `title`");
    if (!title->is_string())
        return args.invalid("options", "invalid type: " + describe_json(*title) + ", expected a string");
    record.title = title->get<std::string>();
    if (auto body = options.find("body"); body != options.end() && !body->is_null()) {
        if (!body->is_string())
            return args.invalid("options", "invalid type: " + describe_json(*body) + ", expected a string");
        record.body = body->get<std::string>();
    }
    // Nothing here keeps a notification for later: one asked for later is refused rather than
    // shown now.
    if (auto schedule = options.find("schedule"); schedule != options.end() && !schedule->is_null())
        return make_error("Scheduled notifications are not supported on this desktop", ErrorKind::InvalidInput);
    if (auto id = options.find("id"); id != options.end() && !id->is_null()) {
        if (!id->is_number_integer())
            return args.invalid("options", "invalid type: " + describe_json(*id) + ", expected an integer");
        record.id = id->get<int64_t>();
    }
    return record;
}

std::string identifier_for(const std::string& label, int64_t id)
{
    return label + "|notify-" + std::to_string(id);
}

void notify(App& app, Window& caller, const Args& args, Responder& responder)
{
    auto record = read_options(args);
    if (!record.ok())
        return responder.reject(record.error().message);
    auto records = app.state_or_create<NotifyRecords>();
    record->label = caller.label();
    {
        std::lock_guard lock(records->mutex);
        if (record->id == 0)
            record->id = records->next_id++;
    }
    std::string identifier = identifier_for(record->label, record->id);
    Status shown = app.desktop().show_notification({identifier, record->title, record->body, {}}, nullptr);
    if (!shown.ok())
        return responder.reject("Failed to show notification: " + shown.error().message);
    std::lock_guard lock(records->mutex);
    records->shown.insert_or_assign(identifier, std::move(record).value());
    responder.resolve(nullptr);
}

// The calling window's notifications that are still on screen.
void get_active(App& app, Window& caller, Responder& responder)
{
    auto records = app.state_or_create<NotifyRecords>();
    auto on_screen = app.desktop().shown_notifications();
    nlohmann::json active = nlohmann::json::array();
    std::lock_guard lock(records->mutex);
    std::erase_if(records->shown, [&](const auto& entry) {
        return std::find(on_screen.begin(), on_screen.end(), entry.first) == on_screen.end();
    });
    for (const auto& [identifier, record] : records->shown) {
        if (record.label == caller.label())
            active.push_back({{"id", record.id}, {"title", record.title}, {"body", record.body}});
    }
    responder.resolve(std::move(active));
}

// Withdraws the calling window's notifications named by {"notifications": [{"id": integer}, ...]},
// or all of them when the list is absent.
void remove_active(App& app, Window& caller, const Args& args, Responder& responder)
{
    std::optional<std::vector<int64_t>> ids;
    // An absent or null list is the only reason `value` fails here.
    if (nlohmann::json list = args.value("notifications").value_or(nullptr); !list.is_null()) {
        if (!list.is_array())
            return responder.reject(args.invalid("notifications", "invalid type: " + describe_json(list) + ", expected a sequence").message);
        ids.emplace();
        for (const auto& item : list) {
            auto id = item.find("id");
            if (!item.is_object() || id == item.end() || !id->is_number_integer())
                return responder.reject(args.invalid("notifications", "expected a sequence of maps with an integer `id`").message);
            ids->push_back(id->get<int64_t>());
        }
    }
    auto records = app.state_or_create<NotifyRecords>();
    std::vector<std::string> withdrawn;
    {
        std::lock_guard lock(records->mutex);
        for (auto it = records->shown.begin(); it != records->shown.end();) {
            const auto& record = it->second;
            bool named = !ids || std::find(ids->begin(), ids->end(), record.id) != ids->end();
            if (record.label == caller.label() && named) {
                withdrawn.push_back(it->first);
                it = records->shown.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& identifier : withdrawn)
        (void)app.desktop().withdraw_notification(identifier);
    responder.resolve(nullptr);
}

} // namespace

void notification_command(App& app, Window& caller, const std::string& name, const Args& args, Responder& responder)
{
    if (name == "is_permission_granted")
        return responder.resolve(true);
    if (name == "request_permission")
        return responder.resolve("granted");
    if (name == "notify")
        return notify(app, caller, args, responder);
    if (name == "get_active")
        return get_active(app, caller, responder);
    if (name == "remove_active")
        return remove_active(app, caller, args, responder);
    // Notifications are shown at once, never kept for later, so none is ever pending.
    if (name == "get_pending")
        return responder.resolve(nlohmann::json::array());
    if (name == "cancel" || name == "cancel_all")
        return responder.resolve(nullptr);
    // Both would call back into the page later, which nothing here carries.
    if (name == "register_action_types")
        return responder.reject("Notification actions are not supported on this desktop");
    if (name == "register_listener")
        return responder.reject("Notification listeners are not supported on this desktop");
    // The plugin's commands for phones: their permission flow, channels and grouped notifications.
    for (std::string_view phone_only : {"check_permissions", "permission_state", "show", "batch", "create_channel", "delete_channel", "list_channels"}) {
        if (name == phone_only)
            return responder.reject("Command plugin:notification|" + name + " is not supported on this desktop");
    }
    responder.reject("Command plugin:notification|" + name + " not found");
}

} // namespace trov::shell
