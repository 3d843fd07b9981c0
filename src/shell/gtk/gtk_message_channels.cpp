/*
 * Carries messages from the page's named channels to the application and sends back their replies.
 * Install registers a handler with replies for each channel in the private script world, connects
 * on_message with per-channel data that is freed with the signal, and injects a relay script into
 * every frame at document start, with the channel names filled in as a JSON array. on_message
 * reads the token-prefixed text and finds the sending window through the document binding. Unless
 * the message comes from the top frame of a live window, it answers at once with the channel's
 * unanswered reply. Otherwise it builds a PageMessage with the committed document's origin and
 * token and gives it, with a reply callback, to the application.
 */
#include "shell/gtk/gtk_message_channels.h"

#include "shell/gtk/gtk_document_binding.h"
#include "shell/gtk/gtk_invoke_channel.h"
#include "shell/gtk/gtk_script_messages.h"
#include "shell/gtk/gtk_window.h"
#include "shell_scripts.h"

#include <nlohmann/json.hpp>

namespace trov::shell::gtk::message_channels {

namespace {

struct ChannelData {
    std::string name;
    std::string unanswered_reply;
    // Passed to read_from_sender as the upper bound on the text it reads.
    size_t longest_message;
};

// "<token>:<1 for the top frame, else 0><s and the text, or x for something else>".
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    const auto* channel = static_cast<const ChannelData*>(data);
    auto held = std::make_shared<HeldReply>(reply, jsc_value_get_context(value));
    JscMessageText text(value);
    std::shared_ptr<GtkShellWindow> window;
    auto read = read_from_sender(text, channel->longest_message, DocumentBinding::token_length, DocumentBinding::sender_into(window));
    auto* from_sender = std::get_if<SenderMessage>(&read);
    // After the token, a rest of "1shello" is a top-frame message with the text "hello"; a rest
    // starting with "0", or a failed read, takes the early answer below.
    bool top = from_sender && !from_sender->rest.empty() && from_sender->rest[0] == '1';
    if (!top || !window->is_alive()) {
        held->answer(channel->unanswered_reply);
        return TRUE;
    }

    PageMessage message;
    message.main_frame = true;
    const CommittedDocument& document = window->document().document();
    message.origin = DocumentOrigin {document.scheme, document.host, document.port};
    message.document = window->document().token();
    // A rest of "1x" carries no string, so the text is left unset.
    if (from_sender->rest.size() >= 2 && from_sender->rest[1] == 's')
        message.text = std::string(from_sender->rest.substr(2));
    MessageReply answer([held](const std::string& reply_text) { held->answer(reply_text); }, channel->unanswered_reply);
    window->app().handle_channel_message(channel->name, *window, std::move(message), std::move(answer));
    // TRUE tells WebKit that the handler owns the reply, whether it is answered now or later
    // through the held reply.
    return TRUE;
}

} // namespace

void install(WebKitUserContentManager* manager, const std::vector<MessageChannel>& channels)
{
    // With no channels, no handler is registered and no relay script is injected.
    if (channels.empty())
        return;
    nlohmann::json names = nlohmann::json::array();
    for (const auto& channel : channels) {
        names.push_back(channel.name);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.name.c_str(), invoke_channel::private_world);
        std::string signal = "script-message-with-reply-received::" + channel.name;
        g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), new ChannelData {channel.name, channel.unanswered_reply, channel.longest_message},
            [](gpointer data, GClosure*) { delete static_cast<ChannelData*>(data); }, GConnectFlags(0));
    }
    std::string relay(scripts::channel_relay);
    std::string placeholder = "__TROV_CHANNELS__";
    // Only the first occurrence of the placeholder is replaced; if it is absent, the relay goes in
    // unchanged.
    if (auto at = relay.find(placeholder); at != std::string::npos)
        relay.replace(at, placeholder.size(), names.dump());
    // Injected into every frame, subframes included; on_message handles only messages marked as
    // coming from the top frame.
    WebKitUserScript* script = webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, invoke_channel::private_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace trov::shell::gtk::message_channels
