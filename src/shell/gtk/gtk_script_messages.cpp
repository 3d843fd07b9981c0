/*
 * Reads the text of script messages from the engine's JavaScript values and sends answers back.
 * text_length reads the string's length property and text_head slices the string inside the
 * engine, so neither converts the whole text. JscMessageText converts the whole text only on its
 * first whole() call. HeldReply keeps its own references to the reply and the context until it
 * ends.
 */
#include "shell/gtk/gtk_script_messages.h"

namespace trov::shell::gtk {

std::string text_of(JSCValue* value)
{
    if (!jsc_value_is_string(value))
        return {};
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    std::string text = data ? std::string(data, size) : std::string();
    if (bytes)
        g_bytes_unref(bytes);
    return text;
}

std::optional<size_t> text_length(JSCValue* value)
{
    if (!jsc_value_is_string(value))
        return std::nullopt;
    JSCValue* length = jsc_value_object_get_property(value, "length");
    // A missing length, or one that is not a number, becomes -1, which the check below refuses.
    double count = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
    if (length)
        g_object_unref(length);
    // Written this way so that NaN is refused as well: every comparison with NaN is false.
    if (!(count >= 0))
        return std::nullopt;
    return size_t(count);
}

std::string text_head(JSCValue* value, size_t count)
{
    if (!jsc_value_is_string(value))
        return {};
    // slice(0, count) runs in the engine, so only the head is converted; a count past the end
    // gives the whole text.
    JSCValue* head = jsc_value_object_invoke_method(value, "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE, double(count), G_TYPE_NONE);
    std::string text = head ? text_of(head) : std::string();
    if (head)
        g_object_unref(head);
    return text;
}

JscMessageText::~JscMessageText()
{
    if (m_bytes)
        g_bytes_unref(m_bytes);
}

std::string_view JscMessageText::whole()
{
    // Converted on the first call only; later calls return a view into the same bytes, which stay
    // valid until this object ends.
    if (!m_bytes && jsc_value_is_string(m_value))
        m_bytes = jsc_value_to_string_as_bytes(m_value);
    if (!m_bytes)
        return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(m_bytes, &size));
    return data ? std::string_view(data, size) : std::string_view();
}

// Both references are taken here and dropped in the destructor.
HeldReply::HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : m_reply(webkit_script_message_reply_ref(reply))
    , m_context(JSC_CONTEXT(g_object_ref(context)))
{
}

HeldReply::~HeldReply()
{
    webkit_script_message_reply_unref(m_reply);
    g_object_unref(m_context);
}

void HeldReply::answer(const std::string& text) const
{
    // From bytes, so that a text holding NUL reaches the page whole.
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    // The string is made in the message's own context before the reply returns it.
    JSCValue* value = jsc_value_new_string_from_bytes(m_context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(m_reply, value);
    g_object_unref(value);
}

} // namespace trov::shell::gtk
