// The files the program keeps: a run that uses the tray, the page's storage, a download and the
// title-bar colour leaves files only in the folders that the README lists.

#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace trov;
using namespace trov::engine;

namespace {

TEST(FilesTheProgramKeeps, OnlyInTheDocumentedFolders)
{
    auto root = isolate_user_folders();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    ChangedPackage changed(nlohmann::json{{"transparent_title_bar", true}});
    int status = run_with_desktop(changed.package, [&](shell::App&, const MainWindow& main) {
        run_script(main->webview(), "localStorage.setItem('note', 'kept'); 0");
        EXPECT_EQ(page_call(main->webview(), "window.__TROV_NATIVE__.core.invoke('set_title_bar_color', { red: 1, green: 2, blue: 3 })"),
            "\"ok:null\"");
        run_script(main->webview(),
            "const link = document.createElement('a'); link.href = URL.createObjectURL(new Blob(['notes']));"
            "link.setAttribute('download', 'notes.txt'); document.body.append(link); link.click(); 0");
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(root / "Downloads" / "notes.txt"); }));
    });
    EXPECT_EQ(status, 0);

    // The README's list: the application's data and config folders, the window data folder named
    // by the product, the web view's cache, the single-instance folder and the download folder. Mesa's shader cache and
    // GStreamer's registry belong to the libraries, shared by every program that uses them.
    const std::vector<std::filesystem::path> documented{root / "data" / "com.example.trovengine", root / "data" / "Trov Engine Fixture",
        root / "config" / "com.example.trovengine", root / "cache" / "com.example.trovengine", root / "Downloads",
        root / "runtime" / "com.example.trovengine.instance", root / "cache" / "mesa_shader_cache", root / "cache" / "gstreamer-1.0"};
    auto within = [](const std::filesystem::path& path, const std::filesystem::path& folder) {
        auto relative = path.lexically_relative(folder);
        return !relative.empty() && *relative.begin() != "..";
    };
    std::vector<std::string> elsewhere;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto& path = it->path();
        bool documented_folder = std::any_of(documented.begin(), documented.end(), [&](auto& folder) { return within(path, folder); });
        bool on_the_way = std::any_of(documented.begin(), documented.end(), [&](auto& folder) { return within(folder, path); });
        if (documented_folder)
            it.disable_recursion_pending();
        else if (!on_the_way)
            elsewhere.push_back(path.lexically_relative(root).string());
    }
    EXPECT_EQ(elsewhere, std::vector<std::string>{});
    // The web view's data is in the window data folder; the fixture's tray image is missing, so
    // the tray shows the application's icon from the application's data folder.
    EXPECT_TRUE(std::filesystem::exists(root / "data" / "Trov Engine Fixture" / "webview"));
    EXPECT_TRUE(std::filesystem::exists(root / "data" / "com.example.trovengine" / "icons" / "com.example.trovengine.png"));
}

} // namespace
