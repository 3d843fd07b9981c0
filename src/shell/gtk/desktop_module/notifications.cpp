// Freedesktop notifications through libnotify.
//
// A click on a notification is its "default" action. Only a service that offers actions can
// report clicks, so the service counts as available only when it answers and lists the
// "actions" capability. Page text goes into the body escaped when the service reads markup
// there.

#include "shell/gtk/desktop_module/parts.h"

#include <libnotify/notify.h>

#include <list>
#include <string_view>

namespace trov::shell::gtk {

namespace {

// Keeps each notification it shows in m_shown until it is closed, withdrawn or the service is
// destroyed. libnotify's callbacks reach it through Link pairs holding a weak Shown, so a callback
// for an entry already freed finds nothing.
class LibnotifyService final : public NotificationService {
public:
    LibnotifyService(MainThread& main_thread, std::string app_name, std::string desktop_entry)
        : m_main_thread(main_thread)
        , m_app_name(std::move(app_name))
        , m_desktop_entry(std::move(desktop_entry))
    {
    }
    ~LibnotifyService() override;
    LibnotifyService(const LibnotifyService&) = delete;
    LibnotifyService& operator=(const LibnotifyService&) = delete;

    bool available() override;
    Status show(const NotificationSpec&, std::function<void()> on_click, GdkPixbuf* image) override;
    Status withdraw(const std::string& identifier) override;
    std::vector<std::string> shown() const override;

    // Shared between m_shown and the weak Links; notification becomes null once the entry is
    // forgotten.
    struct Shown {
        NotifyNotification* notification = nullptr;
        std::string identifier;
        std::function<void()> on_click;
        unsigned long closed_handler = 0;
    };

private:
    using Link = std::pair<LibnotifyService*, std::weak_ptr<Shown>>;
    static void on_action(NotifyNotification*, char*, gpointer);
    static void on_closed(NotifyNotification*, gpointer);
    bool start();
    void forget(const std::shared_ptr<Shown>&);

    MainThread& m_main_thread;
    std::string m_app_name;
    std::string m_desktop_entry;
    // Set only by available(); until that runs it is false, and bodies go out unescaped.
    bool m_body_markup = false;
    std::list<std::shared_ptr<Shown>> m_shown;
};

LibnotifyService::~LibnotifyService()
{
    // Notifications on screen stay there; only our hold on them ends.
    while (!m_shown.empty()) {
        // A copy of the pointer, because forget() removes the entry from the list, which would
        // free the element a reference pointed into.
        auto shown = m_shown.front();
        forget(shown);
    }
}

bool LibnotifyService::start()
{
    if (notify_is_initted())
        return true;
    // notify_init runs once; a failure makes show() and available() fail on every call until it
    // succeeds.
    return notify_init(m_app_name.c_str());
}

bool LibnotifyService::available()
{
    if (!start())
        return false;
    // Asked first because it fails quietly where there is no session bus at all; the list of
    // capabilities would warn there.
    char* name = nullptr;
    // Only tests that a server answers; the name is freed at once.
    if (!notify_get_server_info(&name, nullptr, nullptr, nullptr))
        return false;
    g_free(name);
    bool actions = false;
    // Reset on each call so the capabilities follow the server currently answering.
    m_body_markup = false;
    GList* caps = notify_get_server_caps();
    for (GList* item = caps; item; item = item->next) {
        std::string_view capability = static_cast<const char*>(item->data);
        actions = actions || capability == "actions";
        m_body_markup = m_body_markup || capability == "body-markup";
    }
    g_list_free_full(caps, g_free);
    // Only "actions" decides availability; "body-markup" changes nothing but escaping.
    return actions;
}

Status LibnotifyService::show(const NotificationSpec& spec, std::function<void()> on_click, GdkPixbuf* image)
{
    if (!start())
        return make_error("the notification library could not start");
    std::string body = spec.body;
    if (m_body_markup) {
        // With markup read, a body of "a < b & c" goes out as "a &lt; b &amp; c".
        gchar* escaped = g_markup_escape_text(spec.body.c_str(), gssize(spec.body.size()));
        body = escaped;
        g_free(escaped);
    }
    // Made before the notification so the Links can point at it weakly.
    auto shown = std::make_shared<Shown>();
    shown->identifier = spec.identifier;
    shown->on_click = std::move(on_click);
    shown->notification = notify_notification_new(spec.title.c_str(), body.c_str(), nullptr);
    if (!m_desktop_entry.empty())
        notify_notification_set_hint_string(shown->notification, "desktop-entry", m_desktop_entry.c_str());
    // A page's icon is an address the service cannot load, so every notification shows the
    // application's icon.
    if (image)
        notify_notification_set_image_from_pixbuf(shown->notification, image);
    // The click action is added only when there is a handler; its Link is deleted by the destroy
    // notify passed to libnotify.
    if (shown->on_click)
        notify_notification_add_action(shown->notification, "default", "Open", on_action, new Link(this, shown), [](gpointer data) { delete static_cast<Link*>(data); });
    // The handler id is kept so forget() can disconnect it; the Link goes with the closure.
    shown->closed_handler = g_signal_connect_data(shown->notification, "closed", G_CALLBACK(on_closed), new Link(this, shown),
        [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));

    GError* error = nullptr;
    if (!notify_notification_show(shown->notification, &error)) {
        std::string message = error && error->message ? error->message : "the notification service did not answer";
        g_clear_error(&error);
        // Disconnects and releases the notification; a failed one never enters m_shown.
        forget(shown);
        return make_error(message);
    }
    m_shown.push_back(shown);
    return {};
}

// The click handler is posted to run later on the main loop, and not when its entry is already
// gone.
void LibnotifyService::on_action(NotifyNotification*, char*, gpointer data)
{
    auto* link = static_cast<Link*>(data);
    auto shown = link->second.lock();
    if (!shown || !shown->on_click)
        return;
    // Later on the main loop, away from libnotify's own signal handling.
    link->first->m_main_thread.post(shown->on_click);
}

// forget() is deferred to the main loop rather than run here, inside the very handler it
// disconnects. The weak pointer is captured by value, so the posted task does not use the Link.
void LibnotifyService::on_closed(NotifyNotification*, gpointer data)
{
    auto* link = static_cast<Link*>(data);
    LibnotifyService* service = link->first;
    service->m_main_thread.post([service, weak = link->second] {
        if (auto closed = weak.lock())
            service->forget(closed);
    });
}

Status LibnotifyService::withdraw(const std::string& identifier)
{
    // Matches are collected first because forget() removes them from m_shown. Every entry with the
    // identifier is closed; an unknown identifier still returns success.
    std::vector<std::shared_ptr<Shown>> matches;
    for (const auto& shown : m_shown) {
        if (shown->identifier == identifier)
            matches.push_back(shown);
    }
    for (const auto& shown : matches) {
        if (notify_is_initted())
            notify_notification_close(shown->notification, nullptr);
        forget(shown);
    }
    return {};
}

// Identifiers in the order shown, duplicates included.
std::vector<std::string> LibnotifyService::shown() const
{
    std::vector<std::string> identifiers;
    for (const auto& shown : m_shown)
        identifiers.push_back(shown->identifier);
    return identifiers;
}

// Removes the entry, disconnects its close handler and clears its actions, so no later callback
// reaches it. A null notification marks an entry already forgotten, which makes a second call a
// no-op.
void LibnotifyService::forget(const std::shared_ptr<Shown>& shown)
{
    m_shown.remove(shown);
    if (!shown->notification)
        return;
    if (shown->closed_handler)
        g_signal_handler_disconnect(shown->notification, shown->closed_handler);
    notify_notification_clear_actions(shown->notification);
    g_object_unref(shown->notification);
    shown->notification = nullptr;
}

} // namespace

// The only maker of this service; the caller owns the result.
std::unique_ptr<NotificationService> make_libnotify_service(MainThread& main_thread, std::string app_name, std::string desktop_entry)
{
    return std::make_unique<LibnotifyService>(main_thread, std::move(app_name), std::move(desktop_entry));
}

} // namespace trov::shell::gtk
