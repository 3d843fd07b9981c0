/*
 * Holds each added GObject through a heap GWeakRef. for_each holds each live object with a strong
 * reference while act runs, and clears and frees the references whose object is gone.
 */
#include "shell/gtk/gtk_weak_list.h"

#include <algorithm>

namespace trov::shell::gtk {

WeakList::~WeakList()
{
    for (GWeakRef* ref : m_refs) {
        g_weak_ref_clear(ref);
        delete ref;
    }
}

void WeakList::add(gpointer object)
{
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, object);
    m_refs.push_back(ref);
}

void WeakList::for_each(const std::function<void(gpointer)>& act)
{
    // Dead entries are dropped in the same pass that visits the live ones.
    std::erase_if(m_refs, [&](GWeakRef* ref) {
        gpointer object = g_weak_ref_get(ref);
        if (!object) {
            g_weak_ref_clear(ref);
            delete ref;
            return true;
        }
        act(object);
        g_object_unref(object);
        return false;
    });
}

} // namespace trov::shell::gtk
