#pragma once

#include "base/result.h"
#include "shell/cookie.h"
#include "shell/launch.h"
#include "shell/page_requests.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov::shell {

class Window;
class ExtensionController;

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// The primary monitor in physical pixels and its scale factor.
struct Monitor {
    Size size;
    double scale = 1;
};

enum class Theme { System, Light, Dark };

enum class PageLoadEvent { Started, Finished };

// Size and position that a page asked for with window.open.
struct WindowFeatures {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
};

struct UserScript {
    std::string source;
    bool main_frame_only = false;
};

// A download that the web view started itself.
struct DownloadEvent {
    // Requested once, then Progress whenever bytes arrive, then Finished once.
    enum class Kind { Requested, Progress, Finished };
    Kind kind = Kind::Requested;
    // Identifies one download from its request to its end, whatever its URL.
    uint64_t id = 0;
    std::string url;
    // Requested: pre-filled with the suggested file name; the handler writes the destination.
    // Finished: the file's path when known.
    std::string destination;
    // Finished: the engine reports no error. It does not check the body's length itself.
    bool success = false;
    // Bytes of the body received so far (Progress, Finished).
    uint64_t received = 0;
    // The body's length as the response declared it, where the bytes saved are the bytes
    // sent (no content coding); none when the response did not say.
    std::optional<uint64_t> declared_length;
    // Requested: stops the download later (it then finishes without success). Safe to call
    // after the download has ended.
    std::function<void()> cancel;
};

// Back and forward buttons in the window's title bar; each label is the button's tool tip and
// accessible name.
struct NavigationButtons {
    std::string back_label;
    std::string forward_label;
};

// What a new window and its web view are built from.
struct WindowSpec {
    std::string label;
    // An absolute address; packaged content is served under App::asset_url. Empty: the web view
    // opens nothing, so that its history stays empty until the shell loads the first page.
    std::string url;
    std::string title;
    std::string user_agent;
    Size size{800, 600};
    std::optional<Size> min_size;
    bool resizable = true;
    bool maximized = false;
    bool always_on_top = false;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    Theme theme = Theme::System;
    // The title bar is see-through and the page runs under it.
    bool transparent_title_bar = false;
    bool hidden_title = false;
    // The window's own background and that of its title bar; the web view keeps its own.
    std::optional<Rgba> background_color;
    bool incognito = false;
    // Where the web view keeps its data (cookies, storage), in a "webview" folder of it; empty
    // for the application's data folder. Windows share one store: the first window's counts.
    std::filesystem::path data_folder;
    std::string tabbing_identifier;
    std::string proxy_url;
    // Pages receive file drops themselves when the shell's own drop handling is off.
    bool drag_drop_handler = true;
    std::vector<std::string> browser_arguments;
    std::vector<UserScript> scripts;

    // The extension controller the web view is built with; its session is the controller's.
    std::shared_ptr<ExtensionController> extension_controller;

    // Title-bar buttons, created disabled; none: no buttons (and no title bar made for them).
    std::optional<NavigationButtons> navigation_buttons;

    // Present for a popup: the web view that asked, whose session and processes it shares.
    std::shared_ptr<Window> opener;
    WindowFeatures features;

    // Runs once the web view exists, before it starts to load `url`: what must meet the first
    // page's requests (the answers to its site's challenges) is put in place here. The window
    // around the web view is not built yet, so the hook only sets handlers.
    std::function<void(const std::shared_ptr<Window>&)> before_first_load;

    // Answers a page's request for a new window: the window to show it in, or null to deny.
    std::function<std::shared_ptr<Window>(Window& opener, const std::string& url, const WindowFeatures&)> on_new_window;
    std::function<void(Window&, const std::string& title)> on_title_changed;
    // The web view's own downloads, with the label of the window that started them; also after
    // that window has closed. Requested: answer whether to go on. Finished: the answer is ignored.
    std::function<bool(const std::string& label, DownloadEvent&)> on_download;
};

// Requests of the engine and events of the web view that the shell answers. Handlers run on
// the main thread. A handler that is not set leaves the default: script dialogs and certificate
// errors get the engine's own handling, an authentication challenge goes on without a
// credential (the server's refusal is shown), a page's request to close its window is ignored.
struct WebViewHandlers {
    // Answers whether the shell took the dialog; one it did not take gets the engine's handling.
    std::function<bool(std::shared_ptr<ScriptDialog>)> script_dialog;
    std::function<void(std::shared_ptr<AuthChallenge>)> authenticate;
    // Answers whether to trust this certificate for its host from now on and load the address
    // again.
    std::function<bool(const CertificateError&)> certificate_error;
    // The page called window.close().
    std::function<void()> close_requested;
    // Whether the web view can go back or forward changed.
    std::function<void(HistoryState)> history_changed;
    // A navigation button was pressed: back or forward.
    std::function<void(bool back)> navigation_button;
};

// A window with its web view. Every method must be called on the main thread; a window that
// was closed answers every call with an error.
class Window {
public:
    explicit Window(std::string label)
        : m_label(std::move(label))
    {
    }
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return m_label; }

    virtual bool is_alive() const = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status close() = 0;
    virtual Status set_focus() = 0;
    // Makes this window the one that answers a launch of the program: the launcher's feedback
    // ends when the window is next shown, at once when it is shown already, and the next
    // set_focus takes the focus with the time of the launch.
    virtual Status answer_launch(const Launch&) = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual Status set_fullscreen(bool) = 0;
    virtual Status set_title(const std::string&) = 0;
    virtual Status set_theme(Theme) = 0;
    // The window's and its title bar's background, not the web view's.
    virtual Status set_background_color(Rgba) = 0;
    virtual Status set_decorations(bool) = 0;
    virtual Status set_size(Size) = 0;
    virtual Status set_position(Point) = 0;

    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<Size> size() const = 0;
    virtual Result<Point> position() const = 0;

    // The web view.
    virtual Result<std::string> url() const = 0;
    virtual Status load_url(const std::string& url) = 0;
    virtual Status reload() = 0;
    virtual Status go_back() = 0;
    virtual Status go_forward() = 0;
    virtual Status eval(const std::string& script) = 0;
    virtual Status set_zoom(double factor) = 0;
    // Pastes the clipboard's text without its formatting where the page has the focus; the page
    // sees a paste event as for any paste.
    virtual Status paste_as_plain_text() = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Status set_always_on_top(bool) = 0;
    virtual Result<bool> is_always_on_top() const = 0;
    // Clears every kind of website data of the web view's session; `done` runs on the main thread.
    virtual void clear_browsing_data(std::function<void(Status)> done) = 0;
    // The cookies of the web view's store: all of them, or those it would send to `url`, in the
    // store's order. `done` runs on the main thread.
    virtual void get_cookies(const std::optional<std::string>& url, std::function<void(Result<std::vector<Cookie>>)> done) = 0;
    virtual Status set_resizable(bool) = 0;
    // The theme the window shows: light or dark.
    virtual Result<Theme> theme() const = 0;
    virtual Status start_dragging() = 0;
    // Opens the print dialog for the page; the user's choice there starts the printing.
    virtual Status print() = 0;
    // Shows the page's web inspector, or closes it when it is open.
    virtual Status toggle_inspector() = 0;

    virtual Result<HistoryState> history_state() const = 0;
    // Enables the title-bar buttons of `WindowSpec::navigation_buttons`; an error without them.
    virtual Status set_navigation_buttons_state(HistoryState) = 0;

    // Set on the main thread; the backend calls a copy, so a handler may replace itself.
    WebViewHandlers& handlers() { return m_handlers; }

    // Objects that live exactly as long as the web view: set once per key, released once
    // when the web view goes away.
    void attach(const std::string& key, std::shared_ptr<void> object) { m_attachments.emplace(key, std::move(object)); }
    std::shared_ptr<void> attachment(const std::string& key) const
    {
        auto it = m_attachments.find(key);
        return it == m_attachments.end() ? nullptr : it->second;
    }

protected:
    // Lets go of everything the shell attached to the web view, handlers included.
    void release_attachments()
    {
        m_attachments.clear();
        m_handlers = {};
    }

private:
    std::string m_label;
    std::map<std::string, std::shared_ptr<void>> m_attachments;
    WebViewHandlers m_handlers;
};

} // namespace trov::shell
