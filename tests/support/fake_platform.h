#pragma once

// An in-memory window shell for headless tests: a manual clock, a main-thread queue that the
// test drains, and windows that remember what was asked of them.

#include "shell/app.h"
#include "support/fake_desktop.h"
#include "support/fake_dialogs.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trov::testing {

class ManualClock final : public shell::Clock {
public:
    // May be read from any thread (a download's worker measures its stall time in it); timers
    // and advance belong to the test's thread.
    shell::TimePoint now() const override { return m_now.load(); }
    // Moves with the manual time, from a fixed date: 2026-01-01 00:00 UTC at the start.
    shell::WallTime wall_now() const override { return wall_start + (m_now.load() - start); }
    void run_after(shell::Duration delay, shell::Task task) override;

    static constexpr shell::TimePoint start{std::chrono::hours(1000)};
    static constexpr shell::WallTime wall_start{std::chrono::seconds(1767225600)};

    // Moves time forward, running every timer that falls due on the way, in order.
    void advance(shell::Duration);
    size_t pending_timers() const { return m_timers.size(); }

private:
    std::atomic<shell::TimePoint> m_now {start};
    uint64_t m_sequence = 0;
    std::multimap<std::pair<shell::TimePoint, uint64_t>, shell::Task> m_timers;
};

class FakeMainThread final : public shell::MainThread {
public:
    static std::shared_ptr<FakeMainThread> create() { return std::shared_ptr<FakeMainThread>(new FakeMainThread()); }
    // Runs queued tasks, and those they queue, until none is left.
    void drain();

private:
    FakeMainThread() = default;
    // The test drains the queue itself.
    void wake() override { }
};

class FakeWindow final : public shell::Window {
public:
    FakeWindow(shell::App& app, const shell::WindowSpec& spec)
        : Window(spec.label)
        , app(app)
        , spec(spec)
        , current_url(spec.url)
        , visible(spec.visible)
        , title(spec.title)
        , fullscreen(false)
        , maximized(spec.maximized)
        , window_size(spec.size)
    {
    }

    bool is_alive() const override { return alive; }
    trov::Status show() override { return act("show", [&] { visible = true; }); }
    trov::Status hide() override { return act("hide", [&] { visible = false; }); }
    trov::Status close() override;
    trov::Status set_focus() override { return act("focus", [] { }); }
    trov::Status answer_launch(const shell::Launch& value) override { return act("answer_launch", [&] { launch = value; }); }
    trov::Status minimize() override { return act("minimize", [&] { minimized = true; }); }
    trov::Status unminimize() override { return act("unminimize", [&] { minimized = false; }); }
    trov::Status maximize() override { return act("maximize", [&] { maximized = true; }); }
    trov::Status unmaximize() override { return act("unmaximize", [&] { maximized = false; }); }
    trov::Status set_fullscreen(bool value) override { return act(value ? "fullscreen" : "unfullscreen", [&] { fullscreen = value; }); }
    trov::Status set_title(const std::string& value) override { return act("title", [&] { title = value; }); }
    trov::Status set_theme(shell::Theme value) override { return act("theme", [&] { current_theme = value; }); }
    trov::Status set_background_color(shell::Rgba value) override { return act("background", [&] { background = value; }); }
    trov::Status set_decorations(bool value) override { return act("decorations", [&] { decorated = value; }); }
    trov::Status set_size(shell::Size value) override { return act("size", [&] { window_size = value; }); }
    trov::Status set_position(shell::Point value) override { return act("position", [&] { window_position = value; }); }

    trov::Result<bool> is_visible() const override { return query(visible); }
    trov::Result<bool> is_fullscreen() const override { return query(fullscreen); }
    trov::Result<bool> is_minimized() const override { return query(minimized); }
    trov::Result<bool> is_maximized() const override { return query(maximized); }
    trov::Result<bool> is_decorated() const override { return query(decorated); }
    trov::Result<shell::Size> size() const override { return query(window_size); }
    trov::Result<shell::Point> position() const override { return query(window_position); }

    trov::Result<std::string> url() const override { return query(current_url); }
    trov::Status load_url(const std::string& value) override { return act("load", [&] { current_url = value; }); }
    trov::Status reload() override { return act("reload", [] { }); }
    trov::Status go_back() override { return act("back", [&] { step_history(-1); }); }
    trov::Status go_forward() override { return act("forward", [&] { step_history(1); }); }
    trov::Status eval(const std::string& script) override { return act("eval", [&] { scripts.push_back(script); }); }
    trov::Status set_zoom(double value) override { return act("zoom", [&] { zoom = value; }); }
    trov::Status paste_as_plain_text() override { return act("paste_plain_text", [] { }); }
    trov::Result<bool> is_focused() const override { return query(focused); }
    trov::Status set_always_on_top(bool value) override { return act("always_on_top", [&] { on_top = value; }); }
    trov::Result<bool> is_always_on_top() const override { return query(on_top); }
    void get_cookies(const std::optional<std::string>& url, std::function<void(trov::Result<std::vector<shell::Cookie>>)> done) override
    {
        cookie_queries.push_back(url.value_or("*"));
        if (!cookie_error.empty())
            return done(trov::make_error(cookie_error));
        done(url ? cookies_for_url : cookies);
    }
    trov::Status set_resizable(bool value) override { return act("resizable", [&] { resizable = value; }); }
    trov::Status start_dragging() override { return act("drag", [] { }); }
    trov::Status print() override { return act("print", [] { }); }
    trov::Status toggle_inspector() override { return act("inspector", [] { }); }
    trov::Result<shell::Theme> theme() const override { return query(current_theme == shell::Theme::Dark ? shell::Theme::Dark : shell::Theme::Light); }
    trov::Result<shell::HistoryState> history_state() const override
    {
        return query(shell::HistoryState{history_index > 0, history_index + 1 < history.size()});
    }
    trov::Status set_navigation_buttons_state(shell::HistoryState state) override
    {
        if (!spec.navigation_buttons)
            return trov::make_error("the window has no navigation buttons");
        return act("navigation_state", [&] { navigation_state = state; });
    }
    void clear_browsing_data(std::function<void(trov::Status)> done) override
    {
        actions.emplace_back("clear_data");
        done(clear_error.empty() ? trov::Status() : trov::make_error(clear_error));
    }

    // Events as the backend would deliver them.
    void finish_load(const std::string& url);
    // Answers whether the window closed.
    bool request_close();
    // The page goes to a new address: a new history entry, the entries ahead of it dropped.
    void navigate(const std::string& url);

    shell::App& app;
    shell::WindowSpec spec;
    bool alive = true;
    bool fail_queries = false;
    std::string current_url;
    bool visible;
    std::string title;
    bool fullscreen;
    bool maximized;
    bool minimized = false;
    bool decorated = true;
    shell::Size window_size;
    shell::Point window_position;
    shell::Theme current_theme = shell::Theme::System;
    std::optional<shell::Rgba> background;
    double zoom = 1;
    bool focused = false;
    bool resizable = true;
    std::vector<shell::Cookie> cookies;
    std::vector<shell::Cookie> cookies_for_url;
    std::vector<std::string> cookie_queries;
    std::string cookie_error;
    bool on_top = false;
    std::string clear_error;
    std::vector<std::string> scripts;
    std::vector<std::string> actions;
    // The web view's history, and the state its title-bar buttons were last given.
    std::vector<std::string> history = spec.url.empty() ? std::vector<std::string>{} : std::vector<std::string>{spec.url};
    size_t history_index = 0;
    std::optional<shell::HistoryState> navigation_state;
    // The launch the window was last made to answer.
    std::optional<shell::Launch> launch;

private:
    void step_history(int delta);
    void report_history();
    template<typename F>
    trov::Status act(const char* name, F change)
    {
        if (!alive)
            return trov::make_error("window closed");
        actions.emplace_back(name);
        change();
        return {};
    }
    template<typename T>
    trov::Result<T> query(const T& value) const
    {
        if (!alive || fail_queries)
            return trov::make_error("query failed");
        return value;
    }
};

class FakePlatform final : public shell::Platform {
public:
    explicit FakePlatform(std::filesystem::path root);

    shell::Clock& clock() override { return m_clock; }
    shell::MainThread& main_thread() override { return *m_main; }
    shell::Desktop& desktop() override { return fake_desktop; }
    shell::Dialogs& dialogs() override { return fake_dialogs; }
    trov::Status start(shell::App&) override { return start_error.empty() ? trov::Status() : trov::make_error(start_error); }
    shell::UserFolders user_folders() const override { return folders; }
    std::optional<shell::Monitor> primary_monitor() const override { return monitor; }
    trov::Result<std::shared_ptr<shell::Window>> create_window(shell::App&, const shell::WindowSpec&) override;
    int run(shell::App&) override;
    void exit(int code) override;
    void show_failed_start(const std::string& message) override;
    shell::ExtensionPlatform* extensions() override { return extension_layer; }

    ManualClock& manual_clock() { return m_clock; }
    FakeMainThread& queue() { return *m_main; }
    std::shared_ptr<FakeWindow> window(const std::string& label) const;

    // Runs the queued main-thread work, then lets time pass.
    void settle(shell::Duration = shell::Duration(0));

    shell::UserFolders folders;
    std::optional<shell::Monitor> monitor;
    // Drives the running application in place of an event loop.
    std::function<void(shell::App&)> on_run;
    std::optional<int> exit_code;
    std::vector<std::shared_ptr<FakeWindow>> created;
    // Called as each window is made, before it is handed to the application.
    std::function<void(const shell::WindowSpec&)> on_create_window;
    std::string create_error;
    std::string start_error;
    // The messages of a start that failed, as the user was shown them.
    std::vector<std::string> failed_start_messages;
    // How many of the windows made were still held by the application when it was shown.
    size_t windows_held_at_failed_start = 0;
    FakeDesktop fake_desktop;

private:
    // Before the dialogs, which post to it.
    std::shared_ptr<FakeMainThread> m_main = FakeMainThread::create();

public:
    FakeDialogs fake_dialogs{*m_main};
    // None: the platform has no extension layer.
    shell::ExtensionPlatform* extension_layer = nullptr;

private:
    ManualClock m_clock;
};

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace trov::testing
