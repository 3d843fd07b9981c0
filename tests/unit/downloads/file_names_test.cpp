#include "app/downloads/file_names.h"

#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trov {
namespace {

using testing::TempDir;

struct SanitizeCase {
    std::string suggested;
    std::string expected;
};

class DownloadSanitize : public ::testing::TestWithParam<SanitizeCase> { };

TEST_P(DownloadSanitize, KeepsOnlyASafeLastPiece)
{
    EXPECT_EQ(sanitize_download_filename(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadSanitize,
    ::testing::Values(SanitizeCase {"report.pdf", "report.pdf"},
        SanitizeCase {"a/b.txt", "b.txt"},
        SanitizeCase {"dir/", "dir"},
        SanitizeCase {"x/ /", "x"},
        SanitizeCase {"a\\b\\c.txt", "c.txt"},
        SanitizeCase {"/etc/passwd", "passwd"},
        SanitizeCase {"../../etc/passwd", "passwd"},
        SanitizeCase {"../..", "download"},
        SanitizeCase {"..\\..", "download"},
        SanitizeCase {"C:\\a\\..", "download"},
        SanitizeCase {".", "download"},
        SanitizeCase {"..", "download"},
        SanitizeCase {" .. ", "download"},
        SanitizeCase {"...", "..."},
        SanitizeCase {"", "download"},
        SanitizeCase {"   ", "download"},
        SanitizeCase {"//", "download"},
        SanitizeCase {"  report.pdf \t", "report.pdf"},
        SanitizeCase {"\xE3\x80\x80name\xE3\x80\x80", "name"},
        SanitizeCase {".profile", ".profile"},
        SanitizeCase {"a:b?*.txt", "a:b?*.txt"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.suggested); });

struct FreeNameCase {
    std::vector<std::string> present;
    std::string asked;
    std::string expected;
};

class DownloadFreeName : public ::testing::TestWithParam<FreeNameCase> { };

TEST_P(DownloadFreeName, CountsUpPastTakenNames)
{
    TempDir dir;
    DownloadNameRegistry names;
    for (const auto& name : GetParam().present)
        testing::write_text(dir.path() / name, "x");
    EXPECT_EQ(check_file_or_append(dir.path() / GetParam().asked, names), (dir.path() / GetParam().expected).string());
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadFreeName,
    ::testing::Values(FreeNameCase {{}, "file.txt", "file.txt"},
        FreeNameCase {{"file.txt"}, "file.txt", "file-1.txt"},
        FreeNameCase {{"file.txt", "file-1.txt", "file-2.txt"}, "file.txt", "file-3.txt"},
        FreeNameCase {{"file.txt", "file-1.txt", "file-2.txt"}, "file-2.txt", "file-3.txt"},
        FreeNameCase {{"photo-7.jpg"}, "photo-7.jpg", "photo-8.jpg"},
        FreeNameCase {{"photo-007.jpg"}, "photo-007.jpg", "photo-8.jpg"},
        FreeNameCase {{"x-+4.txt"}, "x-+4.txt", "x-5.txt"},
        FreeNameCase {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
        FreeNameCase {{"notes-.txt"}, "notes-.txt", "notes--1.txt"},
        FreeNameCase {{".profile"}, ".profile", ".profile-1"},
        FreeNameCase {{"noext"}, "noext", "noext-1"},
        FreeNameCase {{"file."}, "file.", "file-1."},
        FreeNameCase {{"v-4294967296.txt"}, "v-4294967296.txt", "v-4294967296-1.txt"},
        // A counter at the largest 32-bit value cannot count on: a new counter starts.
        FreeNameCase {{"v-4294967295.txt"}, "v-4294967295.txt", "v-4294967295-1.txt"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.asked); });

TEST(DownloadFreeName, DanglingSymbolicLinkIsTaken)
{
    TempDir dir;
    DownloadNameRegistry names;
    ASSERT_EQ(::symlink((dir.path() / "missing-target").c_str(), (dir.path() / "link.txt").c_str()), 0);
    EXPECT_EQ(check_file_or_append(dir.path() / "link.txt", names), (dir.path() / "link-1.txt").string());
}

TEST(DownloadFreeName, ReservedNamesAreTakenUntilReleased)
{
    TempDir dir;
    DownloadNameRegistry names;
    NameReservation first = NameReservation::reserve_free(dir.path() / "a.txt", names);
    EXPECT_EQ(first.path(), dir.path() / "a.txt");
    EXPECT_EQ(check_file_or_append(dir.path() / "a.txt", names), (dir.path() / "a-1.txt").string());

    NameReservation second = NameReservation::reserve_free(dir.path() / "a.txt", names);
    EXPECT_EQ(second.path(), dir.path() / "a-1.txt");
    EXPECT_EQ(names.size(), 2u);

    first.release();
    EXPECT_EQ(check_file_or_append(dir.path() / "a.txt", names), (dir.path() / "a.txt").string());
    {
        NameReservation moved = std::move(second);
        EXPECT_TRUE(names.is_reserved(dir.path() / "a-1.txt"));
    }
    EXPECT_EQ(names.size(), 0u);
}

TEST(DownloadCreateFile, CreatesANewFileAndHoldsItsName)
{
    TempDir dir;
    DownloadNameRegistry names;
    mode_t old_mask = ::umask(022);
    auto created = create_download_file(dir.path() / "a.bin", names);
    ::umask(old_mask);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->name.path(), dir.path() / "a.bin");
    EXPECT_TRUE(names.is_reserved(dir.path() / "a.bin"));
    struct stat info;
    ASSERT_EQ(::fstat(created->fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ::close(created->fd);
}

TEST(DownloadCreateFile, NeverTruncatesOrFollowsALink)
{
    TempDir dir;
    TempDir elsewhere;
    DownloadNameRegistry names;
    testing::write_text(dir.path() / "kept.txt", "precious");
    ASSERT_EQ(::symlink((elsewhere.path() / "target.txt").c_str(), (dir.path() / "link.txt").c_str()), 0);

    auto beside_file = create_download_file(dir.path() / "kept.txt", names);
    ASSERT_TRUE(beside_file.ok()) << beside_file.error().message;
    EXPECT_EQ(beside_file->name.path(), dir.path() / "kept-1.txt");
    EXPECT_EQ(testing::read_text(dir.path() / "kept.txt"), "precious");
    ::close(beside_file->fd);

    auto beside_link = create_download_file(dir.path() / "link.txt", names);
    ASSERT_TRUE(beside_link.ok()) << beside_link.error().message;
    EXPECT_EQ(beside_link->name.path(), dir.path() / "link-1.txt");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target.txt"));
    ::close(beside_link->fd);
}

TEST(DownloadCreateFile, RefusesANameHoldingNul)
{
    TempDir dir;
    DownloadNameRegistry names;
    std::string name("a\0b", 3);
    auto created = create_download_file(dir.path() / name, names);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, "file name contains a NUL character");
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    EXPECT_EQ(names.size(), 0u);
}

TEST(DownloadCreateFile, ReportsTheSystemError)
{
    TempDir dir;
    DownloadNameRegistry names;
    auto created = create_download_file(dir.path() / "missing-folder/a.txt", names);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, "No such file or directory");
    EXPECT_EQ(names.size(), 0u);
}

} // namespace
} // namespace trov
