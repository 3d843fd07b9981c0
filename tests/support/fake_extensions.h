#pragma once

// An in-memory extension layer: a controller that records the content and pages the host gives
// it, tabs whose state the test sets, and pages that remember what was asked of them.

#include "shell/extensions.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trov::testing {

class FakeExtensionTab final : public shell::ExtensionTab {
public:
    bool is_alive() const override { return alive; }
    std::optional<std::string> url() const override { return alive ? std::optional<std::string>(page_url) : std::nullopt; }
    std::optional<std::string> title() const override { return alive ? std::optional<std::string>(page_title) : std::nullopt; }
    bool is_loading() const override { return alive && loading; }
    shell::Size size() const override { return alive ? view_size : shell::Size{}; }
    bool window_is_key() const override { return alive && key; }
    bool is_incognito() const override { return incognito; }
    double zoom() const override { return zoom_level; }
    bool is_audible() const override { return alive && audible; }
    bool is_muted() const override { return muted; }
    Status set_muted(bool value) override;
    Status reload_bypassing_cache() override;
    void run_function(const std::optional<std::string>& world, const std::string& body, std::function<void(Result<std::string>)> done) override;

    // A script the host ran in the tab, waiting for the test to answer it.
    struct Function {
        std::optional<std::string> world;
        std::string body;
        std::function<void(Result<std::string>)> done;
    };
    // Answers the oldest script that waits; false when none does.
    bool answer(Result<std::string>);

    bool alive = true;
    std::string page_url = "https://example.com/";
    std::string page_title = "Example";
    bool loading = false;
    shell::Size view_size{800, 600};
    bool key = false;
    bool incognito = false;
    double zoom_level = 1;
    bool audible = false;
    bool muted = false;
    std::vector<std::string> actions;
    std::vector<Function> functions;
};

class FakeExtensionPage final : public shell::ExtensionPage {
public:
    explicit FakeExtensionPage(const shell::ExtensionPageSpec& spec)
        : ExtensionPage(spec.id)
        , spec(spec)
        , current_url(spec.url)
        , visible(spec.window.has_value())
    {
    }
    bool is_alive() const override { return alive; }
    bool is_visible() const override { return alive && visible; }
    bool is_minimized() const override { return alive && minimized; }
    Status bring_to_front() override;
    Status load_url(const std::string& url) override;
    Status reload() override;
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override;
    void close() override;
    void set_cross_origin(const std::vector<std::string>& patterns) override { cross_origin = patterns; }

    shell::ExtensionPageSpec spec;
    std::string current_url;
    bool alive = true;
    bool visible;
    bool minimized = false;
    std::vector<std::string> actions;
    std::vector<std::string> scripts;
    std::vector<std::string> cross_origin = spec.cross_origin;
    // Answers evaluated scripts; none answers "".
    std::function<std::string(const std::string& script)> evaluator;
};

// Content filters that keep the lists they are given, parsed; `hold` keeps the answers back
// until `finish`, as the engine's compile takes a while.
class FakeContentFilters final : public shell::ContentFilters {
public:
    void apply(const std::string& name, const std::string& rules, std::function<void(Status)> done) override;
    void remove(const std::string& name) override { lists.erase(name); }
    void finish();

    std::map<std::string, nlohmann::json> lists;
    bool hold = false;
    // Lists that the engine refuses, with this reason.
    std::string refuse;
    std::vector<std::function<void()>> held;
};

// A cookie store that sends cookies as browsers do, and tells its watcher of every change.
class FakeCookieJar final : public shell::CookieJar {
public:
    void all(CookiesDone done) override { done(cookies); }
    void for_url(const std::string& url, CookiesDone done) override;
    void add(const shell::Cookie&, std::function<void(Status)> done) override;
    void remove(const shell::Cookie&, std::function<void(Status)> done) override;
    void watch(std::function<void()> changed) override { watcher = std::move(changed); }
    // A change as a page or server makes it.
    void put(const shell::Cookie&);
    void take(const std::string& name);

    std::vector<shell::Cookie> cookies;
    std::function<void()> watcher;
    // Additions that the store refuses.
    bool refuse = false;
};

// The page's context menu: the source the host gave it, and the element kinds it was told of.
class FakePageMenus final : public shell::PageMenus {
public:
    void set_source(Source given) override { source = std::move(given); }
    void set_element_contexts(const std::vector<std::string>& contexts) override { element_contexts = contexts; }

    Source source;
    std::vector<std::string> element_contexts;
};

class FakeExtensionController final : public shell::ExtensionController {
public:
    FakeExtensionController(bool incognito, shell::ExtensionEvents& events)
        : incognito(incognito)
        , events(events)
    {
    }
    bool is_incognito() const override { return incognito; }
    void add_content(const shell::ExtensionContent& content) override { contents.push_back(content); }
    std::shared_ptr<shell::ExtensionTab> tab_for(shell::Window&) override;
    Result<std::shared_ptr<shell::ExtensionPage>> open_page(const shell::ExtensionPageSpec&) override;
    shell::ContentFilters* content_filters() override { return &filters; }
    shell::CookieJar* cookie_jar() override { return &cookie_store; }
    shell::PageMenus* page_menus() override { return &menus; }

    // The tab of a window, made on first use like the platform does.
    std::shared_ptr<FakeExtensionTab> tab(shell::Window&);
    std::shared_ptr<FakeExtensionPage> page_at(const std::string& url) const;
    std::vector<std::shared_ptr<FakeExtensionPage>> pages_of(const std::string& extension) const;

    bool incognito;
    shell::ExtensionEvents& events;
    std::vector<shell::ExtensionContent> contents;
    std::map<shell::Window*, std::shared_ptr<FakeExtensionTab>> tabs;
    std::vector<std::shared_ptr<FakeExtensionPage>> pages;
    std::string open_error;
    FakeContentFilters filters;
    FakeCookieJar cookie_store;
    FakePageMenus menus;
};

class FakeExtensionPlatform final : public shell::ExtensionPlatform {
public:
    Result<std::shared_ptr<shell::ExtensionController>> create_controller(bool incognito, shell::ExtensionEvents& events) override
    {
        ++created;
        controller = std::make_shared<FakeExtensionController>(incognito, events);
        controller->filters.hold = hold_filters;
        return std::shared_ptr<shell::ExtensionController>(controller);
    }

    std::shared_ptr<FakeExtensionController> controller;
    int created = 0;
    // The content filters of the controllers made from now on hold their answers.
    bool hold_filters = false;
};

// A call of the extension API as its script in a frame sends it: `name` is "namespace.method".
nlohmann::json api_call(const std::string& name, nlohmann::json args = nlohmann::json::array(), int64_t frame = 0,
    const std::string& url = "https://www.example.com/page");

// Sends a message as a script of the extension would, and answers the host's reply: "ok:<JSON>",
// "error:<text>", or "" while none has come.
class MessageProbe {
public:
    void send(shell::ExtensionEvents&, const shell::ExtensionSender&, const nlohmann::json& body);
    const std::string& answer() const { return *m_answer; }
    // The events a "listen" request was answered with, once it was.
    nlohmann::json events() const;

private:
    std::shared_ptr<std::string> m_answer = std::make_shared<std::string>();
};

// A context that listens the way the extension API does: one request open at a time, asked
// again as soon as it is answered.
class EventListener {
public:
    EventListener(shell::ExtensionEvents& host, shell::ExtensionSender sender, int64_t frame = 0);
    // The events that arrived since the last call, in order.
    nlohmann::json take();
    // Whether the host still holds the open request (a context the host let go gets null).
    bool dropped() const { return m_dropped; }

private:
    void ask();

    shell::ExtensionEvents& m_host;
    shell::ExtensionSender m_sender;
    int64_t m_frame;
    MessageProbe m_probe;
    nlohmann::json m_received = nlohmann::json::array();
    bool m_dropped = false;
};

} // namespace trov::testing
