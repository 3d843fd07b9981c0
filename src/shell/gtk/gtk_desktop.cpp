#include "shell/gtk/gtk_desktop.h"

#include "base/files.h"
#include "shell/gtk/gtk_desktop_parts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace trov::shell::gtk {

namespace {

// Notification services show the sender's image at about this size.
constexpr int notification_image_size = 48;

} // namespace

GtkDesktop::GtkDesktop(MainThread& main_thread)
    : m_shortcuts(std::make_unique<GlobalShortcuts>())
    , m_notifications(std::make_unique<NotificationService>(main_thread))
    , m_icon(std::make_unique<DefaultIcon>())
{
}

GtkDesktop::~GtkDesktop()
{
    if (m_icon_idle)
        g_source_remove(m_icon_idle);
}

void GtkDesktop::attach(GtkApplication* application, App& app)
{
    m_application = application;
    m_app = &app;
    const auto& config = app.context().config;
    m_identifier = config.identifier;
    m_notifications->set_names(config.product_name.value_or(config.identifier), config.identifier);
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
    if (!m_application) {
        // The registration failure was reported already; the windows are plain ones then, with
        // no place for an application menu bar.
        std::fprintf(stderr, "[Trov] The menu bar needs the registered GTK application; continuing without it.\n");
        return {};
    }
    if (!m_menu)
        m_menu = std::make_unique<MenuBar>(m_application, m_app);
    return m_menu->set(bar, std::move(on_item));
}

Status GtkDesktop::set_tray(TraySpec spec, MenuHandler on_item, std::function<void(const TrayEvent&)> on_event)
{
    // Indicator ids name a D-Bus object path: letters, digits and "_" only.
    std::string id = m_identifier + "_tray_" + std::to_string(++m_trays_made);
    for (char& c : id) {
        if (!g_ascii_isalnum(c))
            c = '_';
    }
    // The tray falls back to the default window icon.
    m_icon->apply();
    auto tray = TROV_TRY(TrayIcon::create(id, spec, std::move(on_item), std::move(on_event)));
    m_tray = std::move(tray);
    return {};
}

void GtkDesktop::remove_tray(const std::string& id)
{
    if (m_tray && m_tray->id() == id)
        m_tray.reset();
}

Status GtkDesktop::global_shortcuts_available()
{
    return m_shortcuts->available();
}

Status GtkDesktop::register_shortcut(const Accelerator& accelerator, std::function<void(KeyState)> on_key)
{
    return m_shortcuts->bind(accelerator, std::move(on_key));
}

bool GtkDesktop::notifications_available()
{
    return m_notifications->available();
}

Status GtkDesktop::show_notification(const NotificationSpec& spec, std::function<void()> on_click)
{
    return m_notifications->show(spec, std::move(on_click), m_icon->at_least(notification_image_size));
}

Status GtkDesktop::withdraw_notification(const std::string& identifier)
{
    return m_notifications->withdraw(identifier);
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
    // The program starts again in this very process, so the new one takes over the
    // single-instance socket (closed on exec) instead of handing itself to the old one.
    auto cmdline = read_file("/proc/self/cmdline");
    if (!cmdline.ok())
        return make_error("Failed to restart: " + cmdline.error().message);
    std::vector<std::string> arguments;
    std::string current;
    for (char c : *cmdline) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        arguments.push_back(current);
    if (arguments.empty())
        return make_error("Failed to restart: the program's arguments are unknown");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Leave the way a quit does: the exit handlers keep the window state.
    if (m_app)
        m_app->exit(0);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    int error = errno;
    std::fprintf(stderr, "[Trov] Failed to restart: %s\n", std::strerror(error));
    return errno_error("Failed to restart", error);
}

} // namespace trov::shell::gtk
