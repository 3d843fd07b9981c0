#pragma once

// A window of the shell: a GtkWindow holding one WebKitWebView. Signals reach the application
// through weak references, so a closed window never runs a stale callback.

#include "shell/app.h"
#include "shell/gtk/gtk_document_binding.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace trov::shell::gtk {

class GtkAppRegistration;

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
public:
    // `context` serves the web view; `related` is the opener of a popup, whose session it shares.
    // The page starts to load before the window around it is built, and before the application
    // is registered for it.
    static Result<std::shared_ptr<GtkShellWindow>> create(App&, GtkAppRegistration*, const WindowSpec&, WebKitWebContext* context,
        WebKitWebView* related);
    ~GtkShellWindow() override;

    // The window that owns this web view, if it is one of ours.
    static std::shared_ptr<GtkShellWindow> from_webview(WebKitWebView*);

    bool is_alive() const override { return m_window != nullptr; }

    Status show() override;
    Status hide() override;
    Status close() override;
    Status set_focus() override;
    // Defined with the launch it answers.
    Status answer_launch(const Launch&) override;
    Status minimize() override;
    Status unminimize() override;
    Status maximize() override;
    Status unmaximize() override;
    Status set_fullscreen(bool) override;
    Status set_title(const std::string&) override;
    Status set_theme(Theme) override;
    Status set_background_color(Rgba) override;
    Status set_decorations(bool) override;
    Status set_size(Size) override;
    Status set_position(Point) override;

    Result<bool> is_visible() const override;
    Result<bool> is_fullscreen() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_maximized() const override;
    Result<bool> is_decorated() const override;
    Result<Size> size() const override;
    Result<Point> position() const override;

    Result<std::string> url() const override;
    Status load_url(const std::string&) override;
    Status reload() override;
    Status go_back() override;
    Status go_forward() override;
    Status eval(const std::string& script) override;
    Status set_zoom(double factor) override;
    Status paste_as_plain_text() override;
    Result<bool> is_focused() const override;
    Status set_always_on_top(bool) override;
    Result<bool> is_always_on_top() const override;
    void clear_browsing_data(std::function<void(Status)> done) override;
    void get_cookies(const std::optional<std::string>& url, std::function<void(Result<std::vector<Cookie>>)> done) override;
    Status set_resizable(bool) override;
    Status start_dragging() override;
    Status print() override;
    Status toggle_inspector() override;
    Result<Theme> theme() const override;
    // Defined with the navigation buttons.
    Result<HistoryState> history_state() const override;
    Status set_navigation_buttons_state(HistoryState) override;

    WebKitWebView* webview() const { return m_webview; }
    App& app() const { return m_app; }
    const WindowSpec& spec() const { return m_spec; }
    // The document the web view shows, as its page messages see it.
    const DocumentBinding& document() const { return m_document; }

private:
    GtkShellWindow(App&, const WindowSpec&);
    void connect_view_signals();
    void connect_window_signals();
    Status gone() const;
    template<typename F>
    Status act(F&& change);
    template<typename T, typename F>
    Result<T> read(F&& query) const;

    // Signal handlers.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void on_title(WebKitWebView*, GParamSpec*, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_ready_to_show(WebKitWebView*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

    App& m_app;
    WindowSpec m_spec;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_webview = nullptr;
    DocumentBinding m_document;

    // What was last asked for: a bare X server without a window manager reports none of it back.
    bool m_fullscreen = false;
    bool m_minimized = false;
    bool m_maximized = false;
    bool m_always_on_top = false;
    Theme m_theme = Theme::System;
    GtkCssProvider* m_background_css = nullptr;
    // The time of a launch this window answers, for the next set_focus.
    std::optional<uint32_t> m_launch_time;

};

} // namespace trov::shell::gtk
