/*
 * Runs a full start-up of the program against the in-memory platform, inside a temporary folder,
 * using documents the test supplies. The constructor loads the packaged trov.json and points the
 * single-instance socket and HOME into that folder. It also routes environment lookups to the
 * fixture's own map. Tests then edit the public fields and call run. run packs those fields into a
 * Package and gives the test's script to the platform, which runs it in place of the event loop.
 */
#include "support/app_fixture.h"

#include <fstream>
#include <sstream>

namespace trov::testing {

namespace {

std::string packaged_trov_json()
{
    std::ifstream in(std::string(TROV_SOURCE_DIR) + "/app/trov.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

const std::string default_shell_json = R"({"productName": "Vimbo Tarnel", "identifier": "com.example.trovtest", "version": "1.0.0"})";

std::string trov_json_with(const nlohmann::json& window_changes, const nlohmann::json& root_changes)
{
    // ordered_json keeps members in their packaged order, so the output differs from the packaged
    // file only in the changed members and in indentation.
    auto document = nlohmann::ordered_json::parse(packaged_trov_json());
    // Each change replaces or adds that key on the first entry of "windows" only; later windows
    // keep their packaged values.
    for (auto& [key, value] : window_changes.items())
        document["windows"][0][key] = value;
    for (auto& [key, value] : root_changes.items())
        document[key] = value;
    return document.dump(2);
}

AppFixture::AppFixture()
    : trov_json(packaged_trov_json())
    , shell_json(default_shell_json)
    , m_platform(m_dir.path())
{
    options.single_instance.socket = m_dir.path() / "instance" / "socket";
    environment["HOME"] = m_dir.path().string();
    // The lambda reads `environment` at call time through `this`, so entries a test adds after
    // construction and before run are still seen.
    options.getenv = [this](const char* name) -> std::optional<std::string> {
        auto it = environment.find(name);
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

int AppFixture::run(std::function<void(shell::App&)> script)
{
    // The platform calls this script where it would run its event loop.
    m_platform.on_run = std::move(script);
    Package package;
    package.trov_config = trov_json;
    package.app_config = shell_json;
    if (user_script)
        package.user_script = *user_script;
    if (extensions_dir)
        package.extensions_dir = *extensions_dir;
    package.use_identifier = use_identifier;
    package.assets = assets;
    return run_app(m_platform, package, options);
}

} // namespace trov::testing
