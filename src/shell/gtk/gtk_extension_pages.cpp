// Extension pages on WebKitGTK: a web view of the extension's own, with the extension's API,
// either in a window of its own or hidden. Messages are bound to the document that sent them as
// those of the shell's windows are (gtk_document_binding.h), and only a document of the
// extension's own origin is told its token: a page the view was led to elsewhere sends nothing.

#include "base/text.h"
#include "shell/gtk/gtk_context_services.h"
#include "shell/gtk/gtk_document_binding.h"
#include "shell/gtk/gtk_extension_parts.h"
#include "shell/gtk/gtk_extensions.h"
#include "shell_scripts.h"


namespace trov::shell::gtk {

namespace {

constexpr const char* private_world = "trov-extension-page";
constexpr const char* page_key = "trov-extension-page";

// Extension pages keep their timers running at the rate they ask for while hidden, as the
// background pages of extensions do in browsers; the engine would otherwise fire them at most
// about once a second.
void keep_timers_when_hidden(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

void add_page_script(WebKitUserContentManager* manager, const std::string& source, const char* world)
{
    WebKitUserScript* script = world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                                     : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

class GtkExtensionPage final : public ExtensionPage, public std::enable_shared_from_this<GtkExtensionPage> {
public:
    GtkExtensionPage(const ExtensionPageSpec& spec, std::weak_ptr<GtkExtensionController> controller)
        : ExtensionPage(spec.id)
        , m_extension(spec.extension)
        , m_origin(spec.origin)
        , m_controller(std::move(controller))
    {
    }

    ~GtkExtensionPage() override
    {
        if (m_toplevel) {
            if (m_view)
                gtk_widget_destroy(m_toplevel);
            g_object_unref(m_toplevel);
        }
    }

    // `related`, when given, is another extension page whose web process this one joins.
    void build(WebKitWebContext* context, WebKitWebView* related, const ExtensionPageSpec& spec)
    {
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        DocumentBinding::install(manager, private_world);
        add_page_script(manager, std::string(scripts::extension_relay), private_world);
        add_page_script(manager, std::string(scripts::extension_page_transport), nullptr);
        for (const auto& source : spec.scripts)
            add_page_script(manager, source, nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "trovExtensionPage", private_world);
        connect(manager, "script-message-with-reply-received::trovExtensionPage", G_CALLBACK(on_message));

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, g_getenv("TROV_DEVTOOLS") != nullptr);
        keep_timers_when_hidden(settings);
        // A related view shares its web process; the engine still keeps each origin's storage
        // and documents apart.
        m_view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", manager, "settings",
                                               settings, nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                               "settings", settings, nullptr));
        g_object_unref(settings);
        g_object_unref(manager);
        g_object_set_data_full(G_OBJECT(m_view), page_key, new Weak(weak_from_this()), [](gpointer data) { delete static_cast<Weak*>(data); });
        // Only a document of the extension's own origin is bound; one the view was led to
        // elsewhere gets no token.
        m_binding.set_admission([this](const CommittedDocument& document) { return is_own(document); });
        connect(m_view, "load-changed", G_CALLBACK(on_load_changed));
        set_cross_origin(spec.cross_origin);

        if (spec.window) {
            // The page's window.close() closes its window.
            connect(m_view, "close", G_CALLBACK(on_close));
            m_toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(m_toplevel), spec.window->title.c_str());
            gtk_window_set_default_size(GTK_WINDOW(m_toplevel), int(spec.window->size.width), int(spec.window->size.height));
            gtk_window_set_position(GTK_WINDOW(m_toplevel), GTK_WIN_POS_CENTER);
            connect(m_toplevel, "window-state-event", G_CALLBACK(on_window_state));
        } else {
            // A hidden page sits in an offscreen window that is never shown: the engine knows
            // the page is hidden and never paints it. Shown, the offscreen window made the page
            // count as visible, and the engine rendered frames at full speed for seconds after
            // every load.
            m_toplevel = gtk_offscreen_window_new();
        }
        g_object_ref_sink(m_toplevel);
        connect(m_toplevel, "destroy", G_CALLBACK(on_destroy));
        gtk_container_add(GTK_CONTAINER(m_toplevel), GTK_WIDGET(m_view));
        if (spec.window)
            gtk_widget_show_all(m_toplevel);
        else
            gtk_widget_show(GTK_WIDGET(m_view));
        webkit_web_view_load_uri(m_view, spec.url.c_str());
        first_load_started(context);
        if (spec.window)
            (void)bring_to_front();
    }

    // The extension, when this view asks for `uri` on its behalf: for the document it is loading
    // or for a document of the extension's own, also one that has committed and not yet reported
    // itself (its files load at once). A page of another origin it was led to asks as any web
    // page does.
    std::string requester_for(std::string_view uri) const
    {
        if (!m_view)
            return {};
        const char* loading = webkit_web_view_get_uri(m_view);
        bool own_load = loading && uri == loading && uri.starts_with(m_origin + "/");
        auto awaited = m_binding.awaited();
        bool starting = awaited && is_own(*awaited);
        return own_load || starting || shows_extension() ? m_extension : std::string();
    }

    WebKitWebView* view() const { return m_view; }
    bool is_alive() const override { return m_view != nullptr; }
    bool is_visible() const override { return m_view && m_windowed() && gtk_widget_get_visible(m_toplevel); }
    bool is_minimized() const override { return m_view && m_minimized; }

    Status bring_to_front() override
    {
        if (!m_view)
            return gone();
        if (m_windowed()) {
            gtk_window_deiconify(GTK_WINDOW(m_toplevel));
            gtk_window_present(GTK_WINDOW(m_toplevel));
            m_minimized = false;
        }
        return {};
    }

    Status load_url(const std::string& url) override
    {
        if (!m_view)
            return gone();
        webkit_web_view_load_uri(m_view, url.c_str());
        return {};
    }

    Status reload() override
    {
        if (!m_view)
            return gone();
        webkit_web_view_reload(m_view);
        return {};
    }

    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override
    {
        using Done = std::function<void(std::optional<std::string>)>;
        if (!m_view) {
            done(std::string());
            return;
        }
        auto* boxed = new Done(std::move(done));
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                g_clear_error(&error);
                std::optional<std::string> text = value ? page_answer(value) : std::string();
                if (value)
                    g_object_unref(value);
                (*done)(std::move(text));
            },
            boxed);
    }

    void set_cross_origin(const std::vector<std::string>& patterns) override
    {
        if (!m_view)
            return;
        std::vector<const char*> list;
        for (const auto& pattern : patterns)
            list.push_back(pattern.c_str());
        list.push_back(nullptr);
        webkit_web_view_set_cors_allowlist(m_view, list.data());
    }

    void close() override
    {
        if (!m_view || !m_toplevel)
            return;
        // Never inside one of the engine's own signals: the window goes on a later turn.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer widget) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(widget));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(m_toplevel), g_object_unref);
    }

private:
    using Weak = std::weak_ptr<GtkExtensionPage>;

    bool m_windowed() const { return m_toplevel && GTK_IS_WINDOW(m_toplevel) && !GTK_IS_OFFSCREEN_WINDOW(m_toplevel); }
    Status gone() const { return make_error("the extension page is closed", ErrorKind::NotFound); }

    bool is_own(const CommittedDocument& document) const { return document.port == 0 && document.scheme + "://" + document.host == m_origin; }

    // Whether the document bound last is one of the extension's own.
    bool shows_extension() const { return m_view && !m_binding.token().empty() && is_own(m_binding.document()); }

    void connect(gpointer instance, const char* signal, GCallback callback)
    {
        g_signal_connect_data(instance, signal, callback, new Weak(weak_from_this()), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
            GConnectFlags(0));
    }

    static std::shared_ptr<GtkExtensionPage> lock(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto self = lock(data);
        if (self && event == WEBKIT_LOAD_FINISHED) {
            if (auto controller = self->m_controller.lock())
                controller->events().page_loaded(self->id());
        }
        if (!self || event != WEBKIT_LOAD_COMMITTED)
            return;
        // Whatever the old document had is void now; the new one reports itself to be bound.
        self->m_binding.commit(view, private_world, {});
        if (auto controller = self->m_controller.lock())
            controller->events().page_committed(self->id());
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto self = lock(data);
        Responder responder = reply_to(reply, value);
        auto controller = self ? self->m_controller.lock() : nullptr;
        auto text = extension_message(value,
            [&](std::string_view token) { return controller && self->shows_extension() && self->m_binding.holds(token); },
            "This document is not the extension's", responder);
        if (!text)
            return TRUE;
        ExtensionSender sender{self->m_extension, self->id(), nullptr};
        controller->events().message(sender, std::move(*text), std::move(responder));
        return TRUE;
    }

    static void on_close(WebKitWebView*, gpointer data)
    {
        if (auto self = lock(data))
            self->close();
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        if (auto self = lock(data); self && (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED))
            self->m_minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto self = lock(data);
        if (!self || !self->m_view)
            return;
        // The window took its web view with it; the page is gone for good.
        self->m_view = nullptr;
        auto* later = new Weak(self);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                if (auto page = static_cast<Weak*>(data)->lock()) {
                    if (auto controller = page->m_controller.lock())
                        controller->events().page_gone(page->id());
                }
                return G_SOURCE_REMOVE;
            },
            later, [](gpointer data) { delete static_cast<Weak*>(data); });
    }

    std::string m_extension;
    std::string m_origin;
    std::weak_ptr<GtkExtensionController> m_controller;
    GtkWidget* m_toplevel = nullptr;
    WebKitWebView* m_view = nullptr;
    DocumentBinding m_binding;
    bool m_minimized = false;
};

} // namespace

Result<std::shared_ptr<ExtensionPage>> open_extension_page(const std::weak_ptr<GtkExtensionController>& controller, WebKitWebContext* context,
    WebKitWebView* related, const ExtensionPageSpec& spec)
{
    auto page = std::make_shared<GtkExtensionPage>(spec, controller);
    page->build(context, related, spec);
    return std::shared_ptr<ExtensionPage>(page);
}

WebKitWebView* extension_page_view(const ExtensionPage& page)
{
    return static_cast<const GtkExtensionPage&>(page).view();
}

std::string extension_requesting(WebKitWebView* view, std::string_view uri)
{
    auto* weak = static_cast<std::weak_ptr<GtkExtensionPage>*>(g_object_get_data(G_OBJECT(view), page_key));
    auto page = weak ? weak->lock() : nullptr;
    return page ? page->requester_for(uri) : std::string();
}

} // namespace trov::shell::gtk
