#pragma once

// Announces the tray's item to the tray's watcher when the indicator library fails to.
//
// When an indicator is made, the library asks GLib for the session bus and, at the same time,
// starts watching for the watcher's name. Both answers come back on the main loop. When the
// watcher's comes first (GLib answers the request for the bus on a thread of its shared pool,
// which a busy program or machine holds up), the library drops the watcher for good: the item
// is on the bus, but the tray never hears of it, and nothing reports that. So while a watcher is
// on the bus and no announcement of the item has gone out for a while, the announcer asks the
// item for its properties, as a host would, and once the item answers, announces it to the
// watcher itself. Watchers keep one entry for each item, so an item announced twice shows once.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace trov::shell::gtk {

class ItemAnnouncer {
public:
    // `path`: the item's object path on `bus`; `connected`: whether the library holds the
    // watcher (and so announces the item by itself).
    ItemAnnouncer(GDBusConnection* bus, std::string path, std::function<bool()> connected);
    ~ItemAnnouncer();
    ItemAnnouncer(const ItemAnnouncer&) = delete;
    ItemAnnouncer& operator=(const ItemAnnouncer&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
    guint m_watch = 0;
    guint m_filter = 0;
};

} // namespace trov::shell::gtk
