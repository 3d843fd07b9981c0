/*
 * Builds one top-level GTK window around a WebKit web view and passes the signals of both to the
 * App. create makes the content manager, or shares the opener's for a popup, then the settings and
 * the view. It starts the first load and then builds the GTK window around the view. Each signal
 * carries its own heap weak_ptr, so a handler does nothing once the window object has ended.
 * on_destroy clears m_window and m_webview, and every later operation then answers through gone(),
 * since act and read check m_window before they touch GTK.
 */
#include "shell/gtk/gtk_window.h"

#include "shell/gtk/gtk_application.h"
#include "shell/gtk/gtk_context_services.h"
#include "shell/gtk/gtk_cookie_jar.h"
#include "shell/gtk/gtk_extensions.h"
#include "shell/gtk/gtk_invoke_channel.h"
#include "shell/gtk/gtk_key_router.h"
#include "shell/gtk/gtk_message_channels.h"
#include "shell/gtk/gtk_page_tools.h"
#include "shell/gtk/gtk_page_requests.h"
#include "shell/gtk/gtk_window_drag.h"
#include "shell/gtk/gtk_window_preparation.h"

#include "shell/window_features.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace trov::shell::gtk {

namespace {

// The view's data key that holds a weak pointer to its window, which from_webview reads back.
constexpr const char* window_key = "trov-window";

// A size or position for GTK's int parameters: never a cast of NaN, an infinity or a number out
// of the int's range, which are undefined.
int pixels(double value)
{
    // A value for which window_coordinate gives no answer becomes 0.
    return int(window_coordinate(value).value_or(0));
}

using WeakWindow = std::weak_ptr<GtkShellWindow>;

// Destroy notify for the weak pointer that connect allocates; GLib calls it when the handler is
// disconnected or the instance is finalized.
void delete_weak(gpointer data, GClosure*)
{
    delete static_cast<WeakWindow*>(data);
}

// Empty once the window object has ended, and each handler then returns at once.
std::shared_ptr<GtkShellWindow> lock(gpointer data)
{
    return static_cast<WeakWindow*>(data)->lock();
}

template<typename Handler>
void connect(gpointer instance, const char* signal, Handler handler, const WeakWindow& weak)
{
    // Each connection gets its own WeakWindow, which delete_weak frees.
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WeakWindow(weak), delete_weak, GConnectFlags(0));
}

void add_page_script(WebKitUserContentManager* manager, const UserScript& source)
{
    // Injected at document start, into the top frame only or into every frame, as the script asks.
    WebKitUserScript* script = webkit_user_script_new(source.source.c_str(),
        source.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

const char* transparent_bar_css = "headerbar.trov-transparent { background: transparent; border: none; box-shadow: none; }";

} // namespace

// Stores only the app and a copy of the spec; create builds the view and the window.
GtkShellWindow::GtkShellWindow(App& app, const WindowSpec& spec)
    : Window(spec.label)
    , m_app(app)
    , m_spec(spec)
{
}

GtkShellWindow::~GtkShellWindow()
{
    // The provider is the one set_background_color creates, and this object holds its reference.
    if (m_background_css)
        g_object_unref(m_background_css);
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

// Empty for a view that create did not make, and once its window object has ended.
std::shared_ptr<GtkShellWindow> GtkShellWindow::from_webview(WebKitWebView* webview)
{
    auto* weak = static_cast<WeakWindow*>(g_object_get_data(G_OBJECT(webview), window_key));
    return weak ? weak->lock() : nullptr;
}

Result<std::shared_ptr<GtkShellWindow>> GtkShellWindow::create(App& app, GtkAppRegistration* registration, const WindowSpec& spec,
    WebKitWebContext* context, WebKitWebView* related)
{
    // Owned by a shared_ptr from the start, so that weak pointers to it can go into the signal
    // data below.
    std::shared_ptr<GtkShellWindow> self(new GtkShellWindow(app, spec));
    WeakWindow weak = self;

    // A popup shares its opener's content manager, scripts and handlers included: the engine
    // gives related web views one manager.
    WebKitUserContentManager* manager = related ? nullptr : webkit_user_content_manager_new();
    // Only a window with its own manager installs the invoke channel, the message channels and the
    // spec's scripts; a popup gets them through its opener's manager.
    if (manager) {
        invoke_channel::install(manager, self->label());
        message_channels::install(manager, app.message_channels());
        for (const auto& script : spec.scripts)
            add_page_script(manager, script);
    }
    // The scripts live in the content manager now; the window need not keep another copy.
    self->m_spec.scripts.clear();

    WebKitSettings* settings = webkit_settings_new();
    if (!spec.user_agent.empty())
        webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
    // Pages open windows with window.open without a user gesture; the shell decides what opens.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    // The inspector is enabled whenever TROV_DEVTOOLS is set, whatever its value.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TROV_DEVTOOLS") != nullptr);

    GtkWidget* webview;
    // A related view takes its context and content manager from the opener, so only the settings
    // are passed.
    if (related) {
        webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, nullptr));
    } else {
        webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings",
            settings, nullptr));
    }
    g_object_unref(settings);
    self->m_webview = WEBKIT_WEB_VIEW(webview);
    // Extension content goes in before the first page loads.
    if (auto* extensions = GtkExtensionController::from(spec.extension_controller); extensions && !related)
        extensions->attach(self->m_webview);
    else if (related)
        GtkExtensionController::attach_popup(self->m_webview, related);
    // Lets from_webview find this window from the view; the weak pointer is freed along with the
    // view's data.
    g_object_set_data_full(G_OBJECT(webview), window_key, new WeakWindow(weak), [](gpointer data) { delete static_cast<WeakWindow*>(data); });
    // Captures only the weak pointer, so the binding never keeps the window alive, and it does
    // nothing once the view is gone.
    self->m_document.set_reported([weak](const DocumentBinding& binding, const std::string& address) {
        if (auto window = weak.lock(); window && window->m_webview)
            invoke_channel::document_reported(window->m_webview, binding, address);
    });
    // Connected before the first load starts below, so that the first load-changed and create
    // signals reach this window.
    self->connect_view_signals();
    // The view was given the manager as a property; the reference from
    // webkit_user_content_manager_new is dropped here.
    if (manager)
        g_object_unref(manager);

    // The engine starts the page's processes now, and they start while the window is built; the
    // context's cookie storage follows, so that the web process starts first. A popup receives
    // its page from the engine once it is handed back as the target of the request.
    if (spec.before_first_load)
        spec.before_first_load(self);
    if (!related) {
        if (!spec.url.empty())
            webkit_web_view_load_uri(self->m_webview, spec.url.c_str());
        first_load_started(context);
    }
    // The callback runs only once, so it is cleared, and whatever it captures is not kept for the
    // window's lifetime.
    self->m_spec.before_first_load = nullptr;

    // With a registration the window belongs to the GtkApplication; without one it is a plain
    // top-level window.
    GtkApplication* application = registration ? registration->get() : nullptr;
    GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->m_window = GTK_WINDOW(window);
    // An extra reference, so that m_window stays a valid object until on_destroy drops it.
    g_object_ref(window);
    gtk_window_set_title(self->m_window, spec.title.c_str());
    Size size = spec.size;
    // Only a popup takes the width and height given to window.open, each falling back to the
    // spec's size.
    if (spec.opener) {
        size.width = spec.features.width.value_or(size.width);
        size.height = spec.features.height.value_or(size.height);
    }
    gtk_window_set_default_size(self->m_window, pixels(size.width), pixels(size.height));
    // The position applies only when both x and y are given.
    if (spec.opener && spec.features.x && spec.features.y)
        gtk_window_move(self->m_window, pixels(*spec.features.x), pixels(*spec.features.y));
    if (spec.min_size) {
        // Only the minimum size is filled in; the other fields stay zero and are not read under
        // GDK_HINT_MIN_SIZE.
        GdkGeometry hints {};
        hints.min_width = pixels(spec.min_size->width);
        hints.min_height = pixels(spec.min_size->height);
        gtk_window_set_geometry_hints(self->m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(self->m_window, spec.resizable);
    gtk_window_set_keep_above(self->m_window, spec.always_on_top);
    self->m_always_on_top = spec.always_on_top;
    gtk_window_set_decorated(self->m_window, spec.decorations);
    // An accessory program keeps its windows out of the taskbar.
    gtk_window_set_skip_taskbar_hint(self->m_window, app.activation_policy() == ActivationPolicy::Accessory);
    // Either look needs a custom header bar; it keeps the close button and shows the title unless
    // the title is hidden.
    if (spec.transparent_title_bar || spec.hidden_title) {
        GtkWidget* bar = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
        if (!spec.hidden_title)
            gtk_header_bar_set_title(GTK_HEADER_BAR(bar), spec.title.c_str());
        if (spec.transparent_title_bar) {
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, transparent_bar_css, -1, nullptr);
            // The provider goes on the bar's own style context, together with the class its CSS
            // selects.
            gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            gtk_style_context_add_class(gtk_widget_get_style_context(bar), "trov-transparent");
            g_object_unref(css);
        }
        gtk_widget_show(bar);
        gtk_window_set_titlebar(self->m_window, bar);
    }
    if (spec.navigation_buttons)
        add_navigation_buttons(self->m_window, *spec.navigation_buttons);
    // Recorded here so that is_maximized answers true before any window-state event arrives.
    if (spec.maximized) {
        gtk_window_maximize(self->m_window);
        self->m_maximized = true;
    }
    gtk_container_add(GTK_CONTAINER(window), webview);
    route_keys_to_page_first(self->m_window, self->m_webview, app.clock());
    track_window_drags(self->m_webview);
    gtk_widget_show(webview);
    // Applied after the title bar exists, because set_background_color styles whatever title bar
    // it finds at that point.
    if (spec.background_color)
        (void)self->set_background_color(*spec.background_color);
    // Only an explicit theme is applied; System leaves the application-wide GTK setting as it is.
    if (spec.theme != Theme::System)
        (void)self->set_theme(spec.theme);

    self->connect_window_signals();
    // A popup is shown by on_ready_to_show once the engine has its page; any other window that
    // starts hidden is prepared instead.
    if (spec.visible && !related)
        (void)self->show();
    else if (!related)
        prepare_hidden_window(self);
    return self;
}

void GtkShellWindow::connect_view_signals()
{
    WeakWindow weak = weak_from_this();
    connect(m_webview, "load-changed", on_load_changed, weak);
    connect(m_webview, "notify::title", on_title, weak);
    connect(m_webview, "create", on_create, weak);
    connect(m_webview, "ready-to-show", on_ready_to_show, weak);
    connect(m_webview, "web-process-terminated", on_web_process_terminated, weak);
    // connect_script_dialogs finds the window through from_webview at each signal rather than
    // through a weak pointer of its own.
    connect_script_dialogs(m_webview);
    connect_authentication(m_webview);
    connect_history(m_webview);
}

void GtkShellWindow::connect_window_signals()
{
    WeakWindow weak = weak_from_this();
    connect(m_window, "delete-event", on_delete, weak);
    connect(m_window, "destroy", on_destroy, weak);
    connect(m_window, "window-state-event", on_window_state, weak);
}

Status GtkShellWindow::gone() const
{
    // The NotFound kind lets callers tell a closed window apart from other failures.
    return make_error("the window `" + label() + "` is closed", ErrorKind::NotFound);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto self = lock(data);
    if (!self)
        return FALSE;
    // TRUE from delete-event stops GTK from destroying the window, so the App's refusal keeps it
    // open.
    return !self->m_app.handle_close_requested(*self);
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto self = lock(data);
    // A second destroy, or one that comes after the object has ended, does nothing.
    if (!self || !self->m_window)
        return;
    GtkWindow* window = self->m_window;
    // Both pointers are cleared first, so that the steps below and anything they run see a closed
    // window.
    self->m_window = nullptr;
    self->m_webview = nullptr;
    self->release_attachments();
    self->m_app.handle_window_destroyed(*self);
    // The reference taken in create is dropped last, after the App has been told.
    g_object_unref(window);
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    if (auto self = lock(data)) {
        // Only the bits in changed_mask are copied; the other flags keep what the operations
        // recorded.
        if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
            self->m_fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            self->m_minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
            self->m_maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    }
    return FALSE;
}

void GtkShellWindow::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data)
{
    auto self = lock(data);
    if (!self)
        return;
    // On commit the new document is bound before the App hears of it, and the invoke channel
    // learns whether this window is a popup.
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->m_document.commit(webview, invoke_channel::private_world, self);
        invoke_channel::page_committed(webview, self->m_spec.opener != nullptr);
        self->m_app.handle_document_committed(*self);
    }
    // Only started and finished reach the App as page loads; committed and redirected do not.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri(webview);
    self->m_app.handle_page_load(*self, uri ? uri : "", event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
}

void GtkShellWindow::on_title(WebKitWebView* webview, GParamSpec*, gpointer data)
{
    auto self = lock(data);
    if (!self || !self->m_spec.on_title_changed)
        return;
    const char* title = webkit_web_view_get_title(webview);
    self->m_spec.on_title_changed(*self, title ? title : "");
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto self = lock(data);
    if (!self || !self->m_spec.on_new_window)
        return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A request with no address, or an empty one, opens about:blank.
    std::string url = uri && *uri ? uri : "about:blank";
    WindowFeatures features = invoke_channel::take_open_features(*self, url);
    auto popup = self->m_spec.on_new_window(*self, url, features);
    // The engine needs the popup's own web view; anything that is not a GtkShellWindow with a view
    // returns null, and the engine then opens no window.
    auto* window = dynamic_cast<GtkShellWindow*>(popup.get());
    if (!window || !window->m_webview)
        return nullptr;
    return GTK_WIDGET(window->m_webview);
}

void GtkShellWindow::on_ready_to_show(WebKitWebView*, gpointer data)
{
    // Only a popup that its spec wants visible is shown here; create left it hidden until this
    // point.
    if (auto self = lock(data); self && self->m_spec.opener && self->m_spec.visible)
        (void)self->show();
}

void GtkShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    if (auto self = lock(data))
        self->m_app.handle_web_process_terminated(*self);
}

// Window operations: each answers that the window is closed once it is.
template<typename F>
Status GtkShellWindow::act(F&& change)
{
    if (!m_window)
        return gone();
    change();
    return {};
}

template<typename T, typename F>
Result<T> GtkShellWindow::read(F&& query) const
{
    // A closed window answers with the same error that act gives.
    if (!m_window)
        return gone().error();
    return T(query());
}

Status GtkShellWindow::show()
{
    return act([&] { gtk_widget_show(GTK_WIDGET(m_window)); });
}

Status GtkShellWindow::hide()
{
    return act([&] { gtk_widget_hide(GTK_WIDGET(m_window)); });
}

Status GtkShellWindow::close()
{
    return act([&] { gtk_widget_destroy(GTK_WIDGET(m_window)); });
}

Status GtkShellWindow::set_focus()
{
    return act([&] {
        // The window manager lets a window take the focus from what the user did meanwhile only
        // when it names a time after that; the launch that asked for the window has one.
        if (m_launch_time)
            gtk_window_present_with_time(m_window, *std::exchange(m_launch_time, std::nullopt));
        else
            gtk_window_present(m_window);
    });
}

Status GtkShellWindow::minimize()
{
    return act([&] {
        gtk_window_iconify(m_window);
        // The flag is set at once; on_window_state sets it again when the window manager reports
        // the change.
        m_minimized = true;
    });
}

Status GtkShellWindow::unminimize()
{
    return act([&] {
        gtk_window_deiconify(m_window);
        m_minimized = false;
    });
}

Status GtkShellWindow::maximize()
{
    return act([&] {
        gtk_window_maximize(m_window);
        m_maximized = true;
    });
}

Status GtkShellWindow::unmaximize()
{
    return act([&] {
        gtk_window_unmaximize(m_window);
        m_maximized = false;
    });
}

Status GtkShellWindow::set_fullscreen(bool fullscreen)
{
    return act([&] {
        if (fullscreen)
            gtk_window_fullscreen(m_window);
        else
            gtk_window_unfullscreen(m_window);
        m_fullscreen = fullscreen;
    });
}

Status GtkShellWindow::set_title(const std::string& title)
{
    return act([&] { gtk_window_set_title(m_window, title.c_str()); });
}

Status GtkShellWindow::set_theme(Theme theme)
{
    return act([&] {
        // m_theme records this window's choice, but the setting applies to the whole application,
        // so the last window that sets it decides for all.
        m_theme = theme;
        // GTK 3 keeps the dark preference for the whole application; the web view follows it.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
    });
}

Status GtkShellWindow::set_background_color(Rgba color)
{
    return act([&] {
        // The window and its title bar take the colour; the web view keeps its own, so that a
        // page with a transparent background is not painted over. One style provider per window,
        // reloaded with each colour, so that colours do not pile up.
        if (!m_background_css) {
            // Created once and added to the window and to the title bar, if one exists at that
            // point; a title bar set later does not get it.
            m_background_css = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)), GTK_STYLE_PROVIDER(m_background_css),
                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            if (GtkWidget* bar = gtk_window_get_titlebar(m_window))
                gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(m_background_css),
                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        char css[160];
        // Alpha goes from the 0 to 255 range to 0 to 1 with three decimals: 128 becomes 0.502.
        std::snprintf(css, sizeof css, "window, headerbar { background-color: rgba(%u,%u,%u,%.3f); }", color.red, color.green, color.blue,
            color.alpha / 255.0);
        // Reloading replaces the provider's rules, so only the latest colour applies.
        gtk_css_provider_load_from_data(m_background_css, css, -1, nullptr);
    });
}

Status GtkShellWindow::set_decorations(bool decorations)
{
    return act([&] { gtk_window_set_decorated(m_window, decorations); });
}

Status GtkShellWindow::set_size(Size size)
{
    return act([&] {
        // A realized window is resized, never below 1 by 1; before it is realized, the size
        // becomes the default it opens with.
        if (gtk_widget_get_realized(GTK_WIDGET(m_window)))
            gtk_window_resize(m_window, std::max(1, pixels(size.width)), std::max(1, pixels(size.height)));
        else
            gtk_window_set_default_size(m_window, pixels(size.width), pixels(size.height));
    });
}

Status GtkShellWindow::set_position(Point position)
{
    return act([&] { gtk_window_move(m_window, pixels(position.x), pixels(position.y)); });
}

Status GtkShellWindow::set_resizable(bool resizable)
{
    return act([&] { gtk_window_set_resizable(m_window, resizable); });
}

Status GtkShellWindow::set_always_on_top(bool on_top)
{
    return act([&] {
        gtk_window_set_keep_above(m_window, on_top);
        m_always_on_top = on_top;
    });
}

Result<bool> GtkShellWindow::is_visible() const
{
    return read<bool>([&] { return gtk_widget_get_visible(GTK_WIDGET(m_window)); });
}

Result<bool> GtkShellWindow::is_fullscreen() const
{
    return read<bool>([&] { return m_fullscreen; });
}

Result<bool> GtkShellWindow::is_minimized() const
{
    return read<bool>([&] { return m_minimized; });
}

Result<bool> GtkShellWindow::is_maximized() const
{
    // True from either the recorded flag or GTK's own answer, so a maximize asked for before the
    // window is mapped still counts.
    return read<bool>([&] { return m_maximized || gtk_window_is_maximized(m_window); });
}

Result<bool> GtkShellWindow::is_decorated() const
{
    return read<bool>([&] { return gtk_window_get_decorated(m_window); });
}

Result<bool> GtkShellWindow::is_focused() const
{
    return read<bool>([&] { return gtk_window_is_active(m_window); });
}

Result<bool> GtkShellWindow::is_always_on_top() const
{
    return read<bool>([&] { return m_always_on_top; });
}

Result<Size> GtkShellWindow::size() const
{
    return read<Size>([&] {
        int width = 0;
        int height = 0;
        gtk_window_get_size(m_window, &width, &height);
        return Size{double(width), double(height)};
    });
}

Result<Point> GtkShellWindow::position() const
{
    return read<Point>([&] {
        int x = 0;
        int y = 0;
        gtk_window_get_position(m_window, &x, &y);
        return Point{double(x), double(y)};
    });
}

Result<std::string> GtkShellWindow::url() const
{
    return read<std::string>([&] {
        const char* uri = webkit_web_view_get_uri(m_webview);
        return uri ? uri : "";
    });
}

Status GtkShellWindow::load_url(const std::string& url)
{
    return act([&] {
        // Dialogs still waiting on the current document are dismissed before the navigation
        // starts.
        end_script_dialogs(m_webview);
        webkit_web_view_load_uri(m_webview, url.c_str());
    });
}

Status GtkShellWindow::reload()
{
    return act([&] {
        end_script_dialogs(m_webview);
        webkit_web_view_reload(m_webview);
    });
}

Status GtkShellWindow::go_back()
{
    return act([&] {
        end_script_dialogs(m_webview);
        webkit_web_view_go_back(m_webview);
    });
}

Status GtkShellWindow::go_forward()
{
    return act([&] {
        end_script_dialogs(m_webview);
        webkit_web_view_go_forward(m_webview);
    });
}

Status GtkShellWindow::eval(const std::string& script)
{
    return act([&] {
        // No callback is given, so the script's result and any error are dropped.
        webkit_web_view_evaluate_javascript(m_webview, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

Status GtkShellWindow::set_zoom(double factor)
{
    return act([&] {
        // Setting the level the view already has still costs the engine a round of work.
        if (webkit_web_view_get_zoom_level(m_webview) != factor)
            webkit_web_view_set_zoom_level(m_webview, factor);
    });
}

Status GtkShellWindow::paste_as_plain_text()
{
    return act([&] { webkit_web_view_execute_editing_command(m_webview, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT); });
}

void GtkShellWindow::clear_browsing_data(std::function<void(Status)> done)
{
    // A closed window answers through done at once.
    if (!m_webview) {
        done(gone());
        return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(m_webview));
    // The callback goes on the heap for the asynchronous call; the completion takes it back into a
    // unique_ptr, which frees it on both paths.
    auto* callback = new std::function<void(Status)>(std::move(done));
    // Clears every kind of website data of the view's context for all time (timespan 0), so other
    // views that share the context lose theirs too.
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
            GError* error = nullptr;
            if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                (*done)({});
            } else {
                (*done)(make_error(error ? error->message : "clearing failed"));
                g_clear_error(&error);
            }
        },
        callback);
}

void GtkShellWindow::get_cookies(const std::optional<std::string>& url, std::function<void(Result<std::vector<Cookie>>)> done)
{
    if (!m_webview) {
        done(gone().error());
        return;
    }
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(m_webview));
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    // The cookie manager belongs to the view's web context, so the cookies are those that the
    // context's views share.
    read_cookies(manager, url, std::move(done));
}

Status GtkShellWindow::start_dragging()
{
    if (!m_window)
        return gone();
    return start_window_drag(m_webview);
}

Status GtkShellWindow::print()
{
    return act([&] { show_print_dialog(m_window, m_webview); });
}

Status GtkShellWindow::toggle_inspector()
{
    return act([&] { toggle_web_inspector(m_webview); });
}

Result<Theme> GtkShellWindow::theme() const
{
    return read<Theme>([&] {
        // An explicit theme answers as it was set; for System, the dark preference or a theme name
        // containing "dark" means Dark, as with a name such as Adwaita-dark. The match is
        // case-sensitive, so a name with "Dark" does not count.
        if (m_theme != Theme::System)
            return m_theme;
        gboolean dark = FALSE;
        char* name = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
        bool dark_theme = dark || (name && std::string_view(name).find("dark") != std::string_view::npos);
        g_free(name);
        return dark_theme ? Theme::Dark : Theme::Light;
    });
}

} // namespace trov::shell::gtk
