#pragma once

// Publishes the tray item's properties that the indicator library leaves out.
//
// Hosts take a status-notifier item that does not say "ItemIsMenu" for one that is only a menu:
// they open its menu on a left click instead of calling "Activate", so the click never reaches
// the shell. The library owns the item's object and answers its property calls from a fixed
// list, so these properties are added on the bus: a "Get" of one of them is answered here, and
// the library's answer to a "GetAll" of the item's interface gets them on its way out.

#include <gio/gio.h>

#include <string>

namespace trov::shell::gtk {

class ItemProperties {
public:
    // `path`: the item's object path on `bus`.
    ItemProperties(GDBusConnection* bus, std::string path);
    ~ItemProperties();
    ItemProperties(const ItemProperties&) = delete;
    ItemProperties& operator=(const ItemProperties&) = delete;

    struct State;

private:
    GDBusConnection* m_bus;
    guint m_filter = 0;
};

} // namespace trov::shell::gtk
