#pragma once

// Keeps the size, position and look of windows across launches in ".window-state.json" of the
// application's config folder.

#include "shell/app.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace trov::shell {

namespace state_flags {
inline constexpr uint32_t size = 0x01;
inline constexpr uint32_t position = 0x02;
inline constexpr uint32_t maximized = 0x04;
inline constexpr uint32_t visible = 0x08;
inline constexpr uint32_t decorations = 0x10;
inline constexpr uint32_t fullscreen = 0x20;
inline constexpr uint32_t all = 0x3f;
}

struct SavedWindowState {
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool has_geometry = false;
};

class WindowStatePlugin final : public Plugin {
public:
    using Filter = std::function<bool(std::string_view label)>;
    static constexpr std::string_view file_name = ".window-state.json";
    // A few hundred bytes per window.
    static constexpr size_t max_file_size = 1024 * 1024;

    WindowStatePlugin(uint32_t flags, Filter filter);

    std::string_view name() const override { return "window-state"; }
    Status setup(App&) override;
    void window_created(App&, Window&) override;
    void window_event(App&, Window&, WindowEvent&) override;
    void run_event(App&, const RunEvent&) override;

    // Records every tracked window with these flags and writes the file.
    Status save_window_state(App&, uint32_t flags);

    const std::map<std::string, SavedWindowState>& saved() const { return m_saved; }

private:
    bool tracked(std::string_view label) const { return !m_filter || m_filter(label); }
    void record(Window&, uint32_t flags);
    Status write(App&);

    uint32_t m_flags;
    Filter m_filter;
    std::map<std::string, SavedWindowState> m_saved;
};

// The state file's text, and its reading; unknown or malformed entries are skipped.
std::string write_window_states(const std::map<std::string, SavedWindowState>&);
std::map<std::string, SavedWindowState> read_window_states(std::string_view text);

} // namespace trov::shell
