// How start-up wires passkeys: the bridge and its interfaces in the pages of ordinary windows, the
// channel's handler for those windows only, and nothing for incognito windows or those that
// ignore certificate errors.
#include "page_scripts.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trov;
using namespace trov::testing;

namespace {

// What a probe from the window's top frame is answered.
std::string probe(shell::App& app, shell::Window& window)
{
    // Stays "(none)" if the handler does not call the reply during on_message.
    std::string answer = "(none)";
    const auto& channels = app.message_channels();
    // The channel is found by name among those the app registered.
    auto channel = std::find_if(channels.begin(), channels.end(), [](const auto& c) { return c.name == "trovPasskey"; });
    if (channel == channels.end())
        return "(no channel)";
    // An "available" probe from the top frame of an https page on example.com.
    shell::PageMessage message {R"({"kind":"available"})", true, {"https", "example.com", 0}, "doc"};
    // The answer is read right after on_message returns, so only a reply given during the call is
    // seen.
    channel->on_message(app, window, std::move(message), shell::MessageReply([&](const std::string& text) { answer = text; }, "dropped"));
    return answer;
}

TEST(PasskeyWiring, OrdinaryWindowsOnly)
{
    struct Case {
        const char* name;
        nlohmann::json window;
        bool passkeys;
    };
    const Case cases[] = {
        {"an ordinary window", nlohmann::json::object(), true},
        {"an incognito window", {{"incognito", true}}, false},
        {"a window that ignores certificate errors", {{"ignore_certificate_errors", true}}, false},
    };
    for (const auto& c : cases) {
        AppFixture fixture;
        // Each case starts a fresh app whose window settings come from c.window.
        fixture.trov_json = trov_json_with(c.window);
        fixture.run([&](shell::App& app) {
            fixture.settle();
            const auto& scripts = fixture.window("trov")->spec.scripts;
            auto find = [&](const char* piece) {
                return std::find_if(scripts.begin(), scripts.end(), [&](const auto& s) { return s.source == page::find(piece); });
            };
            // Both scripts must be non-empty; otherwise an empty source would match any empty
            // script in the window.
            ASSERT_FALSE(page::find("passkey_interfaces").empty());
            ASSERT_FALSE(page::find("passkey_bridge").empty());
            auto interfaces = find("passkey_interfaces");
            auto bridge = find("passkey_bridge");
            EXPECT_EQ(interfaces != scripts.end(), c.passkeys) << c.name;
            EXPECT_EQ(bridge != scripts.end(), c.passkeys) << c.name;
            if (c.passkeys) {
                // An iterator distance of 1 means the interfaces script sits directly before the
                // bridge.
                EXPECT_EQ(bridge - interfaces, 1) << c.name << ": the interfaces come right before the bridge";
                EXPECT_TRUE(interfaces->main_frame_only && bridge->main_frame_only) << c.name;
            }
            // The channel exists for every window, but only ordinary ones get a real answer. The
            // others are refused with NotAllowedError and an empty message.
            std::string answer = probe(app, *fixture.window("trov"));
            if (c.passkeys)
                EXPECT_TRUE(answer.starts_with(R"({"available":)")) << c.name << ": " << answer;
            else
                EXPECT_EQ(answer, R"({"error":"NotAllowedError","message":""})") << c.name;
        });
    }
}

} // namespace
