#pragma once

// Engine requests as the in-memory platform hands them to the shell: they record what the shell
// answered, how often, and whether the engine's request was let go.

#include "shell/page_requests.h"

#include <optional>
#include <string>
#include <vector>

namespace trov::testing {

class FakeScriptDialog final : public shell::ScriptDialog {
public:
    using ScriptDialog::ScriptDialog;

    struct Delivered {
        bool accepted = false;
        std::optional<std::string> text;
    };
    std::vector<Delivered> delivered;
    int released = 0;

protected:
    void deliver(bool accepted, const std::optional<std::string>& text) override { delivered.push_back({accepted, text}); }
    void release() override { ++released; }
};

class FakeAuthChallenge final : public shell::AuthChallenge {
public:
    using AuthChallenge::AuthChallenge;

    // "credential:<user>:<password>", "none" or "cancel", in the order they reached the engine.
    std::vector<std::string> delivered;
    int released = 0;

protected:
    void deliver_credential(const std::string& user, const std::string& password) override
    {
        delivered.push_back("credential:" + user + ":" + password);
    }
    void deliver_none() override { delivered.push_back("none"); }
    void deliver_cancel() override { delivered.push_back("cancel"); }
    void release() override { ++released; }
};

} // namespace trov::testing
