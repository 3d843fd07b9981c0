#pragma once

// The engine's content filters on WebKitGTK: rule lists compiled by a WebKitUserContentFilterStore
// and added to the content manager of every tab. A compiled list is kept in the store under its
// name and a digest of its rules, so the next start loads it instead of compiling it again.

#include "shell/content_filters.h"
#include "shell/gtk/gtk_weak_list.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trov::shell::gtk {

class GtkContentFilters final : public ContentFilters {
public:
    // `store_path` is made on first use.
    explicit GtkContentFilters(std::function<std::string()> store_path);
    ~GtkContentFilters() override;
    GtkContentFilters(const GtkContentFilters&) = delete;
    GtkContentFilters& operator=(const GtkContentFilters&) = delete;

    void apply(const std::string& name, const std::string& rules, std::function<void(Status)> done) override;
    void remove(const std::string& name) override;

    // A tab's content manager: every list in force goes on it now, and later lists too.
    void attach(WebKitUserContentManager*);

    // The completion of one compile or load; internal.
    struct Request;
    void compiled(Request&, WebKitUserContentFilter*, const char* error);

private:
    WebKitUserContentFilterStore* store();
    void for_each_manager(const std::function<void(WebKitUserContentManager*)>&);
    void remove_stale(const std::string& name, const std::string& kept);

    std::function<std::string()> m_store_path;
    WebKitUserContentFilterStore* m_store = nullptr;
    // The list in force under each name.
    std::map<std::string, WebKitUserContentFilter*> m_in_force;
    // The latest request under each name: an earlier one that completes later is not applied.
    std::map<std::string, uint64_t> m_latest;
    uint64_t m_next_request = 1;
    WeakList m_managers;
    // Cleared when this goes; completions that arrive later do nothing.
    std::shared_ptr<GtkContentFilters*> m_self;
};

} // namespace trov::shell::gtk
