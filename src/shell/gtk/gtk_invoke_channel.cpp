#include "shell/gtk/gtk_invoke_channel.h"

#include "base/text.h"
#include "shell/gtk/gtk_document_binding.h"
#include "shell/gtk/gtk_script_messages.h"
#include "shell/gtk/gtk_window.h"
#include "shell/window_features.h"
#include "shell_scripts.h"

#include <nlohmann/json.hpp>

#include <map>


namespace trov::shell::gtk::invoke_channel {

namespace {

struct OpenRequest {
    // The window whose page called.
    std::weak_ptr<GtkShellWindow> opener;
    std::string url;
    WindowFeatures features;
};

// The last window.open call of a top frame's current document. Only the main thread uses it.
std::optional<OpenRequest>& last_open()
{
    static std::optional<OpenRequest> request;
    return request;
}

std::string replace_placeholder(std::string_view script, std::string_view placeholder, const std::string& value)
{
    std::string out(script);
    if (auto at = out.find(placeholder); at != std::string::npos)
        out.replace(at, placeholder.size(), value);
    return out;
}

void add_script(WebKitUserContentManager* manager, const std::string& source, bool main_frame_only, const char* world)
{
    auto frames = main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    WebKitUserScript* script = world
        ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
        : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// What a call from no current document gets; the internals put the command's name in front.
const std::string unknown_sender_refusal = "not allowed by ACL";

// Holds an answer channel of the engine until the one answer goes back. Main thread only.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(reply))
        , context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~PendingReply()
    {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void answer_now(WebKitScriptMessageReply*, JSCContext*, const Result<nlohmann::json>&);

// The calls of a window's pages that await their answers, by id. The window holds them, on the
// main thread, and lets go of the rest unanswered when its web view goes. A responder, which
// may be answered on any thread, holds only the id (see ReplyTicket).
class PendingReplies {
public:
    static constexpr const char* key = "trov-invoke-replies";

    static std::shared_ptr<PendingReplies> of(Window& window)
    {
        auto replies = std::static_pointer_cast<PendingReplies>(window.attachment(key));
        if (!replies) {
            replies = std::make_shared<PendingReplies>();
            window.attach(key, replies);
        }
        return replies;
    }
    static std::shared_ptr<PendingReplies> of(const std::weak_ptr<GtkShellWindow>& window)
    {
        auto target = window.lock();
        return target ? std::static_pointer_cast<PendingReplies>(target->attachment(key)) : nullptr;
    }

    uint64_t hold(WebKitScriptMessageReply* reply, JSCContext* context)
    {
        uint64_t id = m_next_id++;
        m_replies.try_emplace(id, reply, context);
        return id;
    }
    void answer(uint64_t id, const Result<nlohmann::json>& result)
    {
        auto node = m_replies.extract(id);
        if (!node.empty())
            answer_now(node.mapped().reply, node.mapped().context, result);
    }
    void release(uint64_t id) { m_replies.erase(id); }

private:
    uint64_t m_next_id = 1;
    std::map<uint64_t, PendingReply> m_replies;
};

// What a call's responder holds, on whichever thread answers it: the main thread's queue, the
// window by weak reference and the call's id, nothing of the engine's. Its answer, or the end of
// a responder that never answered, reaches the reply on the main thread; after the application
// ended both are dropped unrun, and the window has let go of the reply on the main thread.
struct ReplyTicket {
    ReplyTicket(std::shared_ptr<MainThread> main_thread, std::weak_ptr<GtkShellWindow> window, uint64_t id)
        : main_thread(std::move(main_thread))
        , window(std::move(window))
        , id(id)
    {
    }
    ReplyTicket(const ReplyTicket&) = delete;
    ReplyTicket& operator=(const ReplyTicket&) = delete;
    ~ReplyTicket()
    {
        main_thread->run_or_post([window = window, id = id] {
            if (auto replies = PendingReplies::of(window))
                replies->release(id);
        });
    }

    std::shared_ptr<MainThread> main_thread;
    std::weak_ptr<GtkShellWindow> window;
    uint64_t id;
};

// A value goes back as its JSON text, read by the page's internals, and null, the answer of most
// commands, as itself. (The engine would carry a value such as an object itself too, but not the
// order of its keys.) An error goes back as the reply's error, which rejects the page's promise
// with its message.
void answer_now(WebKitScriptMessageReply* reply, JSCContext* context, const Result<nlohmann::json>& result)
{
    if (!result.ok()) {
        webkit_script_message_reply_return_error_message(reply, to_valid_utf8(result.error().message).c_str());
        return;
    }
    JSCValue* value = result->is_null()
        ? jsc_value_new_null(context)
        : jsc_value_new_string(context, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// "<token>:<JSON of the call>", from the page's internals. Only the top frame's document is
// told its token, so a call with the current token comes from the top frame.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    JscMessageText message(value);
    std::shared_ptr<GtkShellWindow> window;
    auto read = read_from_sender(message, channel_limits::invoke.longest, DocumentBinding::token_length, DocumentBinding::sender_into(window));
    std::variant<Refusal, InvokeCall> call = Refusal::UnknownSender;
    if (auto* from_sender = std::get_if<SenderMessage>(&read))
        call = read_invoke_call(from_sender->rest);
    else
        call = std::get<Refusal>(read);
    if (auto* refusal = std::get_if<Refusal>(&call)) {
        // A frame below the top, a document that has been replaced since, or a sender that is
        // none of the shell's web views: the internals name the command in the refusal, as no
        // part of such a message is read.
        const std::string text = *refusal == Refusal::UnknownSender ? unknown_sender_refusal : std::string(describe(*refusal));
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        return TRUE;
    }

    InvokeRequest request;
    request.command = std::move(std::get<InvokeCall>(call).command);
    request.args = std::move(std::get<InvokeCall>(call).args);
    request.main_frame = true;
    request.document_url = window->document().document().url;

    App& app = window->app();
    uint64_t id = PendingReplies::of(*window)->hold(reply, jsc_value_get_context(value));
    auto ticket = std::make_shared<ReplyTicket>(app.main_thread().shared_from_this(), window, id);
    Responder responder([ticket](Result<nlohmann::json> result) {
        ticket->main_thread->run_or_post([window = ticket->window, id = ticket->id, result = std::move(result)] {
            if (auto replies = PendingReplies::of(window))
                replies->answer(id, result);
        });
    });
    app.handle_invoke(*window, std::move(request), std::move(responder));
    return TRUE;
}

// "<token or commit key>:<JSON of {url, features}>", from the relay of a top frame.
void on_window_features(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JscMessageText message(webkit_javascript_result_get_js_value(result));
    std::shared_ptr<GtkShellWindow> window;
    auto read = read_from_sender(message, channel_limits::window_features.longest, DocumentBinding::token_length, [&](std::string_view sender) {
        window = DocumentBinding::window_for(sender);
        if (!window)
            window = DocumentBinding::window_for_key(sender);
        return window != nullptr;
    });
    auto* from_sender = std::get_if<SenderMessage>(&read);
    if (!from_sender)
        return;
    auto parsed = read_json(from_sender->rest, channel_limits::window_features);
    auto* request = std::get_if<nlohmann::json>(&parsed);
    if (!request || !request->is_object())
        return;
    auto url = request->find("url");
    auto features = request->find("features");
    if (url == request->end() || !url->is_string() || features == request->end() || !features->is_string())
        return;
    last_open() = OpenRequest{window, url->get<std::string>(), parse_window_features(features->get<std::string>())};
}

} // namespace

void install(WebKitUserContentManager* manager, const std::string& label)
{
    add_script(manager, std::string(scripts::window_features), false, nullptr);
    add_script(manager, replace_placeholder(scripts::internals, "__TROV_LABEL__", js_string_literal(label)), false, nullptr);
    add_script(manager, std::string(scripts::features_relay), false, private_world);
    DocumentBinding::install(manager, private_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "trovInvoke", nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "trovWindowFeatures", private_world);
    g_signal_connect(manager, "script-message-with-reply-received::trovInvoke", G_CALLBACK(on_invoke), nullptr);
    g_signal_connect(manager, "script-message-received::trovWindowFeatures", G_CALLBACK(on_window_features), nullptr);
}

void page_committed(WebKitWebView* webview, bool popup)
{
    if (popup) {
        const char* mark = "if (window.trovConfig && typeof window.trovConfig === 'object') window.trovConfig.page_popup = true;";
        webkit_web_view_evaluate_javascript(webview, mark, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void document_reported(WebKitWebView* webview, const DocumentBinding& binding, const std::string& address)
{
    // The internals take it only for their own document's address, and only when it is newer
    // than the token they hold, wherever the script lands.
    std::string script = "window.__trovShellDocument && window.__trovShellDocument(" + js_string_literal(binding.token()) + ", "
        + js_string_literal(address) + ", " + std::to_string(binding.sequence()) + ");";
    webkit_web_view_evaluate_javascript(webview, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

WindowFeatures take_open_features(const GtkShellWindow& opener, const std::string& url)
{
    auto& request = last_open();
    WindowFeatures features;
    if (request && request->url == url && request->opener.lock().get() == &opener)
        features = request->features;
    request.reset();
    return features;
}

} // namespace trov::shell::gtk::invoke_channel
