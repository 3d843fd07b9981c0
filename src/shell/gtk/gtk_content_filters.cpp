/*
 * Compiles named rule lists with a WebKit filter store and keeps the newest compiled list of each
 * name on every attached content manager. apply sends a heap Request through the store's
 * asynchronous load and, when no stored copy loads, through a save that compiles; both paths end
 * in finish, which calls compiled on the owner while it exists. Each request carries a number so
 * only the latest per name takes effect, and stored lists of that name other than the one in force
 * are then removed. m_self is cleared in the destructor, so completions arriving later find no
 * owner.
 */
#include "shell/gtk/gtk_content_filters.h"

#include "base/sha256.h"

#include <filesystem>

namespace trov::shell::gtk {

// A Request owns one reference on the rules bytes, dropped with it; its weak pointer reaches the
// owner's m_self.
struct GtkContentFilters::Request {
    std::weak_ptr<GtkContentFilters*> filters;
    std::string name;
    std::string identifier;
    uint64_t number = 0;
    GBytes* rules = nullptr;
    std::function<void(Status)> done;
    ~Request()
    {
        if (rules)
            g_bytes_unref(rules);
    }
};

namespace {

using Request = GtkContentFilters::Request;

// finish owns the filter and the error and frees both after compiled, which takes its own
// reference to a filter it keeps.
void finish(std::unique_ptr<Request> request, WebKitUserContentFilter* filter, GError* error)
{
    auto owner = request->filters.lock();
    // Both the lock and the pointee must succeed: the pointee is nulled when the owner is
    // destroyed.
    if (owner && *owner) {
        (*owner)->compiled(*request, filter, error ? error->message : nullptr);
    } else if (request->done) {
        request->done(make_error("the content filters are gone"));
    }
    if (filter)
        webkit_user_content_filter_unref(filter);
    if (error)
        g_error_free(error);
}

void on_saved(GObject* store, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    finish(std::move(request), filter, error);
}

// A list compiled in an earlier run is loaded; anything else is compiled now.
void on_loaded(GObject* store, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    // The load's error is ignored: any failure to load falls through to compiling.
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
    if (filter) {
        finish(std::move(request), filter, nullptr);
        return;
    }
    // Ownership passes through the raw pointer to on_saved, which wraps it again.
    auto* held = request.release();
    webkit_user_content_filter_store_save(WEBKIT_USER_CONTENT_FILTER_STORE(store), held->identifier.c_str(), held->rules, nullptr, on_saved, held);
}

} // namespace

GtkContentFilters::GtkContentFilters(std::function<std::string()> store_path)
    : m_store_path(std::move(store_path))
    , m_self(std::make_shared<GtkContentFilters*>(this))
{
}

GtkContentFilters::~GtkContentFilters()
{
    *m_self = nullptr;
    for (auto& [name, filter] : m_in_force)
        webkit_user_content_filter_unref(filter);
    if (m_store)
        g_object_unref(m_store);
}

WebKitUserContentFilterStore* GtkContentFilters::store()
{
    // The store is made on first use; a failure to create the directory is ignored and the path is
    // used as given.
    if (!m_store) {
        std::string path = m_store_path();
        std::error_code error;
        std::filesystem::create_directories(path, error);
        m_store = webkit_user_content_filter_store_new(path.c_str());
    }
    return m_store;
}

void GtkContentFilters::for_each_manager(const std::function<void(WebKitUserContentManager*)>& act)
{
    m_managers.for_each([&](gpointer manager) { act(WEBKIT_USER_CONTENT_MANAGER(manager)); });
}

void GtkContentFilters::attach(WebKitUserContentManager* manager)
{
    // A new manager gets every list in force now; lists installed later reach it through
    // for_each_manager.
    m_managers.add(manager);
    for (const auto& [name, filter] : m_in_force)
        webkit_user_content_manager_add_filter(manager, filter);
}

void GtkContentFilters::apply(const std::string& name, const std::string& rules, std::function<void(Status)> done)
{
    auto request = std::make_unique<Request>();
    request->filters = m_self;
    request->name = name;
    // The digest names the rules, so an unchanged list is found again at the next start.
    request->identifier = name + "-" + sha256_hex(rules).substr(0, 32);
    request->number = m_next_request++;
    request->rules = g_bytes_new(rules.data(), rules.size());
    request->done = std::move(done);
    // The number is recorded before compiling, so a newer apply or remove of this name supersedes
    // this one even while it is pending.
    m_latest[name] = request->number;
    auto* held = request.release();
    webkit_user_content_filter_store_load(store(), held->identifier.c_str(), nullptr, on_loaded, held);
}

void GtkContentFilters::compiled(Request& request, WebKitUserContentFilter* filter, const char* error)
{
    // A failed compile is reported and changes nothing in force.
    if (!filter) {
        if (request.done)
            request.done(make_error(error ? error : "the engine refused the rules"));
        return;
    }
    // A later list under the same name is on its way and takes this one's place.
    if (m_latest[request.name] == request.number) {
        auto old = m_in_force.find(request.name);
        // On each manager the old list is removed by its identifier before the new one is added.
        for_each_manager([&](WebKitUserContentManager* manager) {
            if (old != m_in_force.end())
                webkit_user_content_manager_remove_filter_by_id(manager, webkit_user_content_filter_get_identifier(old->second));
            webkit_user_content_manager_add_filter(manager, filter);
        });
        if (old != m_in_force.end())
            webkit_user_content_filter_unref(old->second);
        // m_in_force holds its own reference, released on replacement, on remove or in the
        // destructor.
        m_in_force[request.name] = webkit_user_content_filter_ref(filter);
        // Pruning runs only after installing, keeping the identifier just put in force.
        remove_stale(request.name, request.identifier);
    }
    if (request.done)
        request.done({});
}

void GtkContentFilters::remove(const std::string& name)
{
    // Taking a fresh number makes any pending apply of this name complete without being installed.
    m_latest[name] = m_next_request++;
    auto old = m_in_force.find(name);
    if (old == m_in_force.end())
        return;
    for_each_manager([&](WebKitUserContentManager* manager) {
        webkit_user_content_manager_remove_filter_by_id(manager, webkit_user_content_filter_get_identifier(old->second));
    });
    webkit_user_content_filter_unref(old->second);
    m_in_force.erase(old);
    // An empty kept identifier means every stored list with the name's prefix is removed.
    remove_stale(name, "");
}

// Compiled lists of the name other than the one in force leave the store.
void GtkContentFilters::remove_stale(const std::string& name, const std::string& kept)
{
    // Stale carries the prefix and the kept identifier into the callback, which frees it.
    struct Stale {
        std::string prefix;
        std::string kept;
    };
    webkit_user_content_filter_store_fetch_identifiers(
        store(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Stale> stale(static_cast<Stale*>(data));
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
            gchar** identifiers = webkit_user_content_filter_store_fetch_identifiers_finish(store, result);
            for (gchar** id = identifiers; id && *id; ++id) {
                std::string identifier = *id;
                if (identifier.starts_with(stale->prefix) && identifier != stale->kept)
                    webkit_user_content_filter_store_remove(store, *id, nullptr,
                        [](GObject* source, GAsyncResult* removed, gpointer) {
                            // The outcome of each removal is not checked.
                            webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), removed, nullptr);
                        },
                        nullptr);
            }
            g_strfreev(identifiers);
        },
        new Stale{name + "-", kept});
}

} // namespace trov::shell::gtk
