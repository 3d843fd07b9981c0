#pragma once

// Extensions' entries in the page's context menu on WebKitGTK: the web view's "context-menu"
// signal, with what a probe in every frame told of the click, and the entries as items of the
// engine's menu whose actions hand the choice back.

#include "shell/gtk/gtk_weak_list.h"
#include "shell/page_menus.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trov::shell::gtk {

class GtkPageMenus final : public PageMenus {
public:
    // `tab_of` answers the extension tab of a web view.
    explicit GtkPageMenus(std::function<std::shared_ptr<ExtensionTab>(WebKitWebView*)> tab_of);
    GtkPageMenus(const GtkPageMenus&) = delete;
    GtkPageMenus& operator=(const GtkPageMenus&) = delete;

    void set_source(Source) override;
    void set_element_contexts(const std::vector<std::string>&) override;

    // A tab's web view. `own_manager`: the view has a content manager of its own (a popup
    // shares its opener's).
    void attach(WebKitWebView*, bool own_manager);

    // Where the web views' handlers find the source; it goes with this object, so that a web
    // view that outlives it finds none.
    struct Slot {
        std::shared_ptr<Source> source;
    };

private:
    void install(WebKitUserContentManager*);
    std::string contexts_assignment() const;

    static constexpr const char* no_contexts = "[]";

    std::function<std::shared_ptr<ExtensionTab>(WebKitWebView*)> m_tab_of;
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
    std::string m_contexts_script = no_contexts;
    // The tabs' content managers, held weakly, for the page's own menu.
    WeakList m_managers;
    WeakList m_views;
};

} // namespace trov::shell::gtk
