/*
 * These tests check how the commands in a manifest become desktop key shortcuts and how a pressed
 * key reaches its extension. command_key turns a shortcut text into an accelerator or an error,
 * and suggested_key picks a command's key for this desktop from its suggested_key. The CommandsApi
 * fixture loads two extensions whose commands compete for a key. press finds the command the fake
 * desktop registered under a shortcut text and calls the desktop's handler with its id.
 */
#include "api_fixture.h"
#include "app/extensions/commands_api.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;

namespace {

TEST(CommandKeys, TheBrowsersKeysForThisDesktop)
{
    // taken is the accelerator's text when parsing succeeds, or "error:" followed by the refusal's
    // message.
    struct Case {
        std::string text;
        std::string taken;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Y", "Ctrl+Shift+Y"},
        {"Alt+Comma", "Alt+,"},
        {"Ctrl+Alt+F5", "Ctrl+Alt+F5"},
        {"Alt+Shift+PageDown", "Alt+Shift+PageDown"},
        {"Ctrl+7", "Ctrl+7"},
        {"Shift+Y", "error:a shortcut needs Ctrl or Alt"},
        {"Y", "error:a shortcut needs Ctrl or Alt"},
        {"Command+Shift+Y", "error:the modifier Command is not on this desktop"},
        {"MacCtrl+Y", "error:the modifier MacCtrl is not on this desktop"},
        {"Ctrl+Ctrl+Y", "error:the modifier Ctrl is named twice"},
        {"Ctrl+y", "error:unknown key `y`"},
        {"Ctrl+F13", "error:unknown key `F13`"},
        {"Ctrl+", "error:unknown key ``"},
        {"Hyper+Y", "error:unknown modifier `Hyper`"},
        {"MediaPlayPause", "error:media keys are not taken here"},
    };
    for (const auto& [text, taken] : cases) {
        auto key = command_key(text);
        EXPECT_EQ(key.ok() ? shell::accelerator_text(*key) : "error:" + key.error().message, taken) << text;
    }
    // The "linux" entry wins over "default", and a "mac" entry is never used.
    EXPECT_EQ(suggested_key(nlohmann::json::parse(R"({"suggested_key": {"default": "Ctrl+A", "linux": "Ctrl+B", "mac": "Command+C"}})")), "Ctrl+B");
    EXPECT_EQ(suggested_key(nlohmann::json::parse(R"({"suggested_key": {"default": "Ctrl+A", "mac": "Command+C"}})")), "Ctrl+A");
    // A plain string applies everywhere; with only a mac key, or no suggested_key at all, there is
    // no key.
    EXPECT_EQ(suggested_key(nlohmann::json::parse(R"({"suggested_key": "Alt+K"})")), "Alt+K");
    EXPECT_EQ(suggested_key(nlohmann::json::parse(R"({"suggested_key": {"mac": "Command+C"}})")), std::nullopt);
    EXPECT_EQ(suggested_key(nlohmann::json::parse(R"({"description": "none"})")), std::nullopt);
}

class CommandsApi : public ApiFixture {
protected:
    CommandsApi()
    {
        // shout has a key, quiet and "mac only" get none, bad names a key without Ctrl or Alt, and
        // _execute_action opens the action's popup.
        add("keyed", {{"action", {{"default_popup", "popup.html"}}},
                         {"commands", {{"shout", {{"suggested_key", {{"default", "Ctrl+Shift+Y"}}}, {"description", "Shout"}}},
                                          {"quiet", {{"description", "No key"}}}, {"mac only", {{"suggested_key", {{"mac", "Command+Q"}}}}},
                                          {"bad", {{"suggested_key", "Shift+B"}}}, {"_execute_action", {{"suggested_key", "Alt+Shift+P"}}}}}});
        folders.file("keyed/popup.html", "");
        // Loaded after "keyed": its key for the same combination is refused.
        add("later", {{"commands", {{"same", {{"suggested_key", "Ctrl+Shift+Y"}}}, {"own", {{"suggested_key", "Ctrl+Shift+U"}}}}}});
    }

    // The fake desktop records the registered key commands and the handler the app gave it.
    FakeDesktop& desktop() { return fixture.platform().fake_desktop; }

    // Presses the keys of a command as the desktop reports them.
    bool press(const std::string& keys)
    {
        // Returns false when no registered command has that text, so tests assert the result
        // before checking what the key did.
        for (const auto& command : desktop().key_commands) {
            if (shell::accelerator_text(command.accelerator) == keys) {
                desktop().key_command_handler(command.id);
                return true;
            }
        }
        return false;
    }
};

TEST_F(CommandsApi, TheSuggestedKeysAreTakenAndGetAllTellsThem)
{
    run([&](shell::App&, Host&) {
        std::vector<std::string> keys;
        for (const auto& command : desktop().key_commands)
            keys.push_back(shell::accelerator_text(command.accelerator));
        // Only keys taken are registered: "bad" and "mac only" add none, and later's "same" loses
        // Ctrl+Shift+Y to "keyed", which was loaded first.
        EXPECT_EQ(keys, (std::vector<std::string>{"Alt+Shift+P", "Ctrl+Shift+Y", "Ctrl+Shift+U"}));
        // getAll lists every command in the manifest, sorted by name, with an empty shortcut where
        // no key was taken.
        EXPECT_EQ(nlohmann::json::parse(ask("keyed", "commands.getAll").substr(3)), nlohmann::json::parse(R"([
            {"name": "_execute_action", "description": "", "shortcut": "Alt+Shift+P"},
            {"name": "bad", "description": "", "shortcut": ""},
            {"name": "mac only", "description": "", "shortcut": ""},
            {"name": "quiet", "description": "No key", "shortcut": ""},
            {"name": "shout", "description": "Shout", "shortcut": "Ctrl+Shift+Y"}])"));
        EXPECT_EQ(nlohmann::json::parse(ask("later", "commands.getAll").substr(3)), nlohmann::json::parse(R"([
            {"name": "own", "description": "", "shortcut": "Ctrl+Shift+U"},
            {"name": "same", "description": "", "shortcut": ""}])"));
        // getAll takes at most a callback, so a number is refused with a signature error.
        EXPECT_EQ(ask("keyed", "commands.getAll", {1}), "error:Error in invocation of commands.getAll(optional function callback): No matching signature.");
        EXPECT_EQ(ask(content("keyed"), "commands.getAll"), "error:commands.getAll is not available to content scripts");
    });
}

TEST_F(CommandsApi, AKeyTellsItsExtensionOnCommandWithTheTabAndExecuteActionOpensThePopup)
{
    run([&](shell::App&, Host& h) {
        EventListener keyed(h, page("keyed"));
        EventListener later(h, page("later"));
        keyed.take();
        later.take();
        ASSERT_TRUE(press("Ctrl+Shift+Y"));
        auto heard = keyed.take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0]["name"], "commands.onCommand");
        EXPECT_EQ(heard[0]["args"][0], "shout");
        // onCommand's second argument is the active tab.
        EXPECT_EQ(heard[0]["args"][1]["id"], h.tabs().active()->id);
        // The command lets it act on that tab.
        EXPECT_EQ(h.extension("keyed")->active_tab, h.tabs().active()->id);
        // The key belongs to "keyed" alone, so "later" hears nothing.
        EXPECT_TRUE(later.take().empty());

        ASSERT_TRUE(press("Ctrl+Shift+U"));
        EXPECT_EQ(later.take()[0]["args"][0], "own");

        EXPECT_FALSE(layer.controller->page_at("webkit-extension://keyed/popup.html"));
        ASSERT_TRUE(press("Alt+Shift+P"));
        // _execute_action opens the popup and sends no onCommand.
        EXPECT_TRUE(layer.controller->page_at("webkit-extension://keyed/popup.html"));
        EXPECT_TRUE(keyed.take().empty());
    });
}

} // namespace
