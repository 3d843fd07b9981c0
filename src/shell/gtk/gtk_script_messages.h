#pragma once

// What every script message handler of the shell needs: the message's text and the engine's
// answer channel, held until the one answer goes back.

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
