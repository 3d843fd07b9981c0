/*
 * Handles the start-up, page-load, close, run and second-instance events of the main window
 * labelled "trov" and of its "trov-" siblings. One shared StartupRevealed flag makes the main
 * window's start-up reveal happen at most once: whichever comes first of a finished page load, a
 * page dialog (reveal_to_ask) or the timed fallback claims it, and the later ones do nothing.
 * Paths driven by the user (close to hide, reopen, a second start) call set on the same flag
 * before they show or hide the window themselves. Window work is posted to the main thread and
 * holds the window by weak reference, so a window closed in between is skipped.
 */
#include "app/lifecycle.h"

#include "app/downloads/file_names.h"
#include "app/windows.h"
#include "base/text.h"

namespace trov {

void reveal_startup_window(shell::App& app, const std::shared_ptr<shell::Window>& window, StartupRevealed& revealed)
{
    // Only the first claim succeeds; every later caller (page load, dialog or fallback timer)
    // returns here without showing anything.
    if (!revealed.claim())
        return;
    // The queued task holds the window weakly so it does not keep a closed window alive; `app` is
    // captured by reference and must outlive the main loop.
    std::weak_ptr<shell::Window> weak = window;
    app.main_thread().post([&app, weak] {
        auto window = weak.lock();
        if (!window || !window->is_alive())
            return;
        (void)window->show();
        apply_fullscreen_once(app, *window);
    });
}

void startup_reveal_fallback(shell::App& app, const std::shared_ptr<shell::Window>& window, const std::shared_ptr<StartupRevealed>& revealed)
{
    // Marked before the timer is armed so that reveal_to_ask can tell the reveal was left to the
    // fallback; the release store pairs with the acquire load in reveal_to_ask.
    revealed->automatic.store(true, std::memory_order_release);
    std::weak_ptr<shell::Window> weak = window;
    // The flag's shared_ptr is captured by value, which keeps it alive until the 3-second timer
    // fires even if the caller has dropped its copy.
    app.clock().run_after(startup_reveal_delay, [&app, weak, revealed] {
        if (auto window = weak.lock(); window && window->is_alive())
            reveal_startup_window(app, window, *revealed);
    });
}

void reveal_to_ask(shell::App& app, shell::Window& window)
{
    auto revealed = app.state<StartupRevealed>();
    // Only the main window, and only when the fallback was armed; a window started hidden never
    // armed it, so its dialogs keep waiting.
    if (window.label() != "trov" || !revealed || !revealed->automatic.load(std::memory_order_acquire))
        return;
    // The window is looked up again by label because the reveal needs an owning pointer to post.
    if (auto main = app.get_window("trov"))
        reveal_startup_window(app, main, *revealed);
}

void on_page_load_reveal(shell::App& app, shell::Window& webview, const std::string& url, shell::PageLoadEvent event, StartupRevealed& revealed,
    bool hidden_start)
{
    if (event != shell::PageLoadEvent::Finished)
        return;
    // A load whose scheme is "about", compared without regard to ASCII case (so "about:blank" and
    // "ABOUT:blank" alike), is a placeholder and does not count as the page being ready; a URL
    // with no colon is never skipped.
    auto colon = url.find(':');
    if (colon != std::string::npos && equals_ignoring_ascii_case(std::string_view(url).substr(0, colon), "about"))
        return;
    const std::string& label = webview.label();
    if (label == "trov") {
        // A hidden start leaves the main window in the tray; the fallback is not involved here.
        if (hidden_start)
            return;
        if (auto window = app.get_window("trov"))
            reveal_startup_window(app, window, revealed);
    } else if (label.starts_with("trov-")) {
        if (auto window = app.get_window(label))
            reveal_if_hidden(app, *window);
    }
}

void hide_after_leaving_fullscreen(shell::App& app, const std::shared_ptr<shell::Window>& window)
{
    std::weak_ptr<shell::Window> weak = window;
    app.main_thread().post([&app, weak] {
        auto window = weak.lock();
        if (!window || !window->is_alive())
            return;
        // When the fullscreen state cannot be read or is off, the window hides at once; otherwise
        // it first leaves fullscreen and hides 900 ms later.
        auto fullscreen = window->is_fullscreen();
        if (!fullscreen.ok() || !*fullscreen) {
            (void)window->hide();
            return;
        }
        (void)window->set_fullscreen(false);
        app.clock().run_after(leave_fullscreen_delay, [weak] {
            if (auto window = weak.lock(); window && window->is_alive())
                (void)window->hide();
        });
    });
}

void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event, StartupRevealed& revealed, bool restores,
    bool hide_on_close)
{
    // Only a close request of the main window is handled; other windows and events pass through
    // untouched.
    if (event.kind != shell::WindowEventKind::CloseRequested || window.label() != "trov")
        return;
    // The URL is saved before deciding whether to hide, so it is kept both when the window closes
    // and when it only hides.
    if (restores)
        save_last_url(app);
    if (!hide_on_close)
        return;
    revealed.set();
    hide_after_leaving_fullscreen(app, app.get_window(window.label()));
    // Setting prevent_close keeps the window alive; without it the hide would act on a window that
    // is being destroyed.
    event.prevent_close = true;
}

void on_run_event(shell::App& app, const shell::RunEvent& event, StartupRevealed& revealed, bool restores)
{
    // On exit the last URL is saved first, while the windows can still be asked for it.
    if (event.kind == shell::RunEventKind::Exit) {
        if (restores)
            save_last_url(app);
        // Downloads still running end with the process: their files are not complete.
        DownloadNameRegistry::process_wide().remove_partial_files();
        return;
    }
    // A reopen (for example a click on the program's launcher) with no visible window brings the
    // main window back; with visible windows nothing happens.
    if (event.kind == shell::RunEventKind::Reopen && !event.has_visible_windows) {
        auto window = app.get_window("trov");
        if (!window)
            return;
        revealed.set();
        (void)window->show();
        apply_fullscreen_once(app, *window);
        (void)window->set_focus();
    }
}

namespace {

// A launch is answered by the window shown for it; without one the launcher would show
// "starting" until it gives up.
void answer_launch(shell::App& app, shell::Window* window, const shell::Launch& launch)
{
    // An empty startup id means no launcher is waiting for an answer.
    if (launch.startup_id.empty())
        return;
    // When there is no window or its answer fails, the desktop is told directly, so the launcher's
    // feedback ends either way.
    if (!window || !window->answer_launch(launch).ok())
        app.desktop().complete_launch(launch.startup_id);
}

} // namespace

void on_second_instance(shell::App& app, StartupRevealed& revealed, bool multi_window, const shell::Launch& launch)
{
    if (multi_window) {
        auto window = open_additional_window(app);
        answer_launch(app, window.get(), launch);
        return;
    }
    auto window = app.get_window("trov");
    // Answered before the null check so a launch still completes when the main window is gone.
    answer_launch(app, window.get(), launch);
    if (!window)
        return;
    revealed.set();
    (void)window->unminimize();
    (void)window->show();
    apply_fullscreen_once(app, *window);
    (void)window->set_focus();
}

bool is_tracked_window_label(std::string_view label)
{
    // "trov" and "trov-2" are tracked; any "trov-popup-…" label is not.
    return !label.starts_with("trov-popup-");
}

} // namespace trov
