/*
 * Keeps the registered web views in registration order, each under an id taken from an increasing
 * counter. A view may die while it is still listed. add prunes dead entries, while live, active
 * and find by id filter them out at each call. describe and describe_window build the JSON objects
 * the extension API answers with. Both report fixed values for features such as pinning,
 * discarding and groups, and give every tab the one window_id.
 */
#include "app/extensions/tabs.h"

#include <algorithm>

namespace trov::extensions {

std::vector<Tab> TabList::add(std::shared_ptr<shell::ExtensionTab> view, std::weak_ptr<shell::Window> window)
{
    std::vector<Tab> gone;
    std::vector<Tab> living;
    // The partition keeps the order of both the living and the gone tabs.
    for (auto& tab : m_tabs)
        (tab.view->is_alive() ? living : gone).push_back(std::move(tab));
    m_tabs = std::move(living);
    // Ids come only from m_next_id, which only grows, so the id of a removed or pruned tab never
    // names another tab.
    m_tabs.push_back({m_next_id++, std::move(view), std::move(window)});
    return gone;
}

std::optional<Tab> TabList::remove(const shell::ExtensionTab& view)
{
    // The tab is matched by the address of its view, not by id.
    auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab& tab) { return tab.view.get() == &view; });
    if (it == m_tabs.end())
        return std::nullopt;
    Tab tab = std::move(*it);
    m_tabs.erase(it);
    return tab;
}

std::vector<Tab> TabList::live() const
{
    std::vector<Tab> tabs;
    std::copy_if(m_tabs.begin(), m_tabs.end(), std::back_inserter(tabs), [](const Tab& tab) { return tab.view->is_alive(); });
    return tabs;
}

std::optional<Tab> TabList::active() const
{
    auto tabs = live();
    if (tabs.empty())
        return std::nullopt;
    auto key = std::find_if(tabs.begin(), tabs.end(), [](const Tab& tab) { return tab.view->window_is_key(); });
    return key != tabs.end() ? *key : tabs.front();
}

std::optional<Tab> TabList::find(int64_t id) const
{
    auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab& tab) { return tab.id == id; });
    // Looking up by id hides a tab whose view died but is still listed, whereas the lookup by view
    // below still returns it.
    if (it == m_tabs.end() || !it->view->is_alive())
        return std::nullopt;
    return *it;
}

std::optional<Tab> TabList::find(const shell::ExtensionTab& view) const
{
    auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab& tab) { return tab.view.get() == &view; });
    if (it == m_tabs.end())
        return std::nullopt;
    return *it;
}

nlohmann::json TabList::describe(const Tab& tab) const
{
    auto tabs = live();
    // The index is the position among live tabs, not in m_tabs. With tabs 1 (dead), 2 and 3, tab 3
    // has index 1. A tab that is not live gets -1.
    auto position = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& other) { return other.id == tab.id; });
    auto current = active();
    // highlighted and selected mirror active, so at most one tab reports each of them.
    bool is_active = current && current->id == tab.id;
    shell::Size size = tab.view->size();
    nlohmann::json description{
        {"id", tab.id},
        {"index", position == tabs.end() ? -1 : int(position - tabs.begin())},
        {"windowId", window_id},
        {"active", is_active},
        {"highlighted", is_active},
        {"selected", is_active},
        {"pinned", false},
        {"audible", tab.view->is_audible()},
        {"discarded", false},
        {"autoDiscardable", false},
        {"frozen", false},
        {"groupId", -1},
        {"mutedInfo", {{"muted", tab.view->is_muted()}}},
        {"incognito", tab.view->is_incognito()},
        {"status", tab.view->is_loading() ? "loading" : "complete"},
        {"width", int(size.width)},
        {"height", int(size.height)},
    };
    // url and title appear only when the view reports them, so consumers must treat both as
    // optional.
    if (auto url = tab.view->url())
        description["url"] = *url;
    if (auto title = tab.view->title())
        description["title"] = *title;
    return description;
}

nlohmann::json TabList::describe_window(bool incognito, bool populate) const
{
    auto tabs = live();
    // The one window counts as focused when any live tab's window is the key window.
    bool focused = std::any_of(tabs.begin(), tabs.end(), [](const Tab& tab) { return tab.view->window_is_key(); });
    nlohmann::json window{
        {"id", window_id},
        {"focused", focused},
        {"incognito", incognito},
        {"alwaysOnTop", false},
        {"type", "normal"},
        {"state", "normal"},
    };
    // The window's size is the active tab's; with no live tabs, width and height are left out.
    if (auto current = active()) {
        shell::Size size = current->view->size();
        window["width"] = int(size.width);
        window["height"] = int(size.height);
    }
    if (populate) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& tab : tabs)
            list.push_back(describe(tab));
        window["tabs"] = list;
    }
    return window;
}

} // namespace trov::extensions
