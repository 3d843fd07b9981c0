#pragma once

// Runs the whole start-up against the in-memory platform, with documents of the test's own.

#include "app/run.h"
#include "support/fake_platform.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace trov::testing {

// The packaged Vimbo Tarnel trov.json with members of its window and of its root changed or added.
std::string trov_json_with(const nlohmann::json& window_changes, const nlohmann::json& root_changes = nlohmann::json::object());
extern const std::string default_shell_json;

class AppFixture {
public:
    AppFixture();

    // Runs the program; `script` drives it in place of the event loop.
    int run(std::function<void(shell::App&)> script);

    FakePlatform& platform() { return m_platform; }
    const std::filesystem::path& root() const { return m_dir.path(); }
    std::shared_ptr<FakeWindow> window(const std::string& label) { return m_platform.window(label); }
    void settle(shell::Duration d = shell::Duration(0)) { m_platform.settle(d); }

    std::string trov_json;
    std::string shell_json;
    std::map<std::string, std::string> environment;
    // What an application folder's build.json would set.
    std::optional<std::string> user_script;
    std::optional<std::string> extensions_dir;
    bool use_identifier = false;
    shell::EmbeddedAssets assets;
    RunOptions options;

private:
    TempDir m_dir;
    FakePlatform m_platform;
};

} // namespace trov::testing
