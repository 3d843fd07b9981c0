#pragma once

// GObjects held weakly, in the order they were added: the web views and content managers that a
// facility of the engine acts on while they live, without keeping them alive.

#include <glib-object.h>

#include <functional>
#include <vector>

namespace trov::shell::gtk {

class WeakList {
public:
    WeakList() = default;
    ~WeakList();
    WeakList(const WeakList&) = delete;
    WeakList& operator=(const WeakList&) = delete;

    void add(gpointer object);
    // Calls `act` with each object still alive, held while it runs, and forgets the others.
    void for_each(const std::function<void(gpointer)>& act);

private:
    std::vector<GWeakRef*> m_refs;
};

} // namespace trov::shell::gtk
