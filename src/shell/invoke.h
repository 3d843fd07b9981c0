#pragma once

// The invoke channel: pages call named native commands and get exactly one answer each.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace trov::shell {

class App;
class Window;

struct InvokeRequest {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    // Whether the call came from the top frame of the web view.
    bool main_frame = true;
    // The address of the document that sent the call, as bound to that document once it reported
    // itself after its commit. Permissions are checked against it, never against the web view's
    // current address, which runs ahead of the document while a new load is under way.
    std::string document_url;
};

// Delivers the one answer of a call: a value, or an error text for the page's promise.
class Responder {
public:
    using Sink = std::function<void(Result<nlohmann::json>)>;
    explicit Responder(Sink sink)
        : m_state(std::make_shared<State>(State{std::move(sink), false}))
    {
    }

    void resolve(nlohmann::json value = nullptr) { deliver(std::move(value)); }
    void reject(std::string message) { deliver(make_error(std::move(message))); }
    void deliver(Result<nlohmann::json> result)
    {
        if (m_state->answered)
            return;
        m_state->answered = true;
        m_state->sink(std::move(result));
    }
    bool answered() const { return m_state->answered; }

private:
    struct State {
        Sink sink;
        bool answered;
    };
    std::shared_ptr<State> m_state;
};

// Answers true when it took the command (and will answer it), false when it does not know it.
using InvokeHandler = std::function<bool(App&, Window&, const InvokeRequest&, Responder)>;

} // namespace trov::shell
