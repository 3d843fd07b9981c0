/*
 * Checks resolve_download_dir, which turns the configured download directory, the platform's
 * Downloads folder and the home folder into one folder and creates it. An empty setting uses the
 * Downloads folder, and ~ or ~/path uses home. Any other value must be absolute. When the base a
 * case needs is missing, the result is the error unknown path.
 */
#include "app/downloads/folder.h"

#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

using testing::TempDir;

struct FolderCase {
    std::string configured;
    bool with_downloads;
    bool with_home;
    // The folder below the test's temporary folder, or the error text.
    std::string expected;
    bool fails = false;
};

class DownloadFolder : public ::testing::TestWithParam<FolderCase> { };

TEST_P(DownloadFolder, ResolvesAndCreates)
{
    const FolderCase& c = GetParam();
    TempDir root;
    std::string configured = c.configured;
    // A leading ROOT is swapped for the temporary folder's path, keeping what follows its four
    // letters, slash included.
    if (configured.starts_with("ROOT"))
        configured = root.path().string() + configured.substr(4);
    auto downloads = c.with_downloads ? std::optional(root.path() / "Downloads") : std::nullopt;
    auto home = c.with_home ? std::optional(root.path() / "home") : std::nullopt;

    auto folder = resolve_download_dir(configured, downloads, home);
    if (c.fails) {
        ASSERT_FALSE(folder.ok()) << folder->string();
        EXPECT_EQ(folder.error().message, c.expected);
        return;
    }
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_EQ(*folder, root.path() / c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

// ~//abs is refused because what follows ~/ begins with a slash, and ~user is not expanded. The
// NUL case keeps all 8 bytes through its explicit length and is refused as not absolute.
// Successful cases expect the folder to exist afterwards.
INSTANTIATE_TEST_SUITE_P(Table, DownloadFolder,
    ::testing::Values(FolderCase {"", true, true, "Downloads"},
        FolderCase {"", false, true, "unknown path", true},
        FolderCase {"~", true, true, "home"},
        FolderCase {"~", true, false, "unknown path", true},
        FolderCase {"~/Downloads/app", true, true, "home/Downloads/app"},
        FolderCase {"~//abs", true, true, "Download directory after ~/ must be relative to the home directory", true},
        FolderCase {"downloads", true, true, "Download directory must be an absolute path or ~/path", true},
        FolderCase {"~user/x", true, true, "Download directory must be an absolute path or ~/path", true},
        FolderCase {"ROOT/app/saved", true, true, "app/saved"},
        FolderCase {std::string("ROOT/a\0b", 8), true, true, "Download directory must be an absolute path or ~/path", true}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.configured.empty() ? info.param.expected : info.param.configured); });

TEST(DownloadFolder, ReportsAFolderThatCannotBeCreated)
{
    TempDir root;
    testing::write_text(root.path() / "file", "x");
    // A file stands where the parent should be, so creation fails. Only the start of the message
    // is checked, because the system's reason follows the colon.
    auto folder = resolve_download_dir((root.path() / "file" / "sub").string(), std::nullopt, std::nullopt);
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().message.starts_with("Cannot create download directory " + (root.path() / "file" / "sub").string() + ": "))
        << folder.error().message;
}

} // namespace
} // namespace trov
