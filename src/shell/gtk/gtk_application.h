#pragma once

// The program's GtkApplication, registered on the session bus only when something first needs
// it: the first window, once its page has started to load, or the menu bar. Registering takes
// round trips to the bus that the first page need not wait for.

#include <gtk/gtk.h>

#include <string>

namespace trov::shell::gtk {

class GtkAppRegistration {
public:
    // Makes the application when the identifier is a valid application id.
    explicit GtkAppRegistration(const std::string& identifier);
    ~GtkAppRegistration();
    GtkAppRegistration(const GtkAppRegistration&) = delete;
    GtkAppRegistration& operator=(const GtkAppRegistration&) = delete;

    // The registered application; null when there is none, the registration's failure reported
    // once. The windows are plain ones then, and there is no application menu bar.
    GtkApplication* get();

private:
    GtkApplication* m_application = nullptr;
    bool m_registered = false;
};

} // namespace trov::shell::gtk
