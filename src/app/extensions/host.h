#pragma once

// The extension host: the one owner of the platform's extension controller, the extensions
// loaded into it, the shell's web views as their tabs, their pages and their messages. It is
// created by the first window that asks for an extension configuration and lives until the
// process ends. Everything here runs on the main thread.

#include "app/extensions/discovery.h"
#include "app/extensions/manifest.h"
#include "app/extensions/messaging.h"
#include "app/extensions/settings_notes.h"
#include "app/extensions/settings_pages.h"
#include "app/extensions/settings_poll.h"
#include "app/extensions/storage.h"
#include "app/extensions/tabs.h"
#include "app/extensions/worker_lifetime.h"
#include "shell/app.h"
#include "shell/extensions.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace trov::extensions {

class Host;

// How long pages wait for the extensions before they open without them.
inline constexpr shell::Duration ready_fallback = std::chrono::seconds(3);

// How long work for a background page that has loaded waits for its scripts to listen.
inline constexpr shell::Duration background_listen_wait = std::chrono::seconds(1);

// Page windows of extensions: popup and options pages.
inline constexpr shell::Size page_window_size{420, 620};

// The extension state of the application, present only while an extensions folder is set.
struct ExtensionSystem {
    // The user's language for message catalogues, as "en-US".
    std::string ui_language = "en";
    // How long a service worker may stay idle before it is suspended.
    shell::Duration worker_idle_limit = extensions::worker_idle_limit;
    std::unique_ptr<Host> host;
};

// A loaded extension.
struct LoadedExtension {
    Extension extension;
    std::string page_host;
    std::string base_url;
    // "webkit-extension://<page host>"
    std::string origin;
    std::set<std::string> granted_permissions;
    std::vector<MatchPattern> granted_patterns;
    std::unique_ptr<StorageArea> storage;
    // The page that runs the background; none while a service worker is suspended.
    std::shared_ptr<shell::ExtensionPage> background;
    // A service worker's course: running, being suspended or suspended.
    std::optional<WorkerLifetime> worker;
    // A look at whether the worker is idle is due on the clock.
    bool worker_check_armed = false;
    // The tab that the user invoked the extension on, while it shows that document: with the
    // "activeTab" permission the extension may read and script it.
    std::optional<int> active_tab;
};

enum class PageRole { Background, Window, Settings };

// An extension page the host opened, by the id its messages carry.
struct PageRecord {
    std::string extension;
    std::shared_ptr<shell::ExtensionPage> page;
    PageRole role = PageRole::Window;
};

// The state of one settings page.
struct SettingsPage {
    // The extension's id, and the base name of its notes.
    std::string name;
    // The id of the last snapshot kept in this run.
    std::string kept_id;
    bool incognito = false;
    SettingsMode mode = SettingsMode::watch;
    // The id of the folder's settings, when it has one.
    std::optional<std::string> settings_id;
    std::shared_ptr<shell::ExtensionPage> view;
    SettingsPollPace pace{shell::TimePoint()};
    // The id the page reported for the last snapshot refused as too large.
    std::string refused_id;
    // The last answer was refused, and said so: the same refusal is not said at every answer.
    bool answer_refused = false;
    // The reported id and the error of the last snapshot that could not be read, said once; the
    // snapshot is fetched again at the next answer, as the page may mend it.
    std::string snapshot_error_said;
};

// Who calls the extension API: the extension, its context and the sender object that messages
// from it carry.
struct Caller {
    LoadedExtension& extension;
    ContextKey key;
    nlohmann::json sender;
    bool content = false;
};

class Host final : public shell::ExtensionEvents {
public:
    // `pending` counts the extension folders that are to load.
    Host(shell::App&, std::shared_ptr<ExtensionSystem>, std::filesystem::path folder, bool incognito, std::vector<Installed>,
        size_t pending);
    ~Host() override;
    void set_controller(std::shared_ptr<shell::ExtensionController> controller) { m_controller = std::move(controller); }

    // Begins loading one extension folder; it completes on a later turn of the main loop.
    void start(const std::filesystem::path& extension_folder);
    // The completion of one load: answers the ready queue when it was the last load.
    std::optional<std::vector<shell::Task>> loaded(const std::string& id, Result<Extension>);

    void register_webview(shell::Window&);
    void when_ready(shell::Task);
    bool is_ready() const { return m_pending == 0; }
    // Keeps the host from being ready until the matching release: for what an extension
    // declares that must be in force before pages open (its network rules), which the platform
    // completes later.
    void hold_ready() { ++m_pending; }
    void release_ready();

    std::optional<std::string> open_page(const std::string& id) const;
    void show_page(const std::string& id, const std::optional<std::string>& page);
    // The extension's options page, on a later turn of the main loop.
    void show_page_later(const std::string& id);
    // Starts the extension's pages again: its background page and its page windows.
    void reload_extension(const std::string& id);

    const std::shared_ptr<shell::ExtensionController>& controller() const { return m_controller; }
    bool incognito() const { return m_incognito; }
    const std::vector<Installed>& installed_list() const { return m_installed; }
    const std::filesystem::path& folder() const { return m_folder; }
    LoadedExtension* extension(const std::string& id);
    const std::map<std::string, LoadedExtension>& extensions() const { return m_contexts; }
    const TabList& tabs() const { return m_tabs; }
    Router& router() { return m_router; }
    std::shared_ptr<shell::ExtensionPage> page_window(const std::string& key) const;

    // Opens a page of an extension; its messages are the extension's.
    Result<std::shared_ptr<shell::ExtensionPage>> open_extension_page(LoadedExtension&, const std::string& url,
        std::optional<shell::ExtensionWindowSpec>, PageRole = PageRole::Window);

    // The settings pages (settings_host.cpp). They start once, when the last extension has
    // loaded; answers whether any page exists, and then the host polls them every 2 seconds.
    bool start_settings();
    void poll_settings();
    void settings_answered(const std::string& id, const std::string& answer);
    // None: the page's snapshot was too long to be read.
    void keep_snapshot(const std::string& id, const std::optional<std::string>& snapshot, const std::string& reported);
    // 2 seconds after a restart.
    void settings_restarted(const std::string& id);
    std::shared_ptr<shell::ExtensionPage> settings_webview_of(const std::string& id) const;
    const SettingsPage* settings_page(const std::string& id) const;
    bool settings_polling() const { return m_settings_polling; }
    // An event for every context of the extension that listens; `pages_only` leaves content
    // scripts out. A suspended service worker is started for it and hears it once it listens.
    void broadcast(const std::string& extension, const std::string& name, const nlohmann::json& args, bool pages_only);

    // The platform's calls.
    shell::ExtensionResponse resource(const std::string& url, const std::string& requester) override;
    void message(const shell::ExtensionSender&, const std::string& text, shell::Responder) override;
    void tab_committed(const std::shared_ptr<shell::ExtensionTab>&) override;
    void tab_gone(const std::shared_ptr<shell::ExtensionTab>&) override;
    void tab_updated(const std::shared_ptr<shell::ExtensionTab>&, shell::TabChange) override;
    void tab_focus_changed(const std::shared_ptr<shell::ExtensionTab>&) override;
    void tab_navigated(const std::shared_ptr<shell::ExtensionTab>&, const shell::TabNavigation&) override;
    void page_committed(uint64_t page) override;
    void page_loaded(uint64_t page) override;
    void page_gone(uint64_t page) override;

    // The extension was granted more hosts: its pages may read them now.
    void grants_changed(const std::string& extension);
    // A tab event for every extension, as each may see it (tabs_api.h).
    void tab_event(const std::string& name, const nlohmann::json& args);
    // The user invoked the extension: it gets the active tab (the "activeTab" permission).
    void grant_active_tab(const std::string& extension);

    // Holds work that needs the extension's background page until that page has loaded; answers
    // whether it was held.
    bool wait_for_background(const std::string& extension, shell::Task);

    // Starts the extension's suspended service worker again (worker_host.cpp); answers whether
    // it was suspended. Work for it then waits for its page to load (wait_for_background), and
    // events for it are queued with Router::post_when_listening under `background_key`.
    bool wake_worker(const std::string& extension);
    // Where the extension's background page hears its events; none without a running page.
    std::optional<ContextKey> background_key(const std::string& extension) const;

    // The extension API: `name` is "namespace.method" (api.cpp).
    void call(Caller&, const std::string& name, const nlohmann::json& args, shell::Responder);

    shell::App& app() const { return m_app; }
    // Where extensions keep what they store; none for an incognito host.
    std::optional<std::filesystem::path> storage_folder() const;
    // The one writer of every storage file, made on first use.
    std::shared_ptr<StorageWriter> storage_writer();
    // What an API namespace keeps for the life of the host: one object of each type, made on
    // first use.
    template<typename T>
    T& namespace_state()
    {
        auto& slot = m_namespace_state[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *std::static_pointer_cast<T>(slot);
    }

private:
    void run_fallback();
    Status load_into_controller(LoadedExtension&);
    void start_background(LoadedExtension&);
    void note_installation(LoadedExtension&);
    void schedule_settings_poll();
    void settings_stirred(uint64_t page);
    SettingsNotes settings_notes() const;
    void load_settings_page(SettingsPage&, SettingsMode);
    void remove_settings_page(const std::string& id);

    // Runs the work that waited for the extension's background page, if `page` is still it.
    void release_background_waits(const std::string& extension, uint64_t page);

    // Service workers (worker_host.cpp).
    LoadedExtension* worker_of_page(uint64_t page);
    void watch_worker(LoadedExtension&);
    void check_worker(const std::string& id);
    void suspend_worker(LoadedExtension&);
    void close_worker(LoadedExtension&);
    // Something reached a context, or a page sent a message: it counts as activity.
    void context_reached(const ContextKey&);
    void page_spoke(uint64_t page, const std::string& type, bool delivers);

    shell::App& m_app;
    std::weak_ptr<ExtensionSystem> m_system;
    std::vector<shell::Task> m_ready_queue;
    std::vector<Installed> m_installed;
    std::filesystem::path m_folder;
    // The ids of every extension folder, loaded or not.
    std::vector<std::string> m_folder_ids;
    std::shared_ptr<shell::ExtensionController> m_controller;
    TabList m_tabs;
    std::map<std::string, LoadedExtension> m_contexts;
    std::map<std::string, std::shared_ptr<shell::ExtensionPage>> m_page_windows;
    std::map<uint64_t, PageRecord> m_pages;
    Router m_router;
    // Work waiting for a background page that is still loading, by extension.
    std::map<std::string, std::vector<shell::Task>> m_background_waits;
    // Background pages that have loaded but not yet asked for their events, by extension.
    std::map<std::string, uint64_t> m_loaded_unheard;
    std::map<std::string, SettingsPage> m_settings_pages;
    bool m_settings_started = false;
    // Cleared when the last settings page goes; never set again.
    bool m_settings_polling = true;
    // The poll's timer: when it fires, and its number; an earlier one replaces it.
    std::optional<shell::TimePoint> m_settings_timer;
    uint64_t m_settings_timer_number = 0;
    // The page whose message is being handled, or 0.
    uint64_t m_speaking = 0;
    size_t m_pending = 0;
    uint64_t m_next_page = 1;
    bool m_window_opened = false;
    bool m_incognito = false;
    std::shared_ptr<StorageWriter> m_storage_writer;
    std::map<std::type_index, std::shared_ptr<void>> m_namespace_state;
};

// "en_US.UTF-8" as "en-US"; none, the C locale or unusable: "en".
std::string ui_language_tag(const std::optional<std::string>& locale);

// Whether the platform has an extension layer at all.
bool extensions_supported(shell::App&);

// The controller that a window's web view is built with: made, with the host, by the first call
// that finds extension folders; none without extensions. Later calls answer the same controller
// whatever `incognito` they pass.
std::shared_ptr<shell::ExtensionController> configuration(shell::App&, const std::filesystem::path& folder, bool incognito);

// Attaches a built web view to the host as a tab; web views built without the host's controller
// are left alone.
void register_webview(shell::App&, shell::Window&);

// Runs the action now when there is no host or it is ready, else once it is (at most 3 s later).
void when_ready(shell::App&, shell::Task);

// The page that the Extensions menu opens for an extension, or none.
std::optional<std::string> open_page(shell::App&, const std::string& id);
// Shows an extension page in its own window; without a page, the extension's options page.
void show_page(shell::App&, const std::string& id, const std::optional<std::string>& page);

} // namespace trov::extensions
