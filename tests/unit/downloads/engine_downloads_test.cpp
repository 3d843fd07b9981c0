/*
 * Checks how downloads started by the web engine get a name and a destination. The name comes from
 * the engine's suggestion or else from the URL. When a download is requested, EngineDownloads
 * reserves a free path in the given folder through the shared DownloadNameRegistry. When the
 * download finishes, it gives that path back and frees the reservation. A request that cannot be
 * served comes back as a Refusal carrying a log line and a flag for the cannot-save toast.
 */
#include "app/downloads/engine_downloads.h"

#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

using testing::TempDir;

struct NameCase {
    std::string suggested;
    std::string url;
    std::string expected;
};

class DownloadEngineName : public ::testing::TestWithParam<NameCase> { };

TEST_P(DownloadEngineName, PrefersTheSuggestionThenTheUrl)
{
    EXPECT_EQ(engine_download_filename(GetParam().suggested, GetParam().url), GetParam().expected);
}

// A suggestion with text wins, and only its last path piece is kept. Otherwise the URL's last
// segment is taken as it stands, still percent-encoded, so ..%2F..%2Fetc stays a single name. An
// empty segment, a data: or blob: URL, text that is not a URL, and a blank suggestion all give
// download.
INSTANTIATE_TEST_SUITE_P(Table, DownloadEngineName,
    ::testing::Values(NameCase {"", "https://a.com/files/report.pdf", "report.pdf"},
        NameCase {"suggested.zip", "https://a.com/files/report.pdf", "suggested.zip"},
        NameCase {"/tmp/engine/suggested.zip", "https://a.com/x", "suggested.zip"},
        NameCase {"", "https://a.com/files/", "download"},
        NameCase {"", "https://a.com/files/..%2F..%2Fetc", "..%2F..%2Fetc"},
        NameCase {"", "data:text/plain,hello", "download"},
        NameCase {"", "blob:https://a.com/0d6e", "download"},
        NameCase {"", "not a url", "download"},
        NameCase {"  ", "https://a.com/f.txt", "download"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.suggested + " " + info.param.url); });

// Engine downloads into a folder of their own, with their own name registry.
class DownloadEngine : public ::testing::Test {
protected:
    TempDir dir;
    DownloadNameRegistry names;
    // Declared after names, so the registry it is built from is already constructed. The tests
    // read names afterwards to see that every reservation was freed.
    EngineDownloads downloads {names};
};

TEST_F(DownloadEngine, SameUrlTwiceKeepsTwoDestinations)
{
    // The folder is passed as a Result because requested also takes the lookup's error, as in
    // RefusesWithoutAFolder.
    Result<std::filesystem::path> folder = dir.path();
    const char* url = "https://a.com/files/report.pdf";

    auto first = downloads.requested(1, folder, "", url);
    auto second = downloads.requested(2, folder, "", url);
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(first));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(second));
    // Neither file exists yet; the reservation alone keeps the names apart.
    EXPECT_EQ(std::get<std::filesystem::path>(first), dir.path() / "report.pdf");
    EXPECT_EQ(std::get<std::filesystem::path>(second), dir.path() / "report-1.pdf");
    EXPECT_EQ(downloads.running(), 2u);

    // The second ends first and still gets its own destination.
    EXPECT_EQ(downloads.finished(2, dir.path() / "engine-said.pdf"), dir.path() / "report-1.pdf");
    EXPECT_EQ(downloads.finished(1, std::nullopt), dir.path() / "report.pdf");
    EXPECT_EQ(downloads.running(), 0u);
    EXPECT_EQ(names.size(), 0u);
}

TEST_F(DownloadEngine, ExistingFileGivesTheNextName)
{
    testing::write_text(dir.path() / "report.pdf", "x");
    auto destination = downloads.requested(7, dir.path(), "", "https://a.com/files/report.pdf");
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(destination));
    EXPECT_EQ(std::get<std::filesystem::path>(destination), dir.path() / "report-1.pdf");
}

TEST_F(DownloadEngine, UnknownDownloadUsesTheEventsPath)
{
    // An id that was never requested has no reservation, so finished returns whatever path the
    // event carried, including none.
    EXPECT_EQ(downloads.finished(42, std::filesystem::path("/x/y")), std::filesystem::path("/x/y"));
    EXPECT_EQ(downloads.finished(42, std::nullopt), std::nullopt);
}

TEST_F(DownloadEngine, RefusesWithoutAFolder)
{
    auto refused = downloads.requested(1, make_error("unknown path"), "a.txt", "https://a.com/a.txt");
    ASSERT_TRUE(std::holds_alternative<EngineDownloads::Refusal>(refused));
    const auto& refusal = std::get<EngineDownloads::Refusal>(refused);
    // The resolver's error text is copied into the log line after a fixed prefix, and the
    // cannot-save toast is asked for.
    EXPECT_EQ(refusal.log_line, "[Trov] Failed to resolve download dir: unknown path");
    EXPECT_TRUE(refusal.toast_cannot_save);
    EXPECT_EQ(downloads.running(), 0u);
}

TEST_F(DownloadEngine, RefusesADestinationThatIsNotUtf8)
{
    auto refused = downloads.requested(1, dir.path() / "\xFF", "a.txt", "https://a.com/a.txt");
    ASSERT_TRUE(std::holds_alternative<EngineDownloads::Refusal>(refused));
    // Unlike a missing folder, a destination that is not UTF-8 is refused without asking for the
    // toast.
    EXPECT_EQ(std::get<EngineDownloads::Refusal>(refused).log_line, "[Trov] Download destination is not valid UTF-8");
    EXPECT_FALSE(std::get<EngineDownloads::Refusal>(refused).toast_cannot_save);
}

} // namespace
} // namespace trov
