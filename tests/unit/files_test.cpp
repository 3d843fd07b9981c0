#include "base/files.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace trov;

namespace {

size_t entries_in(const std::filesystem::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingElse)
{
    trov::testing::TempDir dir;
    auto path = dir.path() / "nested" / "state.txt";
    ASSERT_TRUE(write_file_atomic(path, "first").ok());
    ASSERT_TRUE(write_file_atomic(path, "second", 0600).ok());
    EXPECT_EQ(read_file(path).value_or(""), "second");
    EXPECT_EQ(entries_in(path.parent_path()), 1u);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndRemovesItsTemporary)
{
    trov::testing::TempDir dir;
    // A folder in the file's place: the final rename fails.
    auto path = dir.path() / "taken";
    std::filesystem::create_directories(path / "inside");
    EXPECT_FALSE(write_file_atomic(path, "text").ok());
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A file in a parent's place: the folder cannot be made.
    auto blocked = dir.path() / "plain";
    ASSERT_TRUE(write_file_atomic(blocked, "keep").ok());
    auto beneath = write_file_atomic(blocked / "child.txt", "x");
    ASSERT_FALSE(beneath.ok());
    EXPECT_EQ(read_file(blocked).value_or(""), "keep");
}

TEST(ReadFile, MissingFilesAreNotFound)
{
    trov::testing::TempDir dir;
    auto missing = read_file(dir.path() / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

} // namespace
