/*
 * Loads saved window states from the state file in the application's config folder at setup,
 * applies them to each tracked window as it is created, and records and writes them back when a
 * tracked window asks to close and when the application exits. m_saved is the state these steps
 * share: setup fills it, record updates entries in place, and write serializes the whole map.
 * Entries of windows not open in this run are therefore kept. The filter decides which labels are
 * tracked, and m_flags decides which fields are applied and recorded.
 */
#include "shell/plugins/window_state.h"

#include "base/files.h"
#include "shell/window_features.h"

#include <cstdio>

namespace trov::shell {

WindowStatePlugin::WindowStatePlugin(uint32_t flags, Filter filter)
    : m_flags(flags)
    , m_filter(std::move(filter))
{
}

std::string write_window_states(const std::map<std::string, SavedWindowState>& states)
{
    // Each label maps to an object that holds all nine fields, whatever flags were used, so a
    // later run with more flags still finds values.
    nlohmann::json document = nlohmann::json::object();
    for (auto& [label, state] : states) {
        document[label] = {
            {"width", state.width},
            {"height", state.height},
            {"x", state.x},
            {"y", state.y},
            {"maximized", state.maximized},
            {"visible", state.visible},
            {"decorated", state.decorated},
            {"fullscreen", state.fullscreen},
            {"has_geometry", state.has_geometry},
        };
    }
    return document.dump(2);
}

namespace {

// Geometry from the file as a window can take it: a value out of reach (NaN, an infinity, a size
// below one pixel) counts as none, 0, and huge values are cut to what the desktop can hold.
void fit_geometry(SavedWindowState& state)
{
    state.width = window_length(state.width).value_or(0);
    state.height = window_length(state.height).value_or(0);
    state.x = window_coordinate(state.x).value_or(0);
    state.y = window_coordinate(state.y).value_or(0);
}

} // namespace

std::map<std::string, SavedWindowState> read_window_states(std::string_view text)
{
    std::map<std::string, SavedWindowState> states;
    // Exceptions are off, so malformed text yields a discarded value; that is not an object, and
    // the result is an empty map.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return states;
    for (auto& item : document.items()) {
        // Named apart rather than bound, so that the lambdas below may use them in every compiler.
        const std::string& label = item.key();
        const nlohmann::json& entry = item.value();
        if (!entry.is_object())
            continue;
        SavedWindowState state;
        // A missing key or a value of the wrong type keeps the default, so "width": "800" leaves
        // width at 0.
        auto number = [&](const char* key, double& out) {
            if (auto it = entry.find(key); it != entry.end() && it->is_number())
                out = it->get<double>();
        };
        auto flag = [&](const char* key, bool& out) {
            if (auto it = entry.find(key); it != entry.end() && it->is_boolean())
                out = it->get<bool>();
        };
        number("width", state.width);
        number("height", state.height);
        number("x", state.x);
        number("y", state.y);
        flag("maximized", state.maximized);
        flag("visible", state.visible);
        flag("decorated", state.decorated);
        flag("fullscreen", state.fullscreen);
        flag("has_geometry", state.has_geometry);
        // For example, a width of 0.5 becomes 0, and an x of 1e300 is clamped to
        // max_window_extent.
        fit_geometry(state);
        states[label] = state;
    }
    return states;
}

Status WindowStatePlugin::setup(App& app)
{
    auto folder = app.app_config_dir();
    // With no config folder nothing is loaded, yet setup still succeeds so the application starts.
    if (!folder.ok())
        return {};
    auto text = read_state_file(*folder / file_name, max_file_size);
    // A missing file is the normal first launch and stays silent; any other error is logged and
    // leaves m_saved empty.
    if (text.ok())
        m_saved = read_window_states(*text);
    else if (text.error().kind != ErrorKind::NotFound)
        std::fprintf(stderr, "[Trov] Failed to read the window state: %s\n", text.error().message.c_str());
    return {};
}

void WindowStatePlugin::window_created(App& app, Window& window)
{
    // An untracked window, or one with no saved entry, keeps the look it was created with.
    if (!tracked(window.label()))
        return;
    auto it = m_saved.find(window.label());
    if (it == m_saved.end())
        return;
    const SavedWindowState& state = it->second;
    // Decorations are applied even when no geometry was ever recorded.
    if ((m_flags & state_flags::decorations))
        (void)window.set_decorations(state.decorated);
    if (state.has_geometry && (m_flags & state_flags::size)) {
        // A size saved on a larger screen is cut to this one.
        auto fitted = fit_to_monitor({std::nullopt, std::nullopt, state.width, state.height}, app.platform().primary_monitor());
        // Without a monitor, fit_to_monitor returns the size unchanged, so this check also skips a
        // saved size of 0. On a 1920x1080 monitor at scale 1, a saved 2560x1440 becomes 1920x1040.
        if (fitted.width && fitted.height && *fitted.width > 0 && *fitted.height > 0)
            (void)window.set_size({*fitted.width, *fitted.height});
    }
    // The position is applied as saved; it is not fitted to the monitor.
    if (state.has_geometry && (m_flags & state_flags::position))
        (void)window.set_position({state.x, state.y});
    // Size and position are set first, so they become the normal geometry underneath the maximized
    // or full-screen state.
    if ((m_flags & state_flags::maximized) && state.maximized)
        (void)window.maximize();
    if ((m_flags & state_flags::fullscreen) && state.fullscreen)
        (void)window.set_fullscreen(true);
    if ((m_flags & state_flags::visible))
        (void)(state.visible ? window.show() : window.hide());
}

void WindowStatePlugin::record(Window& window, uint32_t flags)
{
    // A closed or untracked window is skipped, and its earlier entry stays as it was.
    if (!tracked(window.label()) || !window.is_alive())
        return;
    // operator[] creates a default entry the first time a label is seen.
    SavedWindowState& state = m_saved[window.label()];
    auto maximized = window.is_maximized();
    auto fullscreen = window.is_fullscreen();
    auto minimized = window.is_minimized();
    // A failed query counts as not normal, so the saved geometry is left as it was.
    bool in_normal_state = maximized.ok() && !*maximized && fullscreen.ok() && !*fullscreen && minimized.ok() && !*minimized;
    // Failed queries fall back to the struct's defaults: not maximized, not full screen,
    // decorated, visible.
    if (flags & state_flags::maximized)
        state.maximized = maximized.value_or(false);
    if (flags & state_flags::fullscreen)
        state.fullscreen = fullscreen.value_or(false);
    if (flags & state_flags::decorations)
        state.decorated = window.is_decorated().value_or(true);
    if (flags & state_flags::visible)
        state.visible = window.is_visible().value_or(true);
    // Keep the normal geometry while the window is maximized, full screen or minimized, so that
    // it comes back at its own size once it leaves that state.
    if (in_normal_state) {
        auto size = window.size();
        auto position = window.position();
        if ((flags & state_flags::size) && size.ok()) {
            state.width = size->width;
            state.height = size->height;
            state.has_geometry = true;
        }
        if ((flags & state_flags::position) && position.ok()) {
            state.x = position->x;
            state.y = position->y;
            state.has_geometry = true;
        }
    }
}

Status WindowStatePlugin::write(App& app)
{
    // Fails when there is no config folder, and then nothing is written.
    auto folder = TROV_TRY(app.app_config_dir());
    return write_file_atomic(folder / file_name, write_window_states(m_saved));
}

Status WindowStatePlugin::save_window_state(App& app, uint32_t flags)
{
    // flags may differ from m_flags; record itself skips untracked and closed windows.
    for (auto& window : app.windows())
        record(*window, flags);
    return write(app);
}

void WindowStatePlugin::window_event(App& app, Window& window, WindowEvent& event)
{
    // Only close requests of tracked windows are handled; the state is written at once with the
    // plugin's own flags.
    if (event.kind != WindowEventKind::CloseRequested || !tracked(window.label()))
        return;
    record(window, m_flags);
    if (Status status = write(app); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to save the window state: %s\n", status.error().message.c_str());
}

void WindowStatePlugin::run_event(App& app, const RunEvent& event)
{
    // On exit every open window is recorded and the file written; a failure is only logged.
    if (event.kind != RunEventKind::Exit)
        return;
    if (Status status = save_window_state(app, m_flags); !status.ok())
        std::fprintf(stderr, "[Trov] Failed to save the window state: %s\n", status.error().message.c_str());
}

} // namespace trov::shell
