/*
 * Runs the extension host. It loads each unpacked extension folder on a later main-loop turn,
 * registers it with the platform controller, starts its background page or service worker, and
 * tells it about installs, program starts and browser tabs. Host keeps the loaded extensions by
 * id, its open pages by page id, a count of loads still pending with the actions waiting on them,
 * and per-extension lists of work held until a background page listens. Messages from extension
 * pages and content scripts arrive in message, which checks the sender and hands listen, respond
 * and call requests to the router or to call. The free functions at the end are the application's
 * entry points: configuration creates the host, and before that the others do nothing or run their
 * action directly.
 */
#include "app/extensions/host.h"

#include "app/extensions/api_table.h"
#include "app/extensions/content.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/names.h"
#include "app/extensions/action_api.h"
#include "app/extensions/resources.h"
#include "app/extensions/storage_files.h"
#include "app/extensions/storage_writer.h"
#include "app/extensions/scripting_api.h"
#include "app/extensions/tabs_api.h"
#include "app/extensions/web_navigation_api.h"
#include "app/extensions/windows_api.h"
#include "app/main_thread.h"
#include "base/files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace trov::extensions {

namespace fs = std::filesystem;

namespace {

// The version an extension was last installed with: a short text.
constexpr size_t max_version_note_size = 4096;

// The result may be null, so every caller checks it.
std::shared_ptr<ExtensionSystem> system_of(shell::App& app)
{
    return app.state<ExtensionSystem>();
}

// Null when there is no extension system, or before configuration has stored a host.
Host* host_of(shell::App& app)
{
    auto system = system_of(app);
    return system ? system->host.get() : nullptr;
}

// A linear search by id; the first match wins when ids repeat.
template<typename Container, typename Key>
auto find_installed(const Container& installed, const Key& id)
{
    return std::find_if(installed.begin(), installed.end(), [&](const Installed& entry) { return entry.id == id; });
}

} // namespace

// pending is the number of folders whose load has yet to report; when_ready holds actions until it
// reaches zero.
Host::Host(shell::App& app, std::shared_ptr<ExtensionSystem> system, fs::path folder, bool incognito, std::vector<Installed> installed,
    size_t pending)
    : m_app(app)
    , m_system(system)
    , m_installed(std::move(installed))
    , m_folder(std::move(folder))
    , m_pending(pending)
    , m_incognito(incognito)
{
    // The callback holds this; m_router is a member, so it goes away with the host.
    m_router.on_event([this](const ContextKey& key) { context_reached(key); });
}

Host::~Host() = default;

// Null for an id that is not loaded; a failed or refused load leaves no entry.
LoadedExtension* Host::extension(const std::string& id)
{
    auto it = m_contexts.find(id);
    return it == m_contexts.end() ? nullptr : &it->second;
}

// Created on first use and then returned to every caller, so all storage areas share one writer.
// The writer posts its completions to the main thread, and a failed write is only printed to
// stderr.
std::shared_ptr<StorageWriter> Host::storage_writer()
{
    if (!m_storage_writer) {
        // The writer may outlive the application by a moment; its outcomes then go unrun.
        auto main = m_app.main_thread().shared_from_this();
        m_storage_writer = std::make_shared<StorageWriter>([main](std::function<void()> task) { main->post(std::move(task)); },
            [](const fs::path& file, const Status& status) {
                if (!status.ok())
                    std::fprintf(stderr, "[Trov] Could not keep the extension storage %s: %s\n", file.c_str(), status.error().message.c_str());
            });
    }
    return m_storage_writer;
}

// None in incognito, so nothing from that session reaches disk. Also none when the app data folder
// is unavailable. Callers then start storage from a default area and skip version notes.
std::optional<fs::path> Host::storage_folder() const
{
    if (m_incognito)
        return std::nullopt;
    auto folder = m_app.app_data_dir();
    if (!folder.ok())
        return std::nullopt;
    return *folder / "extension-storage";
}

// The folder's id is recorded at once, empty when it has none. Because configuration calls start
// for every folder before any posted load runs, take_over_page_host_files later sees all the ids.
// The posted task holds only a weak pointer and stops if the system or its host is gone by then.
void Host::start(const fs::path& extension_folder)
{
    std::string id = extension_id_of(extension_folder).value_or("");
    m_folder_ids.push_back(id);
    std::weak_ptr<ExtensionSystem> weak = m_system;
    // The load completes on a later turn of the main loop, never inside the caller.
    dispatch_main_async(m_app, [weak, extension_folder, id] {
        auto system = weak.lock();
        if (!system || !system->host)
            return;
        auto extension = load_extension(extension_folder, id, system->ui_language);
        // Only the load that brings pending to zero gets the ready actions; earlier loads stop
        // here.
        auto ready = system->host->loaded(id, std::move(extension));
        if (!ready)
            return;
        // The host is no longer in use here, so the actions may call it themselves.
        for (auto& action : *ready)
            action();
        if (system->host->start_settings())
            system->host->schedule_settings_poll();
    });
}

// Refuses a second extension with the same page host. Otherwise it passes the extension's content
// to the controller, but only when it has items, using "en" when there is no system.
Status Host::load_into_controller(LoadedExtension& loaded)
{
    for (const auto& [id, other] : m_contexts) {
        if (other.page_host == loaded.page_host)
            return make_error("the extension " + id + " already has the address " + loaded.base_url, ErrorKind::AlreadyExists);
    }
    auto content = extension_content(loaded, system_of(m_app) ? system_of(m_app)->ui_language : "en");
    if (!content.items.empty())
        m_controller->add_content(content);
    return {};
}

// Handles one finished load. A read error or a duplicate id is printed and skipped, but the
// pending count drops in every case, so a broken extension cannot hold when_ready actions until
// the fallback. The ready queue is returned only when before was 0 or 1. With three folders, the
// first two calls return none and the third returns the queue.
std::optional<std::vector<shell::Task>> Host::loaded(const std::string& id, Result<Extension> extension)
{
    if (!extension.ok()) {
        std::fprintf(stderr, "[Trov] Could not read the extension %s: %s\n", id.c_str(), extension.error().message.c_str());
    } else if (m_contexts.contains(id)) {
        std::fprintf(stderr, "[Trov] Could not load the extension %s: another extension has the same identifier\n", id.c_str());
    } else {
        LoadedExtension loaded;
        loaded.extension = std::move(extension).value();
        loaded.page_host = page_host(id);
        loaded.base_url = base_url(id);
        // The origin is the base URL without its last character.
        loaded.origin = loaded.base_url.substr(0, loaded.base_url.size() - 1);
        // Everything the extension asks for is granted, requested and optional alike.
        for (const auto& list : {loaded.extension.permissions, loaded.extension.optional_permissions})
            loaded.granted_permissions.insert(list.begin(), list.end());
        loaded.granted_patterns = loaded.extension.requested_patterns();
        loaded.granted_patterns.insert(loaded.granted_patterns.end(), loaded.extension.optional_host_permissions.begin(),
            loaded.extension.optional_host_permissions.end());
        auto folder = storage_folder();
        // With a storage folder, the area starts from the items stored for the id and writes
        // through the shared writer; otherwise it is a default-constructed area.
        loaded.storage = folder ? std::make_unique<StorageArea>(storage_files(*folder, id).items, storage_writer()) : std::make_unique<StorageArea>();
        if (Status status = load_into_controller(loaded); !status.ok()) {
            std::fprintf(stderr, "[Trov] Could not load the extension %s: %s\n", id.c_str(), status.error().message.c_str());
        } else {
            // Only the extension that has the address takes over what was stored under it.
            if (folder)
                take_over_page_host_files(*folder, id, m_folder_ids);
            // Stored before the background starts, because start_background and namespaces_loaded
            // work on the entry in m_contexts, and extension(id) finds it from here on.
            auto& stored = m_contexts[id] = std::move(loaded);
            start_background(stored);
            namespaces_loaded(*this, stored);
        }
    }

    // The count stops at zero instead of wrapping, so a late call with before == 0 also gets the
    // queue.
    size_t before = m_pending;
    if (m_pending > 0)
        --m_pending;
    if (before > 1)
        return std::nullopt;
    return std::exchange(m_ready_queue, {});
}

// Counts one load as done the way loaded does. When this brings pending to zero, it runs the
// waiting actions and starts settings itself. When pending is already zero it does nothing.
void Host::release_ready()
{
    if (m_pending == 0 || --m_pending > 0)
        return;
    for (auto& action : std::exchange(m_ready_queue, {}))
        action();
    if (start_settings())
        schedule_settings_poll();
}

// Without a background page, only the installation note runs. If the page fails to open, the
// failure is printed and the note is skipped as well.
void Host::start_background(LoadedExtension& loaded)
{
    auto path = background_page_path(loaded.extension.background);
    if (!path)
        return note_installation(loaded);
    auto page = open_extension_page(loaded, loaded.base_url + *path, std::nullopt, PageRole::Background);
    if (!page.ok()) {
        std::fprintf(stderr, "[Trov] Could not start the background of the extension %s: %s\n", loaded.extension.id.c_str(),
            page.error().message.c_str());
        return;
    }
    loaded.background = *page;
    // Messages for the extension's pages wait until the background has run its scripts.
    m_background_waits.try_emplace(loaded.extension.id);
    if (loaded.extension.background.kind == Background::Kind::ServiceWorker) {
        auto system = system_of(m_app);
        // The idle tracking starts now, with the system's limit, or with worker_idle_limit when
        // the system is gone.
        loaded.worker.emplace(m_app.clock().now(), system ? system->worker_idle_limit : worker_idle_limit);
        watch_worker(loaded);
    }
    note_installation(loaded);
}

// Tells the extension's pages that it was installed or updated, remembering the version it
// was seen with; a persistent host tells it once per version.
void Host::note_installation(LoadedExtension& loaded)
{
    const std::string& version = loaded.extension.version;
    std::optional<std::string> previous;
    // With no storage folder (incognito, or no app data), nothing is read or written, previous
    // stays empty, and every start reports an install.
    if (auto folder = storage_folder()) {
        fs::path file = storage_files(*folder, loaded.extension.id).version;
        auto seen = read_state_file(file, max_version_note_size);
        // A failed read leaves previous empty, which reads as a first install.
        if (seen.ok())
            previous = *seen;
        // The extension was here at an earlier start: this is a start of the program for it.
        if (previous && loaded.background)
            m_router.post_when_listening({loaded.extension.id, loaded.background->id(), 0, 0},
                {{"type", "event"}, {"name", "runtime.onStartup"}, {"args", nlohmann::json::array()}});
        // With the same version as noted, onStartup is the only event and nothing is written. A
        // new version is written before onInstalled goes out; if the write fails it is only
        // printed, so the same update is reported again at the next start.
        if (previous == version)
            return;
        if (Status written = write_file_atomic(file, version, 0600); !written.ok())
            std::fprintf(stderr, "[Trov] Could not note the version of the extension %s: %s\n", loaded.extension.id.c_str(),
                written.error().message.c_str());
    }
    // For example, noted "1.0" and now "1.1" gives reason "update" with previousVersion "1.0"; no
    // note gives reason "install". Without a background page the version is still noted, but no
    // event is sent.
    nlohmann::json details{{"reason", previous ? "update" : "install"}};
    if (previous)
        details["previousVersion"] = *previous;
    if (loaded.background)
        m_router.post_when_listening({loaded.extension.id, loaded.background->id(), 0, 0},
            {{"type", "event"}, {"name", "runtime.onInstalled"}, {"args", nlohmann::json::array({details})}});
}

// Each page gets the next page id, the extension's origin, the API script in the UI language and
// the extension's cross-origin grants. m_pages records the page with its role only after the
// controller opens it; an error returns first, with the id already used up.
Result<std::shared_ptr<shell::ExtensionPage>> Host::open_extension_page(LoadedExtension& loaded, const std::string& url,
    std::optional<shell::ExtensionWindowSpec> window, PageRole role)
{
    shell::ExtensionPageSpec spec;
    spec.extension = loaded.extension.id;
    spec.id = m_next_page++;
    spec.url = url;
    spec.origin = loaded.origin;
    spec.window = std::move(window);
    auto system = system_of(m_app);
    spec.scripts.push_back(extension_api_script(loaded, false, system ? system->ui_language : "en"));
    spec.cross_origin = cross_origin_patterns(loaded);
    auto page = TROV_TRY(m_controller->open_page(spec));
    m_pages[spec.id] = PageRecord{loaded.extension.id, page, role};
    return page;
}

// Recomputes the patterns once and pushes them to each live page of the extension; closed pages
// are skipped.
void Host::grants_changed(const std::string& extension)
{
    LoadedExtension* loaded = this->extension(extension);
    if (!loaded)
        return;
    auto patterns = cross_origin_patterns(*loaded);
    for (const auto& [id, record] : m_pages) {
        if (record.extension == extension && record.page->is_alive())
            record.page->set_cross_origin(patterns);
    }
}

// One event goes to the listeners the filter keeps, which is pages only when pages_only is set.
// When the background is held, because a sleeping worker was just woken or its scripts have not
// yet run, the event is queued for it with post_when_listening. The direct loop then skips the
// background so it does not get the event twice.
void Host::broadcast(const std::string& extension, const std::string& name, const nlohmann::json& args, bool pages_only)
{
    nlohmann::json event{{"type", "event"}, {"name", name}, {"args", args}};
    // A suspended service worker starts again for the event. It, and a background that has not
    // yet run its scripts (as at the program's start), hears the event once it listens, as it
    // would hear a message: the listeners its scripts add as they start are not passed over.
    const bool woken = wake_worker(extension);
    const auto background = background_key(extension);
    const bool held = background && (woken || m_background_waits.contains(extension));
    if (held)
        m_router.post_when_listening(*background, event);
    for (const auto& key : m_router.listeners(extension, [&](const ContextKey& key) { return !pages_only || key.is_page(); })) {
        if (!held || key != *background)
            m_router.post(key, event);
    }
}

// Each loaded extension gets the event in the form tab_event_for shapes for it, or not at all when
// that returns none; only pages receive it.
void Host::tab_event(const std::string& name, const nlohmann::json& args)
{
    for (const auto& [id, loaded] : m_contexts) {
        if (auto seen = tab_event_for(loaded, name, args))
            broadcast(id, name, *seen, true);
    }
}

// Nothing changes unless the extension is loaded and a tab is active, so an earlier grant may
// stay.
void Host::grant_active_tab(const std::string& extension)
{
    LoadedExtension* loaded = this->extension(extension);
    auto active = m_tabs.active();
    if (loaded && active)
        loaded->active_tab = active->id;
}

// A window without an extension tab is ignored. Tabs that m_tabs.add reports as replaced first
// lose their contexts and get onRemoved, with isWindowClosing false. The first registration also
// announces the window. The new tab then gets onCreated, onActivated and a focus change, in that
// order.
void Host::register_webview(shell::Window& window)
{
    auto view = m_controller->tab_for(window);
    if (!view)
        return;
    for (const auto& gone : m_tabs.add(view, m_app.get_window(window.label()))) {
        m_router.drop([&](const ContextKey& key) { return key.tab == gone.id; });
        tab_event("tabs.onRemoved", nlohmann::json::array({gone.id, {{"windowId", window_id}, {"isWindowClosing", false}}}));
    }
    if (!m_window_opened) {
        m_window_opened = true;
        tab_event("windows.onCreated", nlohmann::json::array({m_tabs.describe_window(m_incognito, false)}));
    }
    auto tab = m_tabs.find(*view);
    tab_event("tabs.onCreated", nlohmann::json::array({m_tabs.describe(*tab)}));
    tab_event("tabs.onActivated", nlohmann::json::array({{{"tabId", tab->id}, {"windowId", window_id}}}));
    tab_event("windows.onFocusChanged", nlohmann::json::array({window_id}));
    focus_told(*this, tab->id);
}

// A new document in the tab ends the router contexts keyed to that tab, along with any active-tab
// grant on it.
void Host::tab_committed(const std::shared_ptr<shell::ExtensionTab>& view)
{
    auto tab = m_tabs.find(*view);
    if (!tab)
        return;
    m_router.drop([&](const ContextKey& key) { return key.tab == tab->id; });
    // The active tab is granted for the document the user invoked the extension on.
    for (auto& [id, loaded] : m_contexts) {
        if (loaded.active_tab == tab->id)
            loaded.active_tab.reset();
    }
}

void Host::tab_focus_changed(const std::shared_ptr<shell::ExtensionTab>& view)
{
    if (m_tabs.find(*view))
        focus_moved(*this);
}

// Unknown views are ignored; every navigation of a known tab goes to top_frame_navigated.
void Host::tab_navigated(const std::shared_ptr<shell::ExtensionTab>& view, const shell::TabNavigation& navigation)
{
    auto tab = m_tabs.find(*view);
    if (!tab)
        return;
    top_frame_navigated(*this, tab->id, navigation);
    // A new address without a new document is an update of the tab too.
    if (navigation.step == shell::TabNavigation::Step::SameDocument)
        tab_event("tabs.onUpdated", nlohmann::json::array({tab->id, {{"url", navigation.url}}, m_tabs.describe(*tab)}));
}

// The tab leaves m_tabs first. Its contexts and its navigation, scripting and action state are
// then cleared before onRemoved goes out, with isWindowClosing true.
void Host::tab_gone(const std::shared_ptr<shell::ExtensionTab>& view)
{
    auto tab = m_tabs.remove(*view);
    if (!tab)
        return;
    m_router.drop([&](const ContextKey& key) { return key.tab == tab->id; });
    navigation_tab_gone(*this, tab->id);
    scripting_tab_gone(*this, tab->id);
    action_tab_gone(*this, tab->id);
    tab_event("tabs.onRemoved", nlohmann::json::array({tab->id, {{"windowId", window_id}, {"isWindowClosing", true}}}));
    // Another window takes the focus a moment later, or none does.
    focus_moved(*this);
}

// Dead or unknown views are ignored. Loading reports its status, plus the url when known; Complete
// reports only its status. A title change with no title, or an empty one, sends nothing.
void Host::tab_updated(const std::shared_ptr<shell::ExtensionTab>& view, shell::TabChange change)
{
    auto tab = m_tabs.find(*view);
    if (!tab || !view->is_alive())
        return;
    nlohmann::json info = nlohmann::json::object();
    switch (change) {
    case shell::TabChange::Loading:
        info["status"] = "loading";
        if (auto url = view->url())
            info["url"] = *url;
        break;
    case shell::TabChange::Complete:
        info["status"] = "complete";
        break;
    case shell::TabChange::Title: {
        auto title = view->title();
        if (!title || title->empty())
            return;
        info["title"] = *title;
        break;
    }
    }
    tab_event("tabs.onUpdated", nlohmann::json::array({tab->id, info, m_tabs.describe(*tab)}));
}

// A new document in an extension page ends the router contexts of the old one.
void Host::page_committed(uint64_t page)
{
    m_router.drop([&](const ContextKey& key) { return key.page == page; });
    settings_stirred(page);
}

// Settings are stirred for any known page. For an extension's background page, held work is
// released now if the page already listens, or otherwise after background_listen_wait at the
// latest. A listen request arriving earlier in message can release it sooner through
// m_loaded_unheard.
void Host::page_loaded(uint64_t page)
{
    auto record = m_pages.find(page);
    if (record == m_pages.end())
        return;
    settings_stirred(page);
    LoadedExtension* loaded = extension(record->second.extension);
    if (!loaded || !loaded->background || loaded->background->id() != page)
        return;
    const std::string id = record->second.extension;
    // Without a wait list, for example after an earlier release, there is nothing to hand over.
    if (!m_background_waits.contains(id))
        return;
    // The page's scripts ask for their events through the channel once their document holds its
    // token, which may come after the load: work for the page waits for that first request too,
    // a moment at most, so that a message that started a suspended worker finds it listening.
    if (!m_router.is_listening(*background_key(id))) {
        m_loaded_unheard[id] = page;
        std::weak_ptr<ExtensionSystem> weak = m_system;
        m_app.clock().run_after(background_listen_wait, [weak, id, page] {
            if (auto system = weak.lock(); system && system->host)
                system->host->release_background_waits(id, page);
        });
        return;
    }
    release_background_waits(id, page);
}

// Called from the timer, from a listen request and from page_gone. The page check makes a late
// call for a page that is no longer the background do nothing, and extract makes a second call
// find no list. Work that asks to wait while this list runs is not held, because the list is
// already gone.
void Host::release_background_waits(const std::string& extension, uint64_t page)
{
    LoadedExtension* loaded = this->extension(extension);
    if (!loaded || !loaded->background || loaded->background->id() != page)
        return;
    m_loaded_unheard.erase(extension);
    auto waits = m_background_waits.extract(extension);
    // An empty node handle means the extension had no wait list.
    if (waits.empty())
        return;
    for (auto& work : waits.mapped())
        work();
}

// False when no wait is open, so the caller does the work at once; true when the work is held
// until release.
bool Host::wait_for_background(const std::string& extension, shell::Task work)
{
    auto it = m_background_waits.find(extension);
    if (it == m_background_waits.end())
        return false;
    it->second.push_back(std::move(work));
    return true;
}

// A background page that goes releases its waiters, so they run instead of waiting on a page that
// will never listen. Its router contexts, any messages posted early for it, and its record are
// then removed.
void Host::page_gone(uint64_t page)
{
    if (auto record = m_pages.find(page); record != m_pages.end()) {
        // Nothing waits for a background page that is gone.
        LoadedExtension* loaded = extension(record->second.extension);
        if (loaded && loaded->background && loaded->background->id() == page)
            release_background_waits(record->second.extension, page);
    }
    auto of_page = [&](const ContextKey& key) { return key.page == page; };
    m_router.drop(of_page);
    m_router.discard_early(of_page);
    m_pages.erase(page);
}

// Runs the action at once when no load is pending. Otherwise it queues the action and starts a
// ready_fallback timer for it. Whichever comes first, the last load or a timer, takes the whole
// queue, so each action runs once.
void Host::when_ready(shell::Task action)
{
    if (m_pending == 0) {
        action();
        return;
    }
    m_ready_queue.push_back(std::move(action));
    std::weak_ptr<ExtensionSystem> weak = m_system;
    m_app.clock().run_after(ready_fallback, [weak] {
        if (auto system = weak.lock(); system && system->host)
            system->host->run_fallback();
    });
}

// Timers that fire after the queue was taken find it empty and print nothing.
void Host::run_fallback()
{
    auto actions = std::exchange(m_ready_queue, {});
    if (actions.empty())
        return;
    std::fprintf(stderr, "[Trov] Extensions are still loading; opening the page without them\n");
    for (auto& action : actions)
        action();
}

// Looked up in the installed list, not among the loaded extensions.
std::optional<std::string> Host::open_page(const std::string& id) const
{
    auto it = find_installed(m_installed, id);
    if (it == m_installed.end())
        return std::nullopt;
    return it->page;
}

std::shared_ptr<shell::ExtensionPage> Host::page_window(const std::string& key) const
{
    auto it = m_page_windows.find(key);
    return it == m_page_windows.end() ? nullptr : it->second;
}

// Windows are keyed by id and page, with "id/" for the default page. A window that is alive and
// visible or minimized is brought to the front instead of opening another. Otherwise the given
// page, or the options page without one, becomes an address. An older window under the key is
// closed only after the new one has opened.
void Host::show_page(const std::string& id, const std::optional<std::string>& page)
{
    const std::string key = id + "/" + page.value_or("");
    if (auto existing = page_window(key); existing && existing->is_alive() && (existing->is_visible() || existing->is_minimized())) {
        (void)existing->bring_to_front();
        return;
    }
    LoadedExtension* loaded = extension(id);
    if (!loaded) {
        std::fprintf(stderr, "[Trov] The extension %s is not loaded\n", id.c_str());
        return;
    }
    auto entry = find_installed(m_installed, id);
    // The title is the installed name, or the id when the name is empty or the extension is not
    // installed.
    std::string title = entry != m_installed.end() ? entry->name : "";
    if (title.empty())
        title = id;
    std::optional<std::string> written = page ? page : loaded->extension.options_page;
    std::optional<std::string> address = written ? page_address(loaded->base_url, *written) : std::nullopt;
    if (!address) {
        std::fprintf(stderr, "[Trov] The extension %s has no page to show\n", id.c_str());
        return;
    }
    auto window = open_extension_page(*loaded, *address, shell::ExtensionWindowSpec{title, page_window_size});
    if (!window.ok()) {
        std::fprintf(stderr, "[Trov] The extension %s has no page to show: %s\n", id.c_str(), window.error().message.c_str());
        return;
    }
    if (auto old = page_window(key))
        old->close();
    m_page_windows[key] = *window;
}

// Shows the default page on a later main-loop turn, and does nothing if the host is gone by then.
void Host::show_page_later(const std::string& id)
{
    std::weak_ptr<ExtensionSystem> weak = m_system;
    dispatch_main_async(m_app, [weak, id] {
        if (auto system = weak.lock(); system && system->host)
            system->host->show_page(id, std::nullopt);
    });
}

// Reloads every live page of the extension except settings pages. A worker woken here has just
// started, so its page is left out by id. Otherwise a live background gets a wait list again, so
// work waits until it listens after the reload, and a worker's start time is reset.
void Host::reload_extension(const std::string& id)
{
    LoadedExtension* loaded = extension(id);
    // A suspended service worker starts anew; a running background reloads with the other pages.
    bool woken = wake_worker(id);
    if (!woken && loaded && loaded->background && loaded->background->is_alive()) {
        m_background_waits.try_emplace(id);
        if (loaded->worker)
            loaded->worker->started(m_app.clock().now());
    }
    uint64_t started = woken ? loaded->background->id() : 0;
    // Settings pages follow their own course (settings_host.cpp).
    for (const auto& [page_id, record] : m_pages) {
        if (record.extension == id && record.role != PageRole::Settings && page_id != started && record.page->is_alive())
            (void)record.page->reload();
    }
}

// The request is matched to an extension by the host of its address. requester == id tells
// extension_resource that the extension itself is asking. An unreadable address or an unknown host
// gives 404.
shell::ExtensionResponse Host::resource(const std::string& url, const std::string& requester)
{
    auto address = resource_address(url);
    if (!address)
        return {404, "text/plain", "Not Found"};
    for (const auto& [id, loaded] : m_contexts) {
        if (loaded.page_host != address->host)
            continue;
        // A settings page that reads its files may change its answer.
        if (requester == id) {
            if (auto view = settings_webview_of(id))
                settings_stirred(view->id());
        }
        return extension_resource(loaded.extension, address->path, requester == id);
    }
    return {404, "text/plain", "Not Found"};
}

// The sender is checked first. An unknown extension, an unreadable body, or a page or tab that is
// not the sender's is rejected, with the refusal's own text only for the depth and count limits. A
// page sender is keyed by its page; a content script is keyed by tab and frame and gets tab and
// frame details in its sender info.
void Host::message(const shell::ExtensionSender& sender, const std::string& text, shell::Responder responder)
{
    LoadedExtension* loaded = extension(sender.extension);
    auto read = loaded ? read_message_body(text) : shell::Refusal::UnknownSender;
    if (auto* refusal = std::get_if<shell::Refusal>(&read)) {
        bool limit = *refusal == shell::Refusal::TooDeep || *refusal == shell::Refusal::TooMany;
        responder.reject(limit ? std::string(shell::describe(*refusal)) : "The message is not from a loaded extension");
        return;
    }
    nlohmann::json& body = std::get<nlohmann::json>(read);
    // Missing or mistyped fields read as 0 or an empty string, so a frame given as "1" counts as
    // frame 0.
    auto number = [&](const char* key) { return body.contains(key) && body[key].is_number_integer() ? body[key].get<int64_t>() : 0; };
    auto string = [&](const char* key) { return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string(); };

    Caller caller{*loaded, {sender.extension, 0, 0, 0}, nlohmann::json::object(), false};
    caller.sender["id"] = sender.extension;
    const std::string url = string("url");
    if (!url.empty()) {
        caller.sender["url"] = url;
        if (auto parsed = Url::parse(url); parsed.ok())
            caller.sender["origin"] = parsed->scheme() == extension_scheme ? loaded->origin : parsed->origin();
    }
    if (sender.page) {
        auto page = m_pages.find(*sender.page);
        if (page == m_pages.end() || page->second.extension != sender.extension) {
            responder.reject("The page is not one of the extension's");
            return;
        }
        caller.key.page = *sender.page;
    } else {
        auto tab = sender.tab ? m_tabs.find(*sender.tab) : std::nullopt;
        if (!tab) {
            responder.reject("The tab is not known");
            return;
        }
        caller.content = true;
        caller.key.tab = tab->id;
        caller.key.frame = number("frame");
        caller.sender["tab"] = tab_for_extension(*loaded, m_tabs.describe(*tab));
        caller.sender["frameId"] = caller.key.frame;
    }

    const std::string type = string("type");
    // Whether this request takes events that wait, or only asks for the next ones.
    const bool delivers = m_router.has_queued(caller.key);
    // What the message itself sets off for its own context (the change event of its own storage
    // write) is its doing, not something that reached it.
    const uint64_t speaking = std::exchange(m_speaking, caller.key.page);
    if (type == "listen") {
        m_router.listen(caller.key, std::move(responder));
        // A background page that loaded and now listens takes the work that waited for it.
        if (auto unheard = m_loaded_unheard.find(caller.key.extension); unheard != m_loaded_unheard.end() && unheard->second == caller.key.page)
            release_background_waits(caller.key.extension, caller.key.page);
    } else if (type == "respond") {
        if (body.contains("error") && body["error"].is_string()) {
            m_router.fail(caller.key, uint64_t(number("id")), body["error"].get<std::string>());
        } else {
            std::optional<nlohmann::json> value;
            // A declined response sends no value; otherwise a missing value is sent as JSON null.
            if (!body.value("declined", false))
                value = body.contains("value") ? std::move(body["value"]) : nlohmann::json(nullptr);
            m_router.respond(caller.key, uint64_t(number("id")), std::move(value));
        }
        responder.resolve();
    } else if (type == "call") {
        nlohmann::json args = body.contains("args") && body["args"].is_array() ? std::move(body["args"]) : nlohmann::json::array();
        call(caller, string("ns") + "." + string("method"), args, std::move(responder));
    } else {
        responder.reject("Unknown message");
    }
    // Restored before page_spoke, so a message handled inside this one does not leave its page
    // behind.
    m_speaking = speaking;
    if (sender.page)
        page_spoke(*sender.page, type, delivers);
}

// ---- the application's entry points ----

std::string ui_language_tag(const std::optional<std::string>& locale)
{
    // Turns a POSIX locale into a language tag: the encoding and modifier are dropped and '_'
    // becomes '-'. "pt_BR.UTF-8" gives "pt-BR" and "de_DE@euro" gives "de-DE". Other characters,
    // or a language part that is not two or three letters, give "en".
    if (!locale)
        return "en";
    std::string tag = locale->substr(0, locale->find_first_of(".@"));
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    bool plain = !tag.empty() && std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    // The language itself is two or three letters: the C locale ("C", "C.UTF-8", "POSIX") names
    // none, and the shell speaks English then.
    size_t language = tag.find('-');
    std::string_view first = std::string_view(tag).substr(0, language);
    bool named = first.size() >= 2 && first.size() <= 3
        && std::all_of(first.begin(), first.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    return plain && named ? tag : "en";
}

bool extensions_supported(shell::App& app)
{
    return app.platform().extensions() != nullptr;
}

// Creates the host once per system. It returns null when there is no system, no unpacked folder or
// no platform support, or when the controller fails; in each of these cases no host is kept, so a
// later call tries again. Once a host exists, the folder and incognito arguments are ignored.
std::shared_ptr<shell::ExtensionController> configuration(shell::App& app, const fs::path& folder, bool incognito)
{
    auto system = system_of(app);
    if (!system)
        return nullptr;
    if (!system->host) {
        auto folders = unpacked(folder);
        if (folders.empty())
            return nullptr;
        auto* platform = app.platform().extensions();
        if (!platform)
            return nullptr;
        // The host exists before the controller, which calls back into it.
        auto host = std::make_unique<Host>(app, system, folder, incognito, installed(folder), folders.size());
        auto controller = platform->create_controller(incognito, *host);
        if (!controller.ok()) {
            std::fprintf(stderr, "[Trov] Could not start the extension host: %s\n", controller.error().message.c_str());
            return nullptr;
        }
        host->set_controller(std::move(*controller));
        system->host = std::move(host);
        // Loads start only after the host is stored, since each posted load looks it up through
        // system->host.
        for (const auto& extension_folder : folders)
            system->host->start(extension_folder);
    }
    return system->host->controller();
}

void register_webview(shell::App& app, shell::Window& window)
{
    if (auto* host = host_of(app))
        host->register_webview(window);
}

void when_ready(shell::App& app, shell::Task action)
{
    if (auto* host = host_of(app))
        host->when_ready(std::move(action));
    else
        action();
}

std::optional<std::string> open_page(shell::App& app, const std::string& id)
{
    auto* host = host_of(app);
    return host ? host->open_page(id) : std::nullopt;
}

void show_page(shell::App& app, const std::string& id, const std::optional<std::string>& page)
{
    auto* host = host_of(app);
    if (!host)
        return;
    // The user chose the extension: it may act on the tab in front, as when its button is pressed.
    host->grant_active_tab(id);
    host->show_page(id, page);
}

} // namespace trov::extensions
