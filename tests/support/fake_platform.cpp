/*
 * Implements the headless fakes: a clock whose timers fire only when the test advances it, a
 * main-thread queue drained on demand, windows that keep a navigation history and report it to the
 * shell's handler, and a platform that records created windows and failed starts. settle ties
 * these together by draining queued work, advancing time and draining again, so tasks posted by
 * timers also run.
 */
#include "support/fake_platform.h"

#include <atomic>
#include <unistd.h>

namespace trov::testing {

void ManualClock::run_after(shell::Duration delay, shell::Task task)
{
    // The sequence number breaks ties, so timers due at the same instant fire in the order they
    // were set; e.g. two timers set for now+5 get keys (t,0) and (t,1).
    m_timers.emplace(std::make_pair(m_now.load() + delay, m_sequence++), std::move(task));
}

void ManualClock::advance(shell::Duration duration)
{
    shell::TimePoint target = m_now.load() + duration;
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        // The timer is extracted before it runs, so its task may add timers; one that falls due by
        // the target is found on the next pass.
        auto node = m_timers.extract(m_timers.begin());
        // The task sees the time it fell due, not the target.
        m_now = node.key().first;
        node.mapped()();
    }
    m_now = target;
}

void FakeMainThread::drain()
{
    while (pending() > 0)
        run_queued();
}

trov::Status FakeWindow::close()
{
    if (!alive)
        return trov::make_error("window closed");
    alive = false;
    // Dialogs end with their window, as on a desktop.
    if (auto* platform = dynamic_cast<FakePlatform*>(&app.platform()))
        platform->fake_dialogs.window_closed(*this);
    release_attachments();
    // Held until return, so the window the app finds by this label outlives
    // handle_window_destroyed.
    auto keep = app.get_window(label());
    app.handle_window_destroyed(*this);
    return {};
}

void FakeWindow::finish_load(const std::string& url)
{
    current_url = url;
    app.handle_page_load(*this, url, shell::PageLoadEvent::Started);
    app.handle_page_load(*this, url, shell::PageLoadEvent::Finished);
}

void FakeWindow::navigate(const std::string& url)
{
    // Drops the entries ahead of the current one; e.g. history a,b,c at index 0 becomes a, and
    // navigate(d) then gives a,d at index 1.
    if (!history.empty())
        history.resize(history_index + 1);
    history.push_back(url);
    history_index = history.size() - 1;
    current_url = url;
    report_history();
}

void FakeWindow::step_history(int delta)
{
    // Stepping past either end does nothing and reports nothing; the callers shown pass only -1 or
    // 1.
    if ((delta < 0 && history_index == 0) || (delta > 0 && history_index + 1 >= history.size()))
        return;
    history_index += delta;
    current_url = history[history_index];
    report_history();
}

void FakeWindow::report_history()
{
    if (auto handler = handlers().history_changed)
        handler(*history_state());
}

bool FakeWindow::request_close()
{
    if (!app.handle_close_requested(*this))
        return false;
    (void)close();
    return true;
}

FakePlatform::FakePlatform(std::filesystem::path root)
{
    folders.data = root / "data";
    folders.config = root / "config";
    folders.cache = root / "cache";
    folders.downloads = root / "Downloads";
    folders.home = root;
    folders.desktop = root / "Desktop";
}

trov::Result<std::shared_ptr<shell::Window>> FakePlatform::create_window(shell::App& app, const shell::WindowSpec& spec)
{
    if (!create_error.empty())
        return trov::make_error(create_error);
    auto window = std::make_shared<FakeWindow>(app, spec);
    if (spec.before_first_load)
        spec.before_first_load(window);
    if (on_create_window)
        on_create_window(spec);
    created.push_back(window);
    return std::shared_ptr<shell::Window>(window);
}

int FakePlatform::run(shell::App& app)
{
    if (on_run)
        on_run(app);
    return exit_code.value_or(0);
}

void FakePlatform::exit(int code)
{
    exit_code = code;
}

void FakePlatform::show_failed_start(const std::string& message)
{
    failed_start_messages.push_back(message);
    // Counts the windows still referenced beyond the platform's own entry in created.
    for (const auto& window : created)
        windows_held_at_failed_start += window.use_count() > 1 ? 1 : 0;
}

std::shared_ptr<FakeWindow> FakePlatform::window(const std::string& label) const
{
    // Searched from the newest, so a label reused after a close finds the latest window.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if ((*it)->label() == label)
            return *it;
    }
    return nullptr;
}

void FakePlatform::settle(shell::Duration duration)
{
    m_main->drain();
    if (duration.count() > 0) {
        m_clock.advance(duration);
        m_main->drain();
    }
}

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path()
        / ("trov-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace trov::testing
