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
    // Both would call back into the page later, which nothing here carries.
    if (name == "register_action_types")
        return responder.reject("Notification actions are not supported on this desktop");
    if (name == "register_listener")
        return responder.reject("Notification listeners are not supported on this desktop");
    responder.reject("Command plugin:notification|" + name + " not found");
}

} // namespace trov::shell
