#pragma once

// Message channels: named channels on which a page posts texts to the native side and gets one
// text back for each, apart from the page commands. The backend carries the messages of a
// page's top frame, bound to the document that sent them, and refuses every other frame itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trov::shell {

class App;
class Window;

// The origin of the document that sent a message, as it was bound to that document: the address
// the document reported from the shell's private script world, where the engine committed the
// same address. Never what the page says about itself, and never the web view's current address.
struct DocumentOrigin {
    // Lower-case.
    std::string scheme;
    // As the engine gives it.
    std::string host;
    // 0 when the origin has no port of its own.
    uint16_t port = 0;
};

struct PageMessage {
    // None when the page posted something that is not a text.
    std::optional<std::string> text;
    // Whether it came from the top frame of the web view.
    bool main_frame = false;
    DocumentOrigin origin;
    // Tells the documents a web view shows apart: it changes at every commit.
    std::string document;
};

// The one answer of a message. Dropping it unanswered answers the channel's fallback text, so a
// page never waits for an answer that will not come. Answers may be given on the main thread only.
class MessageReply {
public:
    using Sink = std::function<void(const std::string&)>;
    MessageReply(Sink sink, std::string fallback)
        : m_state(std::make_shared<State>(std::move(sink), std::move(fallback)))
    {
    }

    void answer(const std::string& text) { m_state->answer(text); }
    bool answered() const { return m_state->answered; }

private:
    struct State {
        State(Sink s, std::string f)
            : sink(std::move(s))
            , fallback(std::move(f))
        {
        }
        ~State() { answer(fallback); }
        void answer(const std::string& text)
        {
            if (answered)
                return;
            answered = true;
            if (sink)
                sink(text);
        }
        Sink sink;
        std::string fallback;
        bool answered = false;
    };
    std::shared_ptr<State> m_state;
};

struct MessageChannel {
    // The name the page's relay posts to.
    std::string name;
    // The longest message the channel reads, in UTF-16 code units; longer ones get
    // `unanswered_reply` unread.
    size_t longest_message = 1024 * 1024;
    // What a message gets when no one answers it: a refused frame, a stale document, a dropped reply.
    std::string unanswered_reply;
    // Runs on the main thread for each message of a top frame's current document.
    std::function<void(App&, Window&, PageMessage, MessageReply)> on_message;
    // Runs on the main thread when a web view's top frame commits a new document: the messages
    // of the one before are refused from now on, and what they started can end.
    std::function<void(App&, Window&)> on_document_ended;
};

} // namespace trov::shell
