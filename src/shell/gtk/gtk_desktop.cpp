#include "shell/gtk/gtk_desktop.h"

#include "shell/gtk/desktop_module/desktop_module.h"
#include "shell/gtk/gtk_application.h"
#include "shell/gtk/gtk_desktop_parts.h"

#include <cstdio>

namespace trov::shell::gtk {

namespace {

// Notification services show the sender's image at about this size.
constexpr int notification_image_size = 48;

} // namespace

GtkDesktop::GtkDesktop(MainThread& main_thread)
    : m_main_thread(main_thread)
    , m_icon(std::make_unique<DefaultIcon>())
{
}

GtkDesktop::~GtkDesktop()
{
    if (m_icon_idle)
        g_source_remove(m_icon_idle);
}

void GtkDesktop::attach(GtkAppRegistration* application, App& app)
{
    m_application = application;
    m_app = &app;
    const auto& config = app.context().config;
    m_identifier = config.identifier;
    m_icon->set_source(app.context().icons);
    // The windows are built hidden and shown once their page has loaded, so the icon can wait
    // until the main loop is idle, after the main window's page has started to load.
    m_icon_idle = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) {
            auto* self = static_cast<GtkDesktop*>(data);
            self->m_icon_idle = 0;
            self->m_icon->apply();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

Status GtkDesktop::set_menu(std::vector<MenuItem> bar, MenuHandler on_item)
{
    GtkApplication* application = m_application ? m_application->get() : nullptr;
    if (!application) {
        // The registration failure was reported already; the windows are plain ones then, with
        // no place for an application menu bar.
        std::fprintf(stderr, "[Trov] The menu bar needs the registered GTK application; continuing without it.\n");
        return {};
    }
    if (!m_menu)
        m_menu = std::make_unique<MenuBar>(application, m_app);
    return m_menu->set(bar, std::move(on_item));
}

std::vector<std::string> GtkDesktop::set_key_commands(std::vector<KeyCommand> commands, std::function<void(const std::string& id)> on_command)
{
    GtkApplication* application = m_application ? m_application->get() : nullptr;
    if (!application) {
        // As for the menu bar: without the registered application there is nothing to act on them.
        std::vector<std::string> refused;
        for (const auto& command : commands)
            refused.push_back(command.id);
        return refused;
    }
    if (!m_key_commands)
        m_key_commands = std::make_unique<KeyCommands>(application);
    return m_key_commands->set(commands, std::move(on_command));
}

Status GtkDesktop::set_tray(TraySpec spec, MenuHandler on_item, std::function<void(const TrayEvent&)> on_event)
{
    // Indicator ids name a D-Bus object path: letters, digits and "_" only.
    std::string id = m_identifier + "_tray_" + std::to_string(++m_trays_made);
    for (char& c : id) {
        if (!g_ascii_isalnum(c))
            c = '_';
    }
    const DesktopModule* parts = TROV_TRY(module());
    // The tray falls back to the default window icon, written beside the tray's other images.
    m_icon->apply();
    std::filesystem::path fallback;
    if (auto folder = m_app ? m_app->app_data_dir() : Result<std::filesystem::path>(make_error("no application")); folder.ok())
        fallback = *folder / "icons" / (m_identifier + ".png");
    std::string icon = tray_icon(spec.icon, fallback);
    if (icon.empty())
        std::fprintf(stderr, "[Trov] No tray icon available; tray will build without an icon.\n");
    m_tray = TROV_TRY(parts->make_tray(id, spec, std::move(icon), std::move(on_item), std::move(on_event)));
    return {};
}

void GtkDesktop::remove_tray(const std::string& id)
{
    if (m_tray && m_tray->id() == id)
        m_tray.reset();
}

Result<const DesktopModule*> GtkDesktop::module()
{
    if (!m_module) {
        auto entry = module_function<DesktopModuleEntry>(desktop_module_file, desktop_module_entry);
        if (entry.ok())
            m_module.emplace((*entry)());
        else
            m_module.emplace(entry.error());
        if (!m_module->ok())
            std::fprintf(stderr, "[Trov] The tray, global shortcuts and notifications are unavailable: %s\n", m_module->error().message.c_str());
    }
    return *m_module;
}

Result<GlobalShortcuts*> GtkDesktop::shortcuts()
{
    if (!m_shortcuts)
        m_shortcuts = TROV_TRY(module())->make_shortcuts();
    return m_shortcuts.get();
}

Result<NotificationService*> GtkDesktop::notifications()
{
    if (!m_notifications) {
        if (!m_app)
            return make_error("the desktop is not started");
        const auto& config = m_app->context().config;
        m_notifications = TROV_TRY(module())->make_notifications(m_main_thread, config.product_name.value_or(config.identifier), config.identifier);
    }
    return m_notifications.get();
}

Status GtkDesktop::global_shortcuts_available()
{
    return TROV_TRY(shortcuts())->available();
}

Status GtkDesktop::register_shortcut(const Accelerator& accelerator, std::function<void(KeyState)> on_key)
{
    GlobalShortcuts* shortcuts = TROV_TRY(this->shortcuts());
    TROV_TRY_STATUS(shortcuts->available());
    auto keystring = gtk_accelerator(accelerator);
    if (!keystring)
        return make_error("the key " + accelerator.key + " has no name on this desktop");
    return shortcuts->bind(*keystring, accelerator_text(accelerator), std::move(on_key));
}

bool GtkDesktop::notifications_available()
{
    auto service = notifications();
    return service.ok() && (*service)->available();
}

Status GtkDesktop::show_notification(const NotificationSpec& spec, std::function<void()> on_click)
{
    NotificationService* service = TROV_TRY(notifications());
    return service->show(spec, std::move(on_click), m_icon->at_least(notification_image_size));
}

Status GtkDesktop::withdraw_notification(const std::string& identifier)
{
    // Nothing was shown while the service was never needed.
    if (!m_notifications)
        return {};
    return m_notifications->withdraw(identifier);
}

std::vector<std::string> GtkDesktop::shown_notifications()
{
    if (!m_notifications)
        return {};
    return m_notifications->shown();
}

Status GtkDesktop::copy_text(const std::string& text)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return make_error("no display for the clipboard");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
    return {};
}

Status GtkDesktop::restart()
{
    // The new instance is started by the program once this one's event loop has ended and the
    // application has let go of its single-instance socket, so that the new one does not hand
    // itself over to this one. This process then ends with its web processes: none is left
    // behind, as they would be by a program that replaced itself in place.
    m_restart_requested = true;
    if (m_app)
        m_app->exit(0);
    return {};
}

} // namespace trov::shell::gtk
