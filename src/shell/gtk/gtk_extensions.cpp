/*
 * Connects extensions to the shell's WebKitGTK web views. On first use the controller registers
 * the extension scheme on its web context and serves each request by asking the host's events,
 * naming the extension whose page asked. Each shell web view becomes a tab, stored on the view as
 * object data and tracked through its load, history, title, window and destroy signals. Every
 * committed document gets a fresh token, kept in a map and told to the content worlds;
 * content-script messages are matched back to their tab by that token. Content recorded through
 * add_content is installed into every attached user content manager, and extension pages are
 * opened to share one web process.
 */
#include "shell/gtk/gtk_extensions.h"

#include "base/json_values.h"
#include "base/text.h"
#include "shell/gtk/gtk_document_binding.h"
#include "shell/gtk/gtk_extension_parts.h"
#include "shell/gtk/gtk_page_requests.h"
#include "shell/gtk/gtk_window.h"
#include "shell_scripts.h"

#include <algorithm>
#include <map>

namespace trov::shell::gtk {

namespace {

// Registered in context() as secure and CORS-enabled; serve_extension_resource answers every
// request made under it.
constexpr const char* extension_scheme = "webkit-extension";
// make_tab stores a TabHolder on the web view under this key, and tab_of reads it back. The holder
// is freed along with the view's data.
constexpr const char* tab_key = "trov-extension-tab";

// ---- tabs ----

// A shell web view as extensions see it, held weakly.
class GtkExtensionTab final : public ExtensionTab {
public:
    // The view is held through a GWeakRef, so a tab never keeps its web view alive; the destructor
    // clears the reference.
    explicit GtkExtensionTab(WebKitWebView* webview) { g_weak_ref_init(&m_webview, webview); }
    ~GtkExtensionTab() override { g_weak_ref_clear(&m_webview); }

    // Alive only while on_tab_destroy has not marked the tab and the weak reference still
    // resolves; `with` returns the fallback false otherwise.
    bool is_alive() const override { return !m_destroyed && with([](WebKitWebView*) { return true; }, false); }
    // An empty text means the view has no address yet, and none means the tab is gone, so callers
    // can tell the two apart.
    std::optional<std::string> url() const override
    {
        return with([](WebKitWebView* view) {
            const char* uri = webkit_web_view_get_uri(view);
            return std::optional<std::string>(uri ? uri : "");
        }, std::optional<std::string>());
    }
    std::optional<std::string> title() const override
    {
        return with([](WebKitWebView* view) {
            const char* title = webkit_web_view_get_title(view);
            return std::optional<std::string>(title ? title : "");
        }, std::optional<std::string>());
    }
    bool is_loading() const override
    {
        return with([](WebKitWebView* view) { return bool(webkit_web_view_is_loading(view)); }, false);
    }
    // The allocated size of the widget in pixels, or an empty Size once the tab is gone.
    Size size() const override
    {
        return with([](WebKitWebView* view) {
            return Size{double(gtk_widget_get_allocated_width(GTK_WIDGET(view))), double(gtk_widget_get_allocated_height(GTK_WIDGET(view)))};
        }, Size{});
    }
    // Key only when the view's toplevel is a real GtkWindow and that window is active; a view not
    // yet put into a window gives false.
    bool window_is_key() const override
    {
        return with([](WebKitWebView* view) {
            GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
            return GTK_IS_WINDOW(toplevel) && gtk_window_is_active(GTK_WINDOW(toplevel));
        }, false);
    }
    bool is_incognito() const override
    {
        return with([](WebKitWebView* view) { return bool(webkit_web_view_is_ephemeral(view)); }, false);
    }
    // A tab that is gone reports 1.0, the neutral zoom.
    double zoom() const override
    {
        return with([](WebKitWebView* view) { return webkit_web_view_get_zoom_level(view); }, 1.0);
    }
    bool is_audible() const override
    {
        return with([](WebKitWebView* view) { return bool(webkit_web_view_is_playing_audio(view)); }, false);
    }
    bool is_muted() const override
    {
        return with([](WebKitWebView* view) { return bool(webkit_web_view_get_is_muted(view)); }, false);
    }
    Status set_muted(bool muted) override
    {
        return with([&](WebKitWebView* view) {
            webkit_web_view_set_is_muted(view, muted);
            return Status();
        }, Status(make_error("the tab is closed")));
    }
    // Script dialogs are ended before the reload is issued.
    Status reload_bypassing_cache() override
    {
        return with([](WebKitWebView* view) {
            end_script_dialogs(view);
            webkit_web_view_reload_bypass_cache(view);
            return Status();
        }, Status(make_error("the tab is closed")));
    }
    // `done` runs exactly once and always on a later turn. The boxed callback is freed by the idle
    // source's destroy notify on the closed path, and by the unique_ptr in the async callback
    // otherwise.
    void run_function(const std::optional<std::string>& world, const std::string& body, std::function<void(Result<std::string>)> done) override
    {
        using Done = std::function<void(Result<std::string>)>;
        auto* pending = new Done(std::move(done));
        // g_weak_ref_get gives a strong reference, which is released once the call has been
        // started.
        auto* view = static_cast<WebKitWebView*>(m_destroyed ? nullptr : g_weak_ref_get(&m_webview));
        if (!view) {
            // Answered on a later turn, as the engine answers.
            g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
                (*static_cast<Done*>(data))(make_error("the tab is closed"));
                return G_SOURCE_REMOVE;
            }, pending, [](gpointer data) { delete static_cast<Done*>(data); });
            return;
        }
        // The body runs as the body of an async function in the named script world, or in the
        // page's own world when none is given; the engine waits for a returned promise.
        webkit_web_view_call_async_javascript_function(view, body.c_str(), gssize(body.size()), nullptr, world ? world->c_str() : nullptr,
            nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                // A null value is failure: the engine's message when it gives one, otherwise a
                // fixed text.
                if (!value) {
                    std::string message = error ? error->message : "the script gave no answer";
                    g_clear_error(&error);
                    return (*done)(make_error(message));
                }
                std::string text = text_of(value);
                g_object_unref(value);
                (*done)(std::move(text));
            },
            pending);
        g_object_unref(view);
    }

    // Set by on_tab_destroy. After that, every reader returns its fallback even while the weak
    // reference can still resolve during destruction.
    void destroyed() { m_destroyed = true; }
    // Weak, so a tab never keeps the controller alive. make_tab sets it, and the signal handlers
    // drop events for a tab whose controller is gone.
    std::weak_ptr<GtkExtensionController> controller;
    // A load of the main frame started and has not committed: a new history entry is its own.
    bool provisional = false;
    // The address of the document as it was last reported.
    std::string shown_uri;
    // The engine shows its error page for a failed load: a load of that address follows, which
    // is no navigation of the page. `error_page` holds while it is shown.
    std::optional<std::string> error_page_for;
    bool error_page = false;
    // The window whose focus the tab follows.
    GtkWidget* toplevel = nullptr;
    // The token of the document the tab's main frame shows, which its content scripts send. It
    // names the tab and that document only; what the document may do is bound to its own
    // window's document binding.
    std::string token;

private:
    // Runs `read` on a strong reference to the view and releases it afterwards. The fallback is
    // returned when the tab is destroyed or the view is gone.
    template<typename F, typename T>
    T with(F&& read, T fallback) const
    {
        if (m_destroyed)
            return fallback;
        // const_cast is needed because g_weak_ref_get takes a non-const pointer even for a read.
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(const_cast<GWeakRef*>(&m_webview)));
        if (!view)
            return fallback;
        T value = read(view);
        g_object_unref(view);
        return value;
    }

    GWeakRef m_webview;
    bool m_destroyed = false;
};

using TabHolder = std::shared_ptr<GtkExtensionTab>;

// Null for any view that was never made a tab, such as an extension page's own view.
TabHolder tab_of(gpointer object)
{
    auto* holder = static_cast<TabHolder*>(g_object_get_data(G_OBJECT(object), tab_key));
    return holder ? *holder : nullptr;
}

// Tabs by the token of the document they show now. Main thread only.
std::map<std::string, std::weak_ptr<GtkExtensionTab>, std::less<>>& tabs_by_token()
{
    // Values are weak, so the map keeps no tab alive. Entries go on commit and on destroy, so a
    // key is always the current token of a live tab. std::less<> lets lookups use a string_view.
    static std::map<std::string, std::weak_ptr<GtkExtensionTab>, std::less<>> tabs;
    return tabs;
}

// Ignored when the view is no tab or its controller is gone.
void on_tab_title(WebKitWebView* view, GParamSpec*, gpointer)
{
    auto tab = tab_of(view);
    if (auto controller = tab ? tab->controller.lock() : nullptr)
        controller->events().tab_updated(tab, TabChange::Title);
}

std::string uri_of(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// The main frame's load arrives as STARTED, COMMITTED and FINISHED. Redirects and other events
// fall through to the return below.
void on_tab_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    auto tab = tab_of(view);
    auto controller = tab ? tab->controller.lock() : nullptr;
    if (!controller)
        return;
    if (event == WEBKIT_LOAD_STARTED) {
        tab->provisional = true;
        // error_page_for is consumed by every start, so it marks only the load that directly
        // follows the failure.
        tab->error_page = tab->error_page_for == uri_of(view);
        tab->error_page_for.reset();
        if (!tab->error_page)
            controller->events().tab_navigated(tab, {TabNavigation::Step::Started, uri_of(view), ""});
        return;
    }
    // Complete is reported even for an error page; only the navigation step is held back.
    if (event == WEBKIT_LOAD_FINISHED) {
        if (!tab->error_page)
            controller->events().tab_navigated(tab, {TabNavigation::Step::Finished, uri_of(view), ""});
        controller->events().tab_updated(tab, TabChange::Complete);
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // Once committed, new history entries belong to the document and are treated as same-document
    // navigations.
    tab->provisional = false;
    tab->shown_uri = uri_of(view);
    // The old document's token goes with it: its scripts send nothing more.
    tabs_by_token().erase(tab->token);
    // The new token is added after the old one is erased, so the map holds exactly one token per
    // tab.
    tab->token = DocumentBinding::fresh_token();
    tabs_by_token().emplace(tab->token, tab);
    controller->events().tab_committed(tab);
    if (!tab->error_page)
        controller->events().tab_navigated(tab, {TabNavigation::Step::Committed, tab->shown_uri, ""});
    // The token is told to the content worlds after the map holds it, so a script that sends at
    // once is matched.
    controller->tell_token(view, tab->token);
    controller->events().tab_updated(tab, TabChange::Loading);
}

// Returning FALSE lets the engine go on with its default handling, which shows its error page.
gboolean on_tab_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer)
{
    auto tab = tab_of(view);
    auto controller = tab ? tab->controller.lock() : nullptr;
    if (!controller)
        return FALSE;
    tab->provisional = false;
    // A cancelled load, for instance one replaced by another, brings no error page: no
    // error_page_for is set and the error text stays empty.
    bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!cancelled && uri)
        tab->error_page_for = uri;
    controller->events().tab_navigated(tab, {TabNavigation::Step::Failed, uri ? uri : "", cancelled ? "" : (error ? error->message : "failed")});
    return FALSE;
}

// A history entry that no load of the main frame brought: the document changed its address
// (history.pushState, a fragment). A frame below that navigates adds one too, but with the top
// document's address, which stays.
void on_tab_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer, gpointer data)
{
    // The view arrives as user data; g_signal_connect_object ties the handler's life to the view.
    auto* view = WEBKIT_WEB_VIEW(data);
    auto tab = tab_of(view);
    auto controller = tab ? tab->controller.lock() : nullptr;
    // Entries added while a main-frame load is pending belong to that load, which reports itself
    // on commit.
    if (!controller || !added || tab->provisional)
        return;
    // The entry names the new address; the web view's own follows a moment later.
    const char* added_uri = webkit_back_forward_list_item_get_uri(added);
    std::string uri = added_uri ? added_uri : "";
    if (uri.empty() || uri == tab->shown_uri)
        return;
    tab->shown_uri = uri;
    controller->events().tab_navigated(tab, {TabNavigation::Step::SameDocument, uri, ""});
}

// Fires on every change of the window's is-active property, both gaining and losing focus.
void on_tab_window_active(GtkWindow*, GParamSpec*, gpointer view)
{
    auto tab = tab_of(view);
    if (auto controller = tab ? tab->controller.lock() : nullptr)
        controller->events().tab_focus_changed(tab);
}

// The web view is put into its window after it became a tab: follow that window's focus.
void on_tab_hierarchy_changed(GtkWidget* view, GtkWidget*, gpointer)
{
    auto tab = tab_of(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    // A repeated signal for the same window does nothing, so the handler is never connected twice.
    if (!tab || !GTK_IS_WINDOW(toplevel) || tab->toplevel == toplevel)
        return;
    // The old window's handler is removed, so the tab follows only the window it is in now.
    if (tab->toplevel)
        g_signal_handlers_disconnect_by_func(tab->toplevel, reinterpret_cast<gpointer>(on_tab_window_active), view);
    tab->toplevel = toplevel;
    // Connected for as long as the web view lives.
    g_signal_connect_object(toplevel, "notify::is-active", G_CALLBACK(on_tab_window_active), view, GConnectFlags(0));
}

void on_tab_destroy(GtkWidget* view, gpointer)
{
    auto tab = tab_of(view);
    if (!tab)
        return;
    // Once marked, the tab answers every read with its fallback, and erasing its token makes any
    // message still sent with it fail to match.
    tab->destroyed();
    tabs_by_token().erase(tab->token);
    // The host learns of it on a later turn, outside the toolkit's destruction.
    auto* pending = new TabHolder(tab);
    // The heap holder keeps the tab alive until the idle source runs, even after the view's own
    // holder has been freed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto tab = *static_cast<TabHolder*>(data);
            if (auto controller = tab->controller.lock())
                controller->events().tab_gone(tab);
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<TabHolder*>(data); });
}

// ---- content scripts ----

struct ContentChannel {
    // One per installed content. It is owned by the signal closure and freed when that closure
    // goes.
    std::weak_ptr<GtkExtensionController> controller;
    std::string extension;
};

// "<token of the tab's document>:<the message>", from the extension's world in some frame of a tab.
gboolean on_content_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    // This handler runs for messages on the content's channel, in any frame of any tab sharing
    // this manager.
    auto* channel = static_cast<ContentChannel*>(data);
    auto controller = channel->controller.lock();
    Responder responder = reply_to(reply, value);
    std::shared_ptr<GtkExtensionTab> tab;
    // `tab` is set by the match inside the lambda and reused below as the sender's tab.
    auto text = extension_message(value, [&](std::string_view token) {
        // Every tab is compared, so that the time taken says nothing of which one matched.
        for (const auto& [known, weak] : tabs_by_token()) {
            if (DocumentBinding::same_token(token, known))
                tab = weak.lock();
        }
        // A token held by a tab of another controller is refused, as is any message once this
        // controller is gone.
        return tab && controller && tab->controller.lock() == controller;
    }, "This document is no longer shown", responder);
    // A refused message has already been answered through the responder by extension_message.
    if (!text)
        return TRUE;
    // A content script's sender names the tab and no page id.
    ExtensionSender sender{channel->extension, std::nullopt, tab};
    controller->events().message(sender, std::move(*text), std::move(responder));
    return TRUE;
}

WebKitUserContentInjectedFrames frames_of(const ContentItem& item)
{
    return item.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
}

// Lists for the engine: NULL-terminated arrays of texts owned by `storage`.
struct PatternList {
    // The pointers point into `patterns`, which must outlive the list; the null entry at the end
    // is the terminator the engine expects.
    explicit PatternList(const std::vector<std::string>& patterns)
    {
        for (const auto& pattern : patterns)
            pointers.push_back(pattern.c_str());
        pointers.push_back(nullptr);
    }
    // Only the terminator means no patterns: null is given, which the engine reads as no
    // restriction, all pages for an allow list and none for a block list.
    const char* const* get() const { return pointers.size() > 1 ? pointers.data() : nullptr; }
    std::vector<const char*> pointers;
};

void add_script(WebKitUserContentManager* manager, const std::string& source, const ContentItem& item, const std::string& world)
{
    PatternList allow(item.allow);
    PatternList block(item.block);
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), frames_of(item),
        item.at_document_end ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
        allow.get(), block.get());
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void add_style_sheet(WebKitUserContentManager* manager, const ContentItem& item)
{
    PatternList allow(item.allow);
    PatternList block(item.block);
    // Author level, as extension style sheets are; every document gets a sheet of its own from
    // the content, which the engine needs before it applies author-level user sheets.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(item.source.c_str(), frames_of(item), WEBKIT_USER_STYLE_LEVEL_AUTHOR,
        allow.get(), block.get());
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// ---- the extension scheme ----

void serve_extension_resource(WebKitURISchemeRequest* request, gpointer data)
{
    // The controller pointer that context() registered along with the scheme.
    auto* controller = static_cast<GtkExtensionController*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::string address = uri ? uri : "";
    // The requester is empty when the request has no web view, or when the view is not an
    // extension page showing the extension's own document.
    ExtensionResponse answer = controller->events().resource(address, view ? extension_requesting(view, address) : std::string());
    // The body moves into a heap string that GBytes owns and frees through the free function, so
    // it is not copied.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.media_type.c_str());
    // Scripts see the type only through the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.media_type.c_str());
    // A shared resource may be read from any origin.
    if (answer.shared)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

std::optional<std::string> extension_message(JSCValue* value, const std::function<bool(std::string_view token)>& known,
    const std::string& stranger, Responder& responder)
{
    // Refusals from read_from_sender become the responder's answer; an unknown sender gets the
    // caller's `stranger` text and every other refusal gets its own description.
    JscMessageText message(value);
    auto read = read_from_sender(message, channel_limits::extension.longest, DocumentBinding::token_length, known);
    if (auto* refusal = std::get_if<Refusal>(&read)) {
        responder.reject(*refusal == Refusal::UnknownSender ? stranger : std::string(describe(*refusal)));
        return std::nullopt;
    }
    // The host reads the message with a reader of its own.
    std::string_view text = std::get<SenderMessage>(read).rest;
    // The nesting depth is checked on the text after the token, before the host's reader ever sees
    // it.
    if (!json::nesting_within(text, channel_limits::extension.deepest)) {
        responder.reject(std::string(describe(Refusal::TooDeep)));
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> page_answer(JSCValue* value)
{
    // A value whose length can't be read counts as 0 and goes on to text_of.
    if (text_length(value).value_or(0) > channel_limits::longest_page_answer)
        return std::nullopt;
    return text_of(value);
}

Responder reply_to(WebKitScriptMessageReply* reply, JSCValue* message)
{
    // The shared HeldReply keeps the reply and its script context, so every copy of the responder
    // answers through the same reply.
    auto held = std::make_shared<HeldReply>(reply, jsc_value_get_context(message));
    return Responder([held](Result<nlohmann::json> result) {
        // Example: a success with 3 becomes {"ok":true,"value":3}, and a failure becomes
        // {"ok":false,"error":"<message>"}.
        nlohmann::json answer = result.ok() ? nlohmann::json{{"ok", true}, {"value", std::move(result).value()}}
                                            : nlohmann::json{{"ok", false}, {"error", result.error().message}};
        // Compact output. The replace handler swaps invalid UTF-8 for a replacement character
        // instead of throwing.
        held->answer(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

GtkExtensionPlatform::GtkExtensionPlatform(std::function<WebKitWebContext*(bool)> context_for, std::function<std::string()> filter_store)
    : m_context_for(std::move(context_for))
    , m_filter_store(std::move(filter_store))
{
}

// At most one live controller per platform. Because m_controller is weak, a new one can be made
// once the previous one is destroyed.
Result<std::shared_ptr<ExtensionController>> GtkExtensionPlatform::create_controller(bool incognito, ExtensionEvents& events)
{
    if (!m_controller.expired())
        return make_error("the extension controller exists already");
    auto controller = std::make_shared<GtkExtensionController>(incognito, events, m_context_for, m_filter_store);
    m_controller = controller;
    return std::shared_ptr<ExtensionController>(controller);
}

// The cookie part reaches the web context through context(), on demand; the menus map a web view
// to its tab with tab_of.
GtkExtensionController::GtkExtensionController(bool incognito, ExtensionEvents& events, std::function<WebKitWebContext*(bool)> context_for,
    std::function<std::string()> filter_store)
    : m_incognito(incognito)
    , m_events(events)
    , m_context_for(std::move(context_for))
    , m_filters(std::move(filter_store))
    , m_cookies([this] { return context(); })
    , m_menus([](WebKitWebView* view) -> std::shared_ptr<ExtensionTab> { return tab_of(view); })
{
}

// Frees the weak references that attach allocated, one for each manager.
GtkExtensionController::~GtkExtensionController()
{
    for (GWeakRef* ref : m_managers) {
        g_weak_ref_clear(ref);
        delete ref;
    }
}

// Null when the controller is not this GTK one.
GtkExtensionController* GtkExtensionController::from(const std::shared_ptr<ExtensionController>& controller)
{
    return dynamic_cast<GtkExtensionController*>(controller.get());
}

// The context is made on first use, and the scheme is registered on it once. When context_for
// gives none, null is returned and the next call tries again.
WebKitWebContext* GtkExtensionController::context()
{
    if (m_context)
        return m_context;
    m_context = m_context_for(m_incognito);
    if (!m_context)
        return nullptr;
    webkit_web_context_register_uri_scheme(m_context, extension_scheme, serve_extension_resource, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, extension_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, extension_scheme);
    return m_context;
}

void GtkExtensionController::install(WebKitUserContentManager* manager, const ExtensionContent& content)
{
    // Content with no items installs nothing, neither the transport nor the channel.
    if (content.items.empty())
        return;
    // The world's transport comes first. It runs in the top frame of every page, whose content
    // scripts may run or not, so that frames below that run them can learn their tab's token
    // there.
    std::string transport(scripts::extension_content_transport);
    // The channel name goes into the transport as a JS string literal, in place of its
    // placeholder.
    transport.replace(transport.find("__TROV_CHANNEL__"), std::string_view("__TROV_CHANNEL__").size(), js_string_literal(content.channel));
    ContentItem everywhere;
    // The transport reaches every frame when any item runs in all frames, and only the top frame
    // otherwise.
    everywhere.all_frames = std::any_of(content.items.begin(), content.items.end(), [](const ContentItem& item) { return item.all_frames; });
    add_script(manager, transport, everywhere, content.world);
    for (const auto& item : content.items) {
        if (item.kind == ContentItem::Kind::StyleSheet)
            add_style_sheet(manager, item);
        else
            add_script(manager, item.source, item, content.world);
    }
    // Registered in the content's world only, so the page's own scripts in the main world have no
    // handler by that name.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, content.channel.c_str(), content.world.c_str());
    std::string signal = "script-message-with-reply-received::" + content.channel;
    // The ContentChannel is freed by the closure's destroy notify.
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_content_message), new ContentChannel{weak_from_this(), content.extension},
        [](gpointer data, GClosure*) { delete static_cast<ContentChannel*>(data); }, GConnectFlags(0));
}

void GtkExtensionController::add_content(const ExtensionContent& content)
{
    // Recorded for managers attached later, then installed into each manager still alive; dead
    // references are skipped.
    m_contents.push_back(content);
    for (GWeakRef* ref : m_managers) {
        if (auto* manager = static_cast<WebKitUserContentManager*>(g_weak_ref_get(ref))) {
            install(manager, content);
            g_object_unref(manager);
        }
    }
}

// The TabHolder on the view owns the tab; every handler finds it again through tab_of.
void GtkExtensionController::make_tab(WebKitWebView* view)
{
    auto tab = std::make_shared<GtkExtensionTab>(view);
    tab->controller = weak_from_this();
    g_object_set_data_full(G_OBJECT(view), tab_key, new TabHolder(tab), [](gpointer data) { delete static_cast<TabHolder*>(data); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_tab_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_tab_load_failed), nullptr);
    // Connected with the view as its object, so the handler goes once the view is finalized.
    g_signal_connect_object(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(on_tab_history_changed), view, GConnectFlags(0));
    g_signal_connect(view, "notify::title", G_CALLBACK(on_tab_title), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_tab_destroy), nullptr);
    g_signal_connect(view, "hierarchy-changed", G_CALLBACK(on_tab_hierarchy_changed), nullptr);
    // Called once at once, for a view that already sits in its window.
    on_tab_hierarchy_changed(GTK_WIDGET(view), nullptr, nullptr);
}

void GtkExtensionController::attach(WebKitWebView* view)
{
    // The tab comes first, then the manager is remembered, then every recorded content is
    // installed into it.
    make_tab(view);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, manager);
    m_managers.push_back(ref);
    for (const auto& content : m_contents)
        install(manager, content);
    m_filters.attach(manager);
    m_menus.attach(view, true);
}

// A popup whose opener is no tab, or whose controller is gone, is left untouched.
void GtkExtensionController::attach_popup(WebKitWebView* popup, WebKitWebView* opener)
{
    // The popup runs its opener's content already, through the manager they share; it only
    // becomes a tab of its own.
    auto opener_tab = tab_of(opener);
    if (auto controller = opener_tab ? opener_tab->controller.lock() : nullptr) {
        controller->make_tab(popup);
        controller->m_menus.attach(popup, false);
    }
}

void GtkExtensionController::tell_token(WebKitWebView* view, const std::string& token)
{
    std::string literal = js_string_literal(token);
    // Each content world gets the token as a global and, if that world's transport has set a ready
    // hook, a call to it.
    std::string script = "window.__trovContentToken = " + literal + "; window.__trovContentReady && window.__trovContentReady(" + literal + ");";
    for (const auto& content : m_contents) {
        // Contents with no items got no world from install, so they are skipped.
        if (!content.items.empty())
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, content.world.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
}

// Null for anything that is not a shell window with a web view, or whose tab belongs to another
// controller.
std::shared_ptr<ExtensionTab> GtkExtensionController::tab_for(Window& window)
{
    auto* shell_window = dynamic_cast<GtkShellWindow*>(&window);
    if (!shell_window || !shell_window->webview())
        return nullptr;
    auto tab = tab_of(shell_window->webview());
    if (!tab || tab->controller.lock().get() != this)
        return nullptr;
    return tab;
}

Result<std::shared_ptr<ExtensionPage>> GtkExtensionController::open_page(const ExtensionPageSpec& spec)
{
    WebKitWebContext* web_context = context();
    if (!web_context)
        return make_error("no web context for extension pages");
    // Every extension page joins the web process of one that still lives: one process for all
    // of them instead of one each.
    WebKitWebView* related = nullptr;
    // Dead entries are pruned first, so the front entry is always a live page.
    std::erase_if(m_pages, [](const std::weak_ptr<ExtensionPage>& page) {
        auto held = page.lock();
        return !held || !held->is_alive();
    });
    if (!m_pages.empty())
        related = extension_page_view(*m_pages.front().lock());
    auto page = open_extension_page(weak_from_this(), web_context, related, spec);
    // Only pages that opened are recorded.
    if (page.ok())
        m_pages.push_back(*page);
    return page;
}

} // namespace trov::shell::gtk
