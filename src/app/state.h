#pragma once

// State shared between the handlers of the application core.

#include "app/config.h"
#include "shell/shell_config.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace trov {

// True once the main window was shown at start-up or the user took over window visibility.
// It only ever becomes true.
struct StartupRevealed {
    std::atomic<bool> value{false};
    // The main window is to be revealed by itself: the start is not hidden in the tray.
    std::atomic<bool> automatic{false};

    void set() { value.store(true, std::memory_order_release); }
    // Sets the flag and answers whether this call was the one that set it.
    bool claim() { return !value.exchange(true, std::memory_order_acq_rel); }
    bool is_set() const { return value.load(std::memory_order_acquire); }
};

// Copies of both configurations and the one counter that numbers additional windows and
// popups alike.
struct MultiWindowState {
    MultiWindowState(shell::ShellConfig app_config, TrovConfig config)
        : app_config(std::move(app_config))
        , config(std::move(config))
    {
    }

    const shell::ShellConfig app_config;
    const TrovConfig config;
    std::atomic<uint32_t> counter{0};

    // Labels of windows that were made full screen once; a label is never made so again.
    std::mutex fullscreen_mutex;
    std::set<std::string> fullscreen_once;

    uint32_t next_number() { return counter.fetch_add(1, std::memory_order_acq_rel) + 1; }
};

// The file of the last finished download.
struct LastDownload {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

// Whether the configuration asks for the main window's last address to come back.
inline bool restores_last_url(const WindowConfig& window)
{
    return window.restore_last_url && window.url_type == "web" && !window.incognito;
}

} // namespace trov
