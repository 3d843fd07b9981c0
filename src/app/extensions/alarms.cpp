// The alarms namespace: alarms go off on the host's clock and reach the extension's pages as
// alarms.onAlarm; one that goes off while the service worker is suspended starts it again, and
// the event waits for it to listen.

#include "app/extensions/alarms.h"

#include "app/extensions/api_args.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace trov::extensions {

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// The engine's timers wait at most this long at once; an alarm further away is looked at again
// then, and waits on.
constexpr shell::Duration longest_wait = std::chrono::hours(24);
// Times beyond this never come in a run; such an alarm is kept, but no timer waits for it.
constexpr double farthest_ms = 100.0 * 365 * 24 * 3600 * 1000;

struct Alarm {
    // When it goes off next, as pages read it (milliseconds since 1970) and on the host's clock.
    double scheduled_ms = 0;
    shell::TimePoint due;
    std::optional<double> period_minutes;
    // Tells this alarm's timers from those of an alarm it replaced.
    uint64_t generation = 0;
};

struct AlarmsState {
    std::map<std::string, std::map<std::string, Alarm>> extensions;
    uint64_t generations = 0;
};

double wall_ms(const shell::Clock& clock)
{
    return Milliseconds(clock.wall_now().time_since_epoch()).count();
}

// A number of milliseconds ahead as a wait on the clock; none for one that never comes.
std::optional<shell::Duration> wait_of(double ms)
{
    if (!(ms < farthest_ms))
        return std::nullopt;
    return shell::Duration(int64_t(std::max(0.0, std::ceil(ms))));
}

nlohmann::json describe(const std::string& name, const Alarm& alarm)
{
    nlohmann::json value{{"name", name}, {"scheduledTime", alarm.scheduled_ms}};
    if (alarm.period_minutes)
        value["periodInMinutes"] = *alarm.period_minutes;
    return value;
}

void go_off(Host&, const std::string& extension, const std::string& name, uint64_t generation);

void arm(Host& host, const std::string& extension, const std::string& name, const Alarm& alarm)
{
    if (alarm.due == shell::TimePoint::max())
        return;
    shell::Clock& clock = host.app().clock();
    auto wait = std::clamp(std::chrono::duration_cast<shell::Duration>(alarm.due - clock.now()), shell::Duration(0), longest_wait);
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    clock.run_after(wait, [system, extension, name, generation = alarm.generation] {
        if (auto held = system.lock(); held && held->host)
            go_off(*held->host, extension, name, generation);
    });
}

void go_off(Host& host, const std::string& extension, const std::string& name, uint64_t generation)
{
    auto& alarms = host.namespace_state<AlarmsState>().extensions[extension];
    auto it = alarms.find(name);
    if (it == alarms.end() || it->second.generation != generation)
        return;
    Alarm& alarm = it->second;
    const auto now = host.app().clock().now();
    if (now < alarm.due)
        return arm(host, extension, name, alarm);
    nlohmann::json event = describe(name, alarm);
    if (alarm.period_minutes) {
        // The next time in line with the first, past the times that were missed.
        const double period_ms = std::max(*alarm.period_minutes * 60000.0, double(min_alarm_period.count()));
        const double late_ms = Milliseconds(now - alarm.due).count();
        const double periods = std::floor(late_ms / period_ms) + 1;
        alarm.scheduled_ms += periods * period_ms;
        auto wait = wait_of(periods * period_ms);
        alarm.due = wait ? alarm.due + *wait : shell::TimePoint::max();
        arm(host, extension, name, alarm);
    } else {
        alarms.erase(it);
    }
    host.broadcast(extension, "alarms.onAlarm", nlohmann::json::array({event}), true);
}

const Signature create_signature{"alarms.create",
    {{"name", string_shape(), true},
        {"alarmInfo", object_shape({{"when", number_shape()}, {"delayInMinutes", number_shape()}, {"periodInMinutes", number_shape()}})}}};

void create(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments(create_signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    const std::string name = text_arg(args, 0);
    const nlohmann::json& info = arg(args, 1);
    auto number = [&](const char* key) {
        return info.contains(key) && info[key].is_number() ? std::optional<double>(info[key].get<double>()) : std::nullopt;
    };
    const auto when = number("when");
    const auto delay = number("delayInMinutes");
    const auto period = number("periodInMinutes");
    if (when && delay)
        return responder.reject(invocation_error(create_signature, "Cannot set both when and delayInMinutes."));
    if (!when && !delay && !period)
        return responder.reject(invocation_error(create_signature, "Must set at least one of when, delayInMinutes, or periodInMinutes."));

    auto& alarms = host.namespace_state<AlarmsState>().extensions[caller.key.extension];
    if (!alarms.contains(name) && alarms.size() >= max_alarms)
        return responder.reject("The extension has too many alarms: at most " + std::to_string(max_alarms) + " at once.");
    shell::Clock& clock = host.app().clock();
    const double now_ms = wall_ms(clock);
    // Without a time of its own, a periodic alarm first goes off one period from now.
    double ahead_ms = when ? *when - now_ms : std::max(0.0, delay.value_or(period.value_or(0))) * 60000.0;
    if (!when && !delay)
        ahead_ms = std::max(ahead_ms, double(min_alarm_period.count()));
    ahead_ms = std::max(ahead_ms, 0.0);

    Alarm alarm;
    // A time given in the past goes off at once, and says when it was meant to.
    alarm.scheduled_ms = when ? *when : now_ms + ahead_ms;
    auto wait = wait_of(ahead_ms);
    alarm.due = wait ? clock.now() + *wait : shell::TimePoint::max();
    if (period)
        alarm.period_minutes = *period;
    alarm.generation = ++host.namespace_state<AlarmsState>().generations;
    // An alarm of the same name is replaced; its timer finds it gone.
    alarms[name] = alarm;
    arm(host, caller.key.extension, name, alarm);
    responder.resolve();
}

const Signature get_signature{"alarms.get", {{"name", string_shape(), true}}};

void get(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments(get_signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto& alarms = host.namespace_state<AlarmsState>().extensions[caller.key.extension];
    auto it = alarms.find(text_arg(args, 0));
    responder.resolve(it == alarms.end() ? nlohmann::json(nullptr) : describe(it->first, it->second));
}

void get_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"alarms.getAll", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, alarm] : host.namespace_state<AlarmsState>().extensions[caller.key.extension])
        list.push_back(describe(name, alarm));
    responder.resolve(std::move(list));
}

const Signature clear_signature{"alarms.clear", {{"name", string_shape(), true}}};

void clear(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments(clear_signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    responder.resolve(host.namespace_state<AlarmsState>().extensions[caller.key.extension].erase(text_arg(args, 0)) > 0);
}

void clear_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"alarms.clearAll", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    auto& alarms = host.namespace_state<AlarmsState>().extensions[caller.key.extension];
    bool any = !alarms.empty();
    alarms.clear();
    responder.resolve(any);
}

const Method methods[] = {
    {"alarms.create", From::Pages, false, "alarms", create},
    {"alarms.get", From::Pages, false, "alarms", get},
    {"alarms.getAll", From::Pages, false, "alarms", get_all},
    {"alarms.clear", From::Pages, false, "alarms", clear},
    {"alarms.clearAll", From::Pages, false, "alarms", clear_all},
};

} // namespace

std::span<const Method> alarm_methods()
{
    return methods;
}

} // namespace trov::extensions
