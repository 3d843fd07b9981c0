#pragma once

// What every script message handler of the shell needs: the message's text and the engine's
// answer channel, held until the one answer goes back.

#include "shell/message_entry.h"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>

namespace trov::shell::gtk {

// The text of a script message, whole even when it holds NUL; empty for a value that is no text.
std::string text_of(JSCValue*);

// The length of a script message in UTF-16 code units, read without converting the text; none
// for a value that is no text. Channels refuse a message over their limit before reading it.
std::optional<size_t> text_length(JSCValue*);

// The first `count` UTF-16 code units of a text message as UTF-8 (fewer for a shorter text):
// enough to check the sender's token before the rest is read.
std::string text_head(JSCValue*, size_t count);

// A script message's text, converted only as far as a channel asks (shell/message_entry.h). It
// lives no longer than the handler that received the message.
class JscMessageText final : public MessageText {
public:
    explicit JscMessageText(JSCValue* value)
        : m_value(value)
    {
    }
    ~JscMessageText() override;
    JscMessageText(const JscMessageText&) = delete;
    JscMessageText& operator=(const JscMessageText&) = delete;

    std::optional<size_t> length() override { return text_length(m_value); }
    std::string head(size_t count) override { return text_head(m_value, count); }
    std::string_view whole() override;

private:
    JSCValue* m_value;
    GBytes* m_bytes = nullptr;
};

// The engine's answer channel for one message. Main thread only: it is answered and released
// there.
class HeldReply {
public:
    HeldReply(WebKitScriptMessageReply*, JSCContext*);
    ~HeldReply();
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    // Hands `text` to the script as a string.
    void answer(const std::string& text) const;

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

} // namespace trov::shell::gtk
