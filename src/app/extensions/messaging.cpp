/*
 * Routes an extension's events and messages to its contexts through m_endpoints, where each
 * endpoint holds at most one open request and a queue of events; flush answers the request with
 * the whole queue once both exist. One-time messages live in m_pending by id, with the set of
 * receivers that still owe an answer. Ports live in m_ports by id, with their opener and
 * receivers. Events for a context without an endpoint wait in m_early and move into its queue on
 * its next listen. drop ties these together: it ends a context's request, counts its owed answers
 * as declined and disconnects its ports.
 */
#include "app/extensions/messaging.h"

#include <algorithm>

namespace trov::extensions {

// A refusal from read_json passes through as it is. Text that reads as JSON but is no object, such
// as "[1]" or "3", becomes Malformed.
std::variant<shell::Refusal, nlohmann::json> read_message_body(std::string_view text)
{
    auto read = shell::read_json(text, shell::channel_limits::extension);
    if (auto* body = std::get_if<nlohmann::json>(&read); body && !body->is_object())
        return shell::Refusal::Malformed;
    return read;
}

// Does nothing until a request waits and at least one event is queued. Then the whole queue, in
// the order it was posted, answers that one request as an array, and the endpoint has no request
// until the next listen.
void Router::flush(Endpoint& endpoint)
{
    if (!endpoint.waiting || endpoint.queue.empty())
        return;
    nlohmann::json events = nlohmann::json::array();
    for (auto& event : endpoint.queue)
        events.push_back(std::move(event));
    endpoint.queue.clear();
    // The responder is moved out and the optional is reset before resolve runs, so the endpoint
    // already shows no waiting request while the answer is delivered.
    shell::Responder waiting = std::move(*endpoint.waiting);
    endpoint.waiting.reset();
    waiting.resolve(std::move(events));
}

void Router::listen(const ContextKey& key, shell::Responder responder)
{
    // operator[] creates the endpoint on the first listen; from then on is_listening is true and
    // post queues events instead of losing them.
    Endpoint& endpoint = m_endpoints[key];
    // A context asks once at a time; an earlier request belongs to a document that is gone, and
    // is told so (no list) rather than asked again.
    if (endpoint.waiting)
        endpoint.waiting->resolve(nullptr);
    // Early events go after any already in the queue, so the flush below delivers them at once in
    // the order they were posted.
    if (auto early = m_early.find(key); early != m_early.end()) {
        for (auto& event : early->second)
            endpoint.queue.push_back(std::move(event));
        m_early.erase(early);
    }
    endpoint.waiting = std::move(responder);
    flush(endpoint);
}

bool Router::is_listening(const ContextKey& key) const
{
    return m_endpoints.contains(key);
}

bool Router::has_queued(const ContextKey& key) const
{
    auto it = m_endpoints.find(key);
    return it != m_endpoints.end() && !it->second.queue.empty();
}

// Scans every pending message, so the cost grows with the number of open one-time messages.
bool Router::owes_answer(const ContextKey& key) const
{
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const auto& entry) { return entry.second.outstanding.contains(key); });
}

// Walks every endpoint, including an opener's endpoint that connect made before that context ever
// listened.
std::vector<ContextKey> Router::listeners(const std::string& extension, const std::function<bool(const ContextKey&)>& accept) const
{
    std::vector<ContextKey> keys;
    for (const auto& [key, endpoint] : m_endpoints) {
        if (key.extension == extension && accept(key))
            keys.push_back(key);
    }
    return keys;
}

// An event for a context without an endpoint is lost without notice. When 256 events
// (max_queued_events) already wait, the context is dropped instead: its request ends, its owed
// answers count as declined, its ports close, and this event is lost. m_reached runs only after
// the event is queued, even when flush has already delivered it.
void Router::post(const ContextKey& key, nlohmann::json event)
{
    auto it = m_endpoints.find(key);
    if (it == m_endpoints.end())
        return;
    if (it->second.queue.size() >= max_queued_events) {
        drop([&](const ContextKey& other) { return other == key; });
        return;
    }
    it->second.queue.push_back(std::move(event));
    flush(it->second);
    if (m_reached)
        m_reached(key);
}

void Router::post_when_listening(const ContextKey& key, nlohmann::json event)
{
    // A context that already has an endpoint goes through post and its queue limit; only one that
    // has none stores the event in m_early.
    if (m_endpoints.contains(key)) {
        post(key, std::move(event));
        return;
    }
    m_early[key].push_back(std::move(event));
    if (m_reached)
        m_reached(key);
}

void Router::discard_early(const std::function<bool(const ContextKey&)>& which)
{
    // Touches only m_early; endpoints and their queues stay as they are.
    std::erase_if(m_early, [&](const auto& entry) { return which(entry.first); });
}

// With no target, the reply is rejected with no_receiver and no id is used. Ids start at 1 and
// only grow, so each message has its own. Duplicate targets collapse into one entry of the
// outstanding set.
void Router::send(const std::vector<ContextKey>& targets, const nlohmann::json& message, const nlohmann::json& sender, shell::Responder reply)
{
    if (targets.empty()) {
        reply.reject(no_receiver);
        return;
    }
    uint64_t id = m_next_message++;
    m_pending.emplace(id, Pending{reply, std::set<ContextKey>(targets.begin(), targets.end())});
    for (const auto& target : targets)
        post(target, {{"type", "message"}, {"id", id}, {"message", message}, {"sender", sender}});
}

// Each call removes one receiver. Only when the last one goes does the reply resolve, with
// responded false. Example: outstanding {A, B}; A declines, leaving {B}; then B declines, the set
// is empty and the sender gets {"responded": false}.
void Router::declined(uint64_t id, const ContextKey& from)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    it->second.outstanding.erase(from);
    if (!it->second.outstanding.empty())
        return;
    // The reply is copied and the entry erased before resolving, so the message is settled before
    // the reply's handlers run.
    shell::Responder reply = it->second.reply;
    m_pending.erase(it);
    // Every receiver declined: the sender's answer holds no value.
    reply.resolve(nlohmann::json::object({{"responded", false}}));
}

void Router::respond(const ContextKey& from, uint64_t id, std::optional<nlohmann::json> value)
{
    auto it = m_pending.find(id);
    // Answers for an id already settled, or from a context that does not owe one, are ignored, so
    // the first value wins. Example: A responds 5, the sender gets {"responded": true, "value":
    // 5}, and a later answer from B finds no entry.
    if (it == m_pending.end() || !it->second.outstanding.contains(from))
        return;
    if (!value) {
        declined(id, from);
        return;
    }
    shell::Responder reply = it->second.reply;
    m_pending.erase(it);
    reply.resolve(nlohmann::json::object({{"responded", true}, {"value", std::move(*value)}}));
}

void Router::fail(const ContextKey& from, uint64_t id, const std::string& message)
{
    auto it = m_pending.find(id);
    // A failure settles the message at once, like a value, even while other receivers still owe an
    // answer.
    if (it == m_pending.end() || !it->second.outstanding.contains(from))
        return;
    shell::Responder reply = it->second.reply;
    m_pending.erase(it);
    reply.reject(message);
}

void Router::connect(const ContextKey& opener, const std::string& port, const std::string& name, const std::vector<ContextKey>& targets,
    const nlohmann::json& sender)
{
    // The opener hears back on its own requests, even before it asked for events.
    m_endpoints.try_emplace(opener);
    // No targets, or a port id already open, gives the opener an immediate portDisconnect carrying
    // no_receiver; an existing port with that id is left as it is.
    if (targets.empty() || m_ports.contains(port)) {
        post(opener, {{"type", "portDisconnect"}, {"port", port}, {"error", no_receiver}});
        return;
    }
    m_ports.emplace(port, Port{opener, std::set<ContextKey>(targets.begin(), targets.end())});
    for (const auto& target : targets)
        post(target, {{"type", "connect"}, {"port", port}, {"name", name}, {"sender", sender}});
}

void Router::port_message(const ContextKey& from, const std::string& port, const nlohmann::json& message)
{
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    nlohmann::json event{{"type", "portMessage"}, {"port", port}, {"message", message}};
    // The opener's messages go to every receiver, and a receiver's messages go only to the opener.
    // Messages from any other context are ignored.
    if (from == it->second.opener) {
        // Copy first: a receiver that falls behind is dropped, which may close the port.
        auto receivers = it->second.receivers;
        for (const auto& receiver : receivers)
            post(receiver, event);
    } else if (it->second.receivers.contains(from)) {
        post(it->second.opener, event);
    }
}

void Router::close_port(const std::string& id, const std::optional<ContextKey>& except)
{
    auto it = m_ports.find(id);
    if (it == m_ports.end())
        return;
    // The port is moved out and erased before any post. If a post drops a full context, drop's
    // port_disconnect then finds the port already gone and does not close it a second time.
    Port port = std::move(it->second);
    m_ports.erase(it);
    nlohmann::json event{{"type", "portDisconnect"}, {"port", id}};
    // `except` is the side that disconnected, so it is not told of its own disconnect.
    if (port.opener != except)
        post(port.opener, event);
    for (const auto& receiver : port.receivers) {
        if (receiver != except)
            post(receiver, event);
    }
}

void Router::port_disconnect(const ContextKey& from, const std::string& port)
{
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    if (from == it->second.opener) {
        // An opener that disconnects closes the port for every receiver.
        close_port(port, from);
    } else if (it->second.receivers.erase(from) && it->second.receivers.empty()) {
        // The opener's port closes once no receiver keeps it.
        close_port(port, from);
    }
}

void Router::drop(const std::function<bool(const ContextKey&)>& which)
{
    std::vector<ContextKey> gone;
    for (auto it = m_endpoints.begin(); it != m_endpoints.end();) {
        if (which(it->first)) {
            gone.push_back(it->first);
            // Told that it is let go (no list), the context stops asking.
            if (it->second.waiting)
                it->second.waiting->resolve(nullptr);
            it = m_endpoints.erase(it);
        } else {
            ++it;
        }
    }
    if (gone.empty())
        return;
    // Messages those contexts were to answer.
    std::vector<std::pair<uint64_t, ContextKey>> unanswered;
    // The pairs are collected first because declined erases from m_pending, which would break a
    // loop over it.
    for (const auto& [id, pending] : m_pending) {
        for (const auto& key : gone) {
            if (pending.outstanding.contains(key))
                unanswered.emplace_back(id, key);
        }
    }
    for (const auto& [id, key] : unanswered)
        declined(id, key);
    // Their ports.
    std::vector<std::pair<std::string, ContextKey>> ports;
    // Collected first for the same reason: port_disconnect may erase from m_ports. A port whose
    // opener and receiver are both gone is listed twice; the second call finds it closed and
    // returns.
    for (const auto& [id, port] : m_ports) {
        for (const auto& key : gone) {
            if (port.opener == key || port.receivers.contains(key))
                ports.emplace_back(id, key);
        }
    }
    for (const auto& [id, key] : ports)
        port_disconnect(key, id);
}

} // namespace trov::extensions
