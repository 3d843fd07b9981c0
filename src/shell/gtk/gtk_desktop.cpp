#include "shell/gtk/gtk_desktop.h"

namespace trov::shell::gtk {

namespace {

Error unsupported(const char* what)
{
    return make_error(std::string(what) + " is not available on this desktop yet");
}

} // namespace

GtkDesktop::GtkDesktop(MainThread& main_thread)
    : m_main_thread(main_thread)
{
}

GtkDesktop::~GtkDesktop() = default;

void GtkDesktop::attach(GtkApplication* application, std::string identifier)
{
    m_application = application;
    m_identifier = std::move(identifier);
}

Status GtkDesktop::set_menu(std::vector<MenuItem>, MenuHandler)
{
    return unsupported("the menu bar");
}

Status GtkDesktop::set_tray(TraySpec, MenuHandler, std::function<void(const TrayEvent&)>)
{
    return unsupported("the tray");
}

void GtkDesktop::remove_tray(const std::string&)
{
}

Status GtkDesktop::register_shortcut(const std::string&, std::function<void()>)
{
    return unsupported("global shortcuts");
}

bool GtkDesktop::notifications_available()
{
    return false;
}

Status GtkDesktop::show_notification(const NotificationSpec&, std::function<void()>)
{
    return unsupported("notifications");
}

Status GtkDesktop::withdraw_notification(const std::string&)
{
    return {};
}

Status GtkDesktop::copy_text(const std::string&)
{
    return unsupported("the clipboard");
}

Status GtkDesktop::restart()
{
    return unsupported("restarting");
}

} // namespace trov::shell::gtk
