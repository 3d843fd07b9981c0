#pragma once

// Messages between the scripts of an extension. Every context that has listeners (an extension
// page, or a frame of a tab running content scripts) keeps one request open with the host; its
// events answer that request, or wait for the next one. One-time messages are answered by the
// first receiver that responds, or with nothing once every receiver has declined or gone; ports
// carry messages both ways until one side disconnects.

#include "shell/invoke.h"
#include "shell/message_entry.h"

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trov::extensions {

// Where a script of an extension runs: a page of the extension, or a frame of a tab.
struct ContextKey {
    std::string extension;
    uint64_t page = 0;
    int tab = 0;
    int64_t frame = 0;

    bool is_page() const { return page != 0; }
    auto operator<=>(const ContextKey&) const = default;
};

// Events a context holds before it asks again; a context that falls this far behind is gone.
inline constexpr size_t max_queued_events = 256;

inline constexpr const char* no_receiver = "Could not establish connection. Receiving end does not exist.";

// The body of what an extension's page or content script sends the host, a JSON object read
// within the extension channels' limits (shell/message_entry.h); a refusal for any other text.
std::variant<shell::Refusal, nlohmann::json> read_message_body(std::string_view text);

class Router {
public:
    // The context's open request; answered at once when events wait.
    void listen(const ContextKey&, shell::Responder);
    bool is_listening(const ContextKey&) const;
    // Whether events wait for the context's next request.
    bool has_queued(const ContextKey&) const;
    // Whether a message waits for the context's answer.
    bool owes_answer(const ContextKey&) const;
    // Called for every event that is to reach a context, once it is queued for it.
    void on_event(std::function<void(const ContextKey&)> reached) { m_reached = std::move(reached); }
    // The contexts that listen, of one extension, chosen by `accept`.
    std::vector<ContextKey> listeners(const std::string& extension, const std::function<bool(const ContextKey&)>& accept) const;

    // An event for one context: {"type": "event", "name", "args"} and the message forms below.
    // Contexts that do not listen do not get it.
    void post(const ContextKey&, nlohmann::json event);
    // An event that waits for the context to listen for the first time.
    void post_when_listening(const ContextKey&, nlohmann::json event);
    // Drops the events that wait for these contexts, whose pages are gone for good.
    void discard_early(const std::function<bool(const ContextKey&)>& which);

    // A one-time message to `targets`; `reply` receives the first response.
    void send(const std::vector<ContextKey>& targets, const nlohmann::json& message, const nlohmann::json& sender, shell::Responder reply);
    // A receiver's response to message `id`: a value, or none when it declines.
    void respond(const ContextKey& from, uint64_t id, std::optional<nlohmann::json> value);
    // A receiver's listener failed (it returned a promise that was rejected): the sender's call
    // fails with `message`.
    void fail(const ContextKey& from, uint64_t id, const std::string& message);

    // Opens port `port` from `opener` to `targets`; without targets the opener is told at once
    // that the port is closed.
    void connect(const ContextKey& opener, const std::string& port, const std::string& name, const std::vector<ContextKey>& targets,
        const nlohmann::json& sender);
    void port_message(const ContextKey& from, const std::string& port, const nlohmann::json& message);
    void port_disconnect(const ContextKey& from, const std::string& port);

    // The documents of these contexts are gone: their requests end, the messages they were to
    // answer count as declined and their ports close. Events that wait for a first request stay.
    void drop(const std::function<bool(const ContextKey&)>& which);

private:
    struct Endpoint {
        std::optional<shell::Responder> waiting;
        std::deque<nlohmann::json> queue;
    };
    struct Pending {
        shell::Responder reply;
        std::set<ContextKey> outstanding;
    };
    struct Port {
        ContextKey opener;
        std::set<ContextKey> receivers;
    };

    void flush(Endpoint&);
    void declined(uint64_t id, const ContextKey&);
    void close_port(const std::string& id, const std::optional<ContextKey>& except);

    std::map<ContextKey, Endpoint> m_endpoints;
    std::map<ContextKey, std::vector<nlohmann::json>> m_early;
    std::map<uint64_t, Pending> m_pending;
    std::map<std::string, Port> m_ports;
    uint64_t m_next_message = 1;
    std::function<void(const ContextKey&)> m_reached;
};

} // namespace trov::extensions
