// The web view's own downloads as the application handles them: the window that started a
// download may close while it runs (a popup closed mid-download), and the download still lands in
// the download folder and ends with its toast in the main window.

#include "app/downloads/engine_download_handler.h"
#include "app/downloads/toasts.h"
#include "app/state.h"
#include "support/app_fixture.h"
#include "unit/downloads/download_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trov {
namespace {

using testing::AppFixture;
using ::testing::Contains;
using ::testing::Not;

shell::DownloadEvent requested(uint64_t id, std::string url)
{
    return {shell::DownloadEvent::Kind::Requested, id, std::move(url), "", false};
}

shell::DownloadEvent finished(uint64_t id, bool success)
{
    return {shell::DownloadEvent::Kind::Finished, id, "", "", success};
}

TEST(EngineDownloadHandler, ADownloadWhoseWindowClosedEndsInTheMainWindow)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        const auto file = fixture.root() / "Downloads" / "report.pdf";
        // No window "trov-popup-3" exists any more when the download asks where to go.
        auto event = requested(7, "https://a.example/files/report.pdf");
        ASSERT_TRUE(on_download_event(app, "trov-popup-3", event));
        EXPECT_EQ(event.destination, file.string());

        auto end = finished(7, true);
        on_download_event(app, "trov-popup-3", end);
        fixture.settle();
        EXPECT_THAT(main->scripts,
            Contains(toast_script(get_download_message_with_lang(DownloadMessage::SavedClickToShow, std::nullopt), reveal_download_action)));
        EXPECT_EQ(app.state<LastDownload>()->path, file);

        // The name was given back at the end: the next download of that address may take it.
        auto again = requested(8, "https://a.example/files/report.pdf");
        ASSERT_TRUE(on_download_event(app, "trov", again));
        EXPECT_EQ(again.destination, file.string());
    });
}

TEST(EngineDownloadHandler, ARefusalIsToldInTheMainWindowOnceItsOwnHasClosed)
{
    AppFixture fixture;
    // The download folder cannot be made: a file stands where its parent should be.
    testing::write_text(fixture.root() / "occupied", "a file");
    fixture.trov_json = testing::trov_json_with({}, {{"download_dir", (fixture.root() / "occupied" / "Downloads").string()}});
    fixture.run([&](shell::App& app) {
        auto main = fixture.window("trov");
        auto event = requested(3, "blob:trov://localhost/0d6e");
        EXPECT_FALSE(on_download_event(app, "trov-popup-1", event));
        fixture.settle();
        const std::string cannot_save = toast_script(get_download_message_with_lang(DownloadMessage::CannotSave, std::nullopt));
        EXPECT_THAT(main->scripts, Contains(cannot_save));
        EXPECT_FALSE(app.state<LastDownload>()->path);
    });
}

} // namespace
} // namespace trov
