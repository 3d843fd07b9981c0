// The web view's own downloads as the application handles them: the window that started a
// download may close while it runs (a popup closed mid-download), and the download still lands in
// the download folder and ends with its toast in the main window.

#include "app/downloads/engine_download_handler.h"
#include "app/downloads/toasts.h"
#include "app/state.h"
#include "support/app_fixture.h"
#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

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

shell::DownloadEvent progress(uint64_t id, uint64_t received)
{
    shell::DownloadEvent event {shell::DownloadEvent::Kind::Progress, id, "", "", false};
    event.received = received;
    return event;
}

TEST(EngineDownloadHandler, ADownloadThatReceivesNothingForAMinuteIsStopped)
{
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        int cancels = 0;
        auto event = requested(5, "https://a.example/big.iso");
        event.cancel = [&] { ++cancels; };
        ASSERT_TRUE(on_download_event(app, "trov", event));

        fixture.settle(std::chrono::seconds(59));
        EXPECT_EQ(cancels, 0);
        auto some = progress(5, 4096);
        on_download_event(app, "trov", some);
        // A minute counts from the last byte, not from the start.
        fixture.settle(std::chrono::seconds(59));
        EXPECT_EQ(cancels, 0);
        // The same count again is no progress.
        auto same = progress(5, 4096);
        on_download_event(app, "trov", same);
        fixture.settle(std::chrono::seconds(1));
        EXPECT_EQ(cancels, 1);

        // The engine ends the stopped download as failed: the failure toast, nothing recorded.
        auto end = finished(5, false);
        on_download_event(app, "trov", end);
        fixture.settle(std::chrono::minutes(5));
        EXPECT_EQ(cancels, 1);
        EXPECT_THAT(fixture.window("trov")->scripts, Contains(toast_script(get_download_message_with_lang(DownloadMessage::Failed, std::nullopt))));
        EXPECT_FALSE(app.state<LastDownload>()->path);
        EXPECT_EQ(fixture.platform().manual_clock().pending_timers(), 0u);
    });
}

struct LengthCase {
    const char* description;
    std::optional<uint64_t> declared;
    uint64_t received;
    bool kept;
};

class EngineDownloadLength : public ::testing::TestWithParam<LengthCase> { };

TEST_P(EngineDownloadLength, AFileShorterThanDeclaredIsAFailedDownload)
{
    const LengthCase& c = GetParam();
    AppFixture fixture;
    fixture.run([&](shell::App& app) {
        auto event = requested(9, "https://a.example/files/report.pdf");
        ASSERT_TRUE(on_download_event(app, "trov", event));
        // What the engine saved under the destination it was given.
        testing::write_text(event.destination, std::string(size_t(c.received), 'x'));

        auto end = finished(9, true);
        end.destination = event.destination;
        end.received = c.received;
        end.declared_length = c.declared;
        on_download_event(app, "trov", end);
        fixture.settle();
        auto& scripts = fixture.window("trov")->scripts;
        const std::string failed = toast_script(get_download_message_with_lang(DownloadMessage::Failed, std::nullopt));
        EXPECT_EQ(std::filesystem::exists(event.destination), c.kept) << c.description;
        EXPECT_EQ(app.state<LastDownload>()->path.has_value(), c.kept) << c.description;
        if (c.kept) {
            EXPECT_THAT(scripts, Not(Contains(failed))) << c.description;
        } else {
            EXPECT_THAT(scripts, Contains(failed)) << c.description;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Table, EngineDownloadLength,
    ::testing::Values(LengthCase {"closed before the declared length", 100, 40, false}, LengthCase {"nothing of a declared body", 100, 0, false},
        LengthCase {"the whole declared body", 100, 100, true}, LengthCase {"no length declared", std::nullopt, 40, true},
        LengthCase {"an empty body declared empty", 0, 0, true}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

} // namespace
} // namespace trov
