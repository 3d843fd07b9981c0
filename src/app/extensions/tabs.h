#pragma once

// The shell's web views as extensions see them: every registered web view is a tab, and one
// window object stands for all of the shell's windows together.

#include "shell/extensions.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace trov::extensions {

inline constexpr int window_id = 1;

struct Tab {
    int id = 0;
    std::shared_ptr<shell::ExtensionTab> view;
    // The shell's window around the tab's web view.
    std::weak_ptr<shell::Window> window;
};

class TabList {
public:
    // Adds a tab behind the living ones and answers the tabs whose web views are gone, which
    // leave the list.
    std::vector<Tab> add(std::shared_ptr<shell::ExtensionTab>, std::weak_ptr<shell::Window> = {});
    // Takes out the tab of this view, when it is listed.
    std::optional<Tab> remove(const shell::ExtensionTab&);

    // The tabs whose web views still exist, in registration order.
    std::vector<Tab> live() const;
    // The first live tab whose window is the key window, else the first live tab.
    std::optional<Tab> active() const;
    std::optional<Tab> find(int64_t id) const;
    std::optional<Tab> find(const shell::ExtensionTab&) const;

    // The tab as the extension API describes it.
    nlohmann::json describe(const Tab&) const;
    // The window object; `populate` adds its tabs.
    nlohmann::json describe_window(bool incognito, bool populate) const;

private:
    std::vector<Tab> m_tabs;
    int m_next_id = 1;
};

} // namespace trov::extensions
