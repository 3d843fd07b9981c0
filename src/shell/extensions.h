#pragma once

// What the platform gives the extension host: one controller that every shell web view built with
// it shares, the extension scheme, the content scripts of every tab, extension pages (hidden or in
// a window of their own) and the message channel between extension scripts and the host. The
// host decides everything; the platform only carries it out.

#include "base/result.h"
#include "shell/content_filters.h"
#include "shell/cookie_jar.h"
#include "shell/page_menus.h"
#include "shell/invoke.h"
#include "shell/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov::shell {

// A file served under the extension scheme.
struct ExtensionResponse {
    int status = 404;
    std::string media_type = "text/plain";
    std::string body;
    // A web-accessible file served to another origin: every origin may read it, as it may load it.
    bool shared = false;
};

// One script or style sheet that an extension adds to the pages of every tab.
struct ContentItem {
    enum class Kind { Script, StyleSheet };
    Kind kind = Kind::Script;
    std::string source;
    bool all_frames = false;
    // Scripts: run once the document is parsed instead of at its start.
    bool at_document_end = false;
    // Address patterns in the engine's syntax; no allow list means every page.
    std::vector<std::string> allow;
    std::vector<std::string> block;
};

// The content of one extension: its scripts run in a script world of their own, from which they
// reach the host through the message channel of that world.
struct ExtensionContent {
    std::string extension;
    std::string world;
    std::string channel;
    std::vector<ContentItem> items;
};

struct ExtensionWindowSpec {
    std::string title;
    Size size{420, 620};
};

// A page of an extension: its background page, its popup or options page, or its settings page.
struct ExtensionPageSpec {
    std::string extension;
    // Identifies the page in the messages it sends.
    uint64_t id = 0;
    std::string url;
    // Only a document of this origin may send messages ("webkit-extension://<host>").
    std::string origin;
    // Scripts of the page's own world, top frame only, at document start.
    std::vector<std::string> scripts;
    // Addresses the page may read from other origins without their consent (the hosts that the
    // extension is granted), as patterns in the engine's syntax.
    std::vector<std::string> cross_origin;
    // A window of its own; none for a hidden page.
    std::optional<ExtensionWindowSpec> window;
};

class ExtensionPage {
public:
    virtual ~ExtensionPage() = default;
    uint64_t id() const { return m_id; }
    // False once its web view is gone (a page window that the user closed).
    virtual bool is_alive() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    // Restores a minimized window and makes it the key window.
    virtual Status bring_to_front() = 0;
    virtual Status load_url(const std::string& url) = 0;
    virtual Status reload() = 0;
    // Runs a script in the page; `done` receives its value when that is a string, else "", and
    // none for a string longer than such answers are read (`channel_limits::longest_page_answer`).
    virtual void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) = 0;
    // Closes its window, or drops a hidden page.
    virtual void close() = 0;
    // Replaces the addresses it may read from other origins (`ExtensionPageSpec::cross_origin`).
    virtual void set_cross_origin(const std::vector<std::string>& patterns) = 0;

protected:
    explicit ExtensionPage(uint64_t id)
        : m_id(id)
    {
    }

private:
    uint64_t m_id;
};

// A shell web view as extensions see it. It holds the web view weakly: once the web view is
// gone it answers none, false or zero.
class ExtensionTab {
public:
    virtual ~ExtensionTab() = default;
    virtual bool is_alive() const = 0;
    virtual std::optional<std::string> url() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual bool is_loading() const = 0;
    virtual Size size() const = 0;
    // Whether the tab's window is the key window.
    virtual bool window_is_key() const = 0;
    virtual bool is_incognito() const = 0;
    // The web view's zoom level: 1 for the actual size.
    virtual double zoom() const = 0;
    virtual bool is_audible() const = 0;
    virtual bool is_muted() const = 0;
    virtual Status set_muted(bool) = 0;
    // Loads the page again from the network, past the cache.
    virtual Status reload_bypassing_cache() = 0;
    // Runs `body` as the body of an async function in the document of the top frame, in the
    // script world `world` (none: the page's own world, where the page's content security
    // policy does not stop it), and answers the text that it resolves to ("" for anything but a
    // text), or the message of what it threw. `done` runs on the main thread, never inside the
    // call.
    virtual void run_function(const std::optional<std::string>& world, const std::string& body, std::function<void(Result<std::string>)> done) = 0;
};

// Who sent a message: an extension page, or a content script in a tab (a popup is a tab of its
// own, although it runs its opener's content).
struct ExtensionSender {
    std::string extension;
    std::optional<uint64_t> page;
    std::shared_ptr<ExtensionTab> tab;
};

// What changed in a tab, as `tabs.onUpdated` reports it.
enum class TabChange {
    // A new document committed: the tab is loading it.
    Loading,
    // Its load finished.
    Complete,
    Title,
};

// A step of a navigation in a tab's main frame, as webNavigation reports it.
struct TabNavigation {
    enum class Step {
        // A load starts, before it commits.
        Started,
        Committed,
        Finished,
        // The load failed; `error` is the engine's text, empty when the load was cancelled.
        Failed,
        // The document stays and its address changed (history.pushState, a fragment).
        SameDocument,
    };
    Step step = Step::Started;
    std::string url;
    std::string error;
};

// The host's side, called by the platform on the main thread.
class ExtensionEvents {
public:
    virtual ~ExtensionEvents() = default;
    // `requester` is the extension whose page asks, or empty for a tab.
    virtual ExtensionResponse resource(const std::string& url, const std::string& requester) = 0;
    // A message from trusted script of the extension; exactly one answer goes back.
    virtual void message(const ExtensionSender&, const std::string& text, Responder) = 0;
    // A new document in a tab's main frame, or the tab's web view gone.
    virtual void tab_committed(const std::shared_ptr<ExtensionTab>&) = 0;
    virtual void tab_gone(const std::shared_ptr<ExtensionTab>&) = 0;
    virtual void tab_updated(const std::shared_ptr<ExtensionTab>&, TabChange) = 0;
    // The tab's window gained or lost the focus.
    virtual void tab_focus_changed(const std::shared_ptr<ExtensionTab>&) = 0;
    // A step of a navigation of the tab's main frame.
    virtual void tab_navigated(const std::shared_ptr<ExtensionTab>&, const TabNavigation&) { }
    // A new document in an extension page, its load done (its scripts have run), or its web
    // view gone.
    virtual void page_committed(uint64_t page) = 0;
    virtual void page_loaded(uint64_t page) = 0;
    virtual void page_gone(uint64_t page) = 0;
};

class ExtensionController {
public:
    virtual ~ExtensionController() = default;
    virtual bool is_incognito() const = 0;
    // Adds an extension's content to every tab, now and later.
    virtual void add_content(const ExtensionContent&) = 0;
    // The tab of a window built with this controller, or of a popup that such a window opened;
    // none for others.
    virtual std::shared_ptr<ExtensionTab> tab_for(Window&) = 0;
    virtual Result<std::shared_ptr<ExtensionPage>> open_page(const ExtensionPageSpec&) = 0;

    // The engine's facilities that API namespaces map to; none where the platform lacks one.
    virtual ContentFilters* content_filters() { return nullptr; }
    virtual CookieJar* cookie_jar() { return nullptr; }
    virtual PageMenus* page_menus() { return nullptr; }
};

class ExtensionPlatform {
public:
    virtual ~ExtensionPlatform() = default;
    // The one controller of the process; `events` outlives it.
    virtual Result<std::shared_ptr<ExtensionController>> create_controller(bool incognito, ExtensionEvents& events) = 0;
};

} // namespace trov::shell
