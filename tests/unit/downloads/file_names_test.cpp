/*
 * Exercises the download file-name rules and the file lifecycle. sanitize_download_filename cuts a
 * suggested name down to one safe last piece. check_file_or_append counts a -N suffix up past
 * names that exist on disk or are held in a DownloadNameRegistry, and NameReservation holds a name
 * until it is released or destroyed. create_download_file reserves a free final name and writes
 * into a hidden .part file beside it; publish_download_file then moves the body under a still-free
 * name, and discard_download_file removes it, both leaving the registry empty.
 * remove_partial_files deletes the temporary files and blocks any later creation.
 */
#include "app/downloads/file_names.h"

#include "unit/downloads/download_test_support.h"
#include "support/case_names.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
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

// Both slash kinds split the name into pieces, and the last non-blank piece is kept, so dir/ and
// x/ / give dir and x. A result that is blank, a single dot or two dots becomes download, even
// after a drive-like prefix. Three dots, a leading dot, and characters such as : ? * pass through
// unchanged, and surrounding whitespace is trimmed, including the multi-byte sequences around
// name.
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
    // The link points at nothing, yet its name still counts as taken. So a name is free only when
    // no directory entry exists under it at all, not merely when nothing exists at the link's
    // target.
    ASSERT_EQ(::symlink((dir.path() / "missing-target").c_str(), (dir.path() / "link.txt").c_str()), 0);
    EXPECT_EQ(check_file_or_append(dir.path() / "link.txt", names), (dir.path() / "link-1.txt").string());
}

TEST(DownloadFreeName, ReservedNamesAreTakenUntilReleased)
{
    TempDir dir;
    DownloadNameRegistry names;
    // reserve_free records the free name it picks in names. check_file_or_append then treats a.txt
    // as taken even though no file exists.
    NameReservation first = NameReservation::reserve_free(dir.path() / "a.txt", names);
    EXPECT_EQ(first.path(), dir.path() / "a.txt");
    EXPECT_EQ(check_file_or_append(dir.path() / "a.txt", names), (dir.path() / "a-1.txt").string());

    NameReservation second = NameReservation::reserve_free(dir.path() / "a.txt", names);
    EXPECT_EQ(second.path(), dir.path() / "a-1.txt");
    EXPECT_EQ(names.size(), 2u);

    // release frees a.txt at once. The move hands a-1.txt to moved, and the moved-from second no
    // longer holds it, so leaving the inner block alone brings the count to zero.
    first.release();
    EXPECT_EQ(check_file_or_append(dir.path() / "a.txt", names), (dir.path() / "a.txt").string());
    {
        NameReservation moved = std::move(second);
        EXPECT_TRUE(names.is_reserved(dir.path() / "a-1.txt"));
    }
    EXPECT_EQ(names.size(), 0u);
}

// Writes the whole text to the download's file.
void write_all(const CreatedFile& file, const std::string& text)
{
    // A short write fails the test. An ASSERT in a void helper only returns from the helper, not
    // from the calling test.
    ASSERT_EQ(::write(file.fd, text.data(), text.size()), ssize_t(text.size()));
}

TEST(DownloadCreateFile, CreatesANewFileAndHoldsItsName)
{
    TempDir dir;
    DownloadNameRegistry names;
    // With the mask at 022, a resulting mode of 0644 shows the file is readable by others and not
    // executable. The old mask is restored at once so other tests are unaffected.
    mode_t old_mask = ::umask(022);
    auto created = create_download_file(dir.path() / "a.bin", names);
    ::umask(old_mask);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->name.path(), dir.path() / "a.bin");
    EXPECT_TRUE(names.is_reserved(dir.path() / "a.bin"));
    struct stat info;
    ASSERT_EQ(::fstat(created->fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Discarding also frees the reservation checked above.
    discard_download_file(*created);
}

TEST(DownloadCreateFile, WritesAHiddenFileAndGivesItsFinalNameOnlyWhenPublished)
{
    TempDir dir;
    DownloadNameRegistry names;
    auto created = create_download_file(dir.path() / "a.bin", names);
    ASSERT_TRUE(created.ok()) << created.error().message;
    write_all(*created, "body");

    // Meanwhile the folder holds only the hidden temporary file, and neither its name nor the
    // final one is free.
    const std::string temporary = created->temporary.filename().string();
    // The temporary file sits in the same folder as the final name, as .a.bin.<middle>.part; the
    // middle part is not checked.
    EXPECT_EQ(created->temporary.parent_path(), dir.path());
    EXPECT_TRUE(temporary.starts_with(".a.bin.") && temporary.ends_with(".part")) << temporary;
    EXPECT_EQ(trov::testing::entries(dir.path()), std::set<std::string> {temporary});
    EXPECT_EQ(check_file_or_append(dir.path() / "a.bin", names), (dir.path() / "a-1.bin").string());
    // The temporary path is taken too, if only because the file exists, so no other download can
    // be given it.
    EXPECT_NE(check_file_or_append(created->temporary, names), created->temporary.string());

    // Publishing puts the body under a.bin, leaves no .part file behind and frees the reservation.
    auto saved = publish_download_file(*created);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, dir.path() / "a.bin");
    EXPECT_EQ(trov::testing::entries(dir.path()), std::set<std::string> {"a.bin"});
    EXPECT_EQ(testing::read_text(*saved), "body");
    EXPECT_EQ(names.size(), 0u);
}

TEST(DownloadCreateFile, DiscardingLeavesNothing)
{
    TempDir dir;
    DownloadNameRegistry names;
    auto created = create_download_file(dir.path() / "a.bin", names);
    ASSERT_TRUE(created.ok()) << created.error().message;
    write_all(*created, "part");
    discard_download_file(*created);
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    EXPECT_EQ(names.size(), 0u);
    EXPECT_EQ(check_file_or_append(dir.path() / "a.bin", names), (dir.path() / "a.bin").string());
}

struct AppearedCase {
    const char* description;
    // Puts something under the final name while the download runs.
    std::function<void(const std::filesystem::path& final_path, const std::filesystem::path& elsewhere)> appear;
};

class DownloadPublish : public ::testing::TestWithParam<AppearedCase> { };

// Another program may make a file under the reserved name while the body arrives: the download
// never replaces it and takes the next free name instead, as the free-name rule would.
TEST_P(DownloadPublish, NeverReplacesWhatAppearedUnderTheFinalName)
{
    TempDir dir;
    TempDir elsewhere;
    DownloadNameRegistry names;
    auto created = create_download_file(dir.path() / "a.txt", names);
    ASSERT_TRUE(created.ok()) << created.error().message;
    write_all(*created, "download");
    GetParam().appear(dir.path() / "a.txt", elsewhere.path());
    // a.txt now holds the other program's entry and a-1.txt holds a plain file, so counting on
    // gives a-2.txt.
    testing::write_text(dir.path() / "a-1.txt", "also taken");

    auto saved = publish_download_file(*created);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, dir.path() / "a-2.txt");
    EXPECT_EQ(testing::read_text(*saved), "download");
    EXPECT_EQ(testing::read_text(dir.path() / "a-1.txt"), "also taken");
    EXPECT_EQ(trov::testing::entries(dir.path()), (std::set<std::string> {"a.txt", "a-1.txt", "a-2.txt"}));
    // Nothing is written through the dangling link into the other folder.
    EXPECT_TRUE(trov::testing::entries(elsewhere.path()).empty());
    EXPECT_EQ(names.size(), 0u);
}

// Each case occupies the final name differently: a regular file, a link to a missing target in the
// other folder, and an empty folder.
INSTANTIATE_TEST_SUITE_P(Table, DownloadPublish,
    ::testing::Values(AppearedCase {"a file", [](const auto& path, const auto&) { testing::write_text(path, "theirs"); }},
        AppearedCase {"a dangling symbolic link",
            [](const auto& path, const auto& elsewhere) { ASSERT_EQ(::symlink((elsewhere / "target").c_str(), path.c_str()), 0); }},
        AppearedCase {"a folder", [](const auto& path, const auto&) { std::filesystem::create_directory(path); }}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

TEST(DownloadCreateFile, TheLongestNameStillGetsATemporaryFile)
{
    TempDir dir;
    DownloadNameRegistry names;
    // 252 bytes of two-byte characters and "txt": the temporary name is cut between characters.
    std::string longest;
    for (int i = 0; i < 126; ++i)
        longest += "\xC3\xA9";
    longest += "txt";
    // 255 bytes is the longest name this test expects to be accepted. One more byte below is
    // refused with the system's own text.
    ASSERT_EQ(longest.size(), 255u);
    auto created = create_download_file(dir.path() / longest, names);
    ASSERT_TRUE(created.ok()) << created.error().message;
    // The hidden prefix and .part suffix would push the name past the limit, so the temporary name
    // is shortened, and this check shows no two-byte character was split.
    EXPECT_TRUE(is_valid_utf8(created->temporary.filename().native()));
    write_all(*created, "x");
    auto saved = publish_download_file(*created);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(trov::testing::entries(dir.path()), std::set<std::string> {longest});

    auto too_long = create_download_file(dir.path() / (longest + "x"), names);
    ASSERT_FALSE(too_long.ok());
    // The refused create leaves the folder as it was, with only the published file.
    EXPECT_EQ(too_long.error().message, "File name too long");
    EXPECT_EQ(trov::testing::entries(dir.path()), std::set<std::string> {longest});
}

TEST(DownloadCreateFile, AQuitRemovesTheTemporaryFileAndNothingCanBePublishedAfter)
{
    TempDir dir;
    DownloadNameRegistry names;
    auto created = create_download_file(dir.path() / "a.bin", names);
    ASSERT_TRUE(created.ok()) << created.error().message;
    write_all(*created, "part");

    // The count is the number of temporary files deleted, here the one open download. The
    // reservation is marked abandoned, so publish fails without creating anything, and a later
    // discard still frees the name.
    EXPECT_EQ(names.remove_partial_files(), 1u);
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    EXPECT_TRUE(created->name.abandoned());
    EXPECT_FALSE(publish_download_file(*created).ok());
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
    discard_download_file(*created);
    EXPECT_EQ(names.size(), 0u);

    auto late = create_download_file(dir.path() / "late.bin", names);
    ASSERT_FALSE(late.ok());
    // After the quit the registry refuses new files with this message, and nothing is made in the
    // folder.
    EXPECT_EQ(late.error().message, "the application is quitting");
    EXPECT_TRUE(trov::testing::entries(dir.path()).empty());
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
    // An existing file is never opened over: creation moves on to kept-1.txt, and the old content
    // stays.
    EXPECT_EQ(beside_file->name.path(), dir.path() / "kept-1.txt");
    EXPECT_EQ(testing::read_text(dir.path() / "kept.txt"), "precious");
    discard_download_file(*beside_file);

    auto beside_link = create_download_file(dir.path() / "link.txt", names);
    ASSERT_TRUE(beside_link.ok()) << beside_link.error().message;
    // A link to a missing target is skipped the same way, and publishing link-1.txt does not
    // create the target through the link.
    EXPECT_EQ(beside_link->name.path(), dir.path() / "link-1.txt");
    ASSERT_TRUE(publish_download_file(*beside_link).ok());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target.txt"));
    EXPECT_TRUE(trov::testing::entries(elsewhere.path()).empty());
}

TEST(DownloadCreateFile, RefusesANameHoldingNul)
{
    TempDir dir;
    DownloadNameRegistry names;
    // The explicit length keeps the NUL inside the three-byte name. Creation refuses it before
    // reserving anything or touching the folder.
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
    // The missing parent folder makes creation fail with the system's error text, and no name
    // stays reserved.
    EXPECT_EQ(created.error().message, "No such file or directory");
    EXPECT_EQ(names.size(), 0u);
}

} // namespace
} // namespace trov
