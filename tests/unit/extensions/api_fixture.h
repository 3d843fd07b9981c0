#pragma once

// Extensions loaded into the host of a run, and calls of the extension API made as their pages
// and content scripts make them.

#include "app/extensions/host.h"
#include "extension_folders.h"
#include "support/app_fixture.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace trov::testing {

class ApiFixture : public ::testing::Test {
protected:
    ApiFixture()
    {
        fixture.extensions_dir = folders.path().string();
        fixture.platform().extension_layer = &layer;
    }

    // Adds an extension with a background service worker.
    void add(const std::string& id, nlohmann::json manifest)
    {
        manifest["manifest_version"] = 3;
        manifest["version"] = manifest.value("version", "1");
        manifest["name"] = manifest.value("name", id);
        manifest["background"] = {{"service_worker", "sw.js"}};
        folders.add(id, manifest.dump());
        folders.file(id + "/sw.js", "");
    }

    // One run of the program with its extensions loaded.
    void run(const std::function<void(shell::App&, extensions::Host&)>& script)
    {
        fixture.run([&](shell::App& app) {
            fixture.settle();
            host = app.state<extensions::ExtensionSystem>()->host.get();
            ASSERT_TRUE(host);
            script(app, *host);
            host = nullptr;
        });
    }

    shell::ExtensionSender page(const std::string& extension)
    {
        return {extension, layer.controller->pages_of(extension).front()->id(), nullptr};
    }
    shell::ExtensionSender content(const std::string& extension)
    {
        return {extension, std::nullopt, layer.controller->tab(*fixture.window("trov"))};
    }

    // Calls the method and answers "ok:<JSON>", "error:<text>", or "" while no answer came.
    std::string ask(const shell::ExtensionSender& sender, const std::string& name, nlohmann::json args = nlohmann::json::array())
    {
        MessageProbe probe;
        probe.send(*host, sender, api_call(name, std::move(args)));
        return probe.answer();
    }
    // The same for the extension's background page.
    std::string ask(const std::string& extension, const std::string& name, nlohmann::json args = nlohmann::json::array())
    {
        return ask(page(extension), name, std::move(args));
    }

    ExtensionsFolder folders;
    FakeExtensionPlatform layer;
    AppFixture fixture;
    extensions::Host* host = nullptr;
};

} // namespace trov::testing
