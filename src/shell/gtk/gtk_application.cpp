/*
 * Creates a non-unique GtkApplication only for a valid id, and registers it on the bus on the
 * first call to get() rather than here.
 */
#include "shell/gtk/gtk_application.h"

#include <cstdio>

namespace trov::shell::gtk {

GtkAppRegistration::GtkAppRegistration(const std::string& identifier)
{
    if (g_application_id_is_valid(identifier.c_str()))
        m_application = gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
}

GtkAppRegistration::~GtkAppRegistration()
{
    g_clear_object(&m_application);
}

GtkApplication* GtkAppRegistration::get()
{
    if (m_application && !m_registered) {
        GError* error = nullptr;
        if (g_application_register(G_APPLICATION(m_application), nullptr, &error)) {
            m_registered = true;
        } else {
            std::fprintf(stderr, "[Trov] Failed to register the application: %s\n", error ? error->message : "");
            g_clear_error(&error);
            // Clearing the object makes every later get() return null without trying again, so the
            // failure is printed only once.
            g_clear_object(&m_application);
        }
    }
    return m_application;
}

} // namespace trov::shell::gtk
