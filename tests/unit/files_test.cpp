/*
 * Tests the file helpers on a temporary folder. write_file_atomic must leave only the target after
 * replacing it, apply a given mode, create missing parent folders, and on failure keep the old
 * file and leave no temporary behind. read_file and read_state_file report a missing file as
 * NotFound. read_state_file is driven by a table of what occupies the path: it accepts only a
 * regular file within a byte limit, following a symbolic link unless told not to, and refuses
 * everything else as InvalidData with a fixed message; a FIFO with no writer must be refused
 * rather than hang the test.
 */
#include "base/files.h"
#include "support/case_names.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace trov;

namespace {

// Counts the direct entries of a folder, dot files included, so a leftover temporary beside the
// target shows up as an extra entry.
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
    // The nested folder does not exist yet, so the first write also has to create it.
    auto path = dir.path() / "nested" / "state.txt";
    ASSERT_TRUE(write_file_atomic(path, "first").ok());
    // The second write replaces existing text and passes mode 0600; st_mode is masked with 0777
    // below so only permission bits are compared.
    ASSERT_TRUE(write_file_atomic(path, "second", 0600).ok());
    EXPECT_EQ(read_file(path).value_or(""), "second");
    // One entry means the replaced file is there and no temporary from either write remains.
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
    // A non-empty folder at the target path, so renaming the written temporary onto it fails.
    std::filesystem::create_directories(path / "inside");
    EXPECT_FALSE(write_file_atomic(path, "text").ok());
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    // Still one entry, the folder itself: the temporary written before the failed rename was
    // removed.
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A file in a parent's place: the folder cannot be made.
    auto blocked = dir.path() / "plain";
    // A regular file now stands where the next write needs a folder.
    ASSERT_TRUE(write_file_atomic(blocked, "keep").ok());
    auto beneath = write_file_atomic(blocked / "child.txt", "x");
    ASSERT_FALSE(beneath.ok());
    // The refused write must not have touched the file in its way.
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

namespace {

// What stands at a state file's place.
struct Occupant {
    const char* description;
    // Builds the occupant at the given path; the folder around it exists and is empty.
    std::function<void(const std::filesystem::path&)> make;
    // The reader's error, empty when the text is read.
    std::string error;
    // Passed as read_state_file's third argument; rows that set it false expect a link to be
    // refused even when it leads to an acceptable file.
    bool follow_links = true;
};

class ReadStateFile : public ::testing::TestWithParam<Occupant> { };

TEST_P(ReadStateFile, ReadsOnlyARegularFileOfItsSizeAndNeverWaits)
{
    const Occupant& c = GetParam();
    trov::testing::TempDir dir;
    auto path = dir.path() / "state.txt";
    c.make(path);
    // The limit of 16 equals the length of the text the accepting rows write, so they read exactly
    // at the limit and the seventeen-byte row is one over.
    auto text = read_state_file(path, 16, c.follow_links);
    if (c.error.empty()) {
        ASSERT_TRUE(text.ok()) << c.description << ": " << text.error().message;
        EXPECT_EQ(*text, "sixteen bytes!!!") << c.description;
    } else {
        ASSERT_FALSE(text.ok()) << c.description;
        EXPECT_EQ(text.error().message, c.error) << c.description;
        // Every refusal in the table is InvalidData, unlike a missing file, which is NotFound.
        EXPECT_EQ(text.error().kind, ErrorKind::InvalidData) << c.description;
    }
}

// A fatal assertion in a void helper only returns from the helper; the calling test carries on and
// fails at its own checks.
void put(const std::filesystem::path& path, const std::string& text)
{
    ASSERT_TRUE(write_file_atomic(path, text).ok());
}

// The description joins the index in each generated test name through cases::name.
INSTANTIATE_TEST_SUITE_P(Table, ReadStateFile,
    ::testing::Values(Occupant {"a file of the limit", [](const auto& p) { put(p, "sixteen bytes!!!"); }, ""},
        Occupant {"a link to a file", [](const auto& p) {
                      put(p.parent_path() / "real.txt", "sixteen bytes!!!");
                      // A relative target, resolved against the link's own folder, where real.txt
                      // was just written.
                      std::filesystem::create_symlink("real.txt", p);
                  }, ""},
        Occupant {"a link to a file where links are refused", [](const auto& p) {
                      put(p.parent_path() / "real.txt", "sixteen bytes!!!");
                      std::filesystem::create_symlink("real.txt", p);
                  }, "it is a symbolic link", false},
        Occupant {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
        Occupant {"a FIFO where links are refused", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file", false},
        Occupant {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, "it is not a regular file"},
        Occupant {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, "it is not a regular file"},
        Occupant {"a byte over the limit", [](const auto& p) { put(p, "seventeen bytes!!"); }, "it is larger than 16 bytes"},
        Occupant {"a huge sparse file", [](const auto& p) {
                      put(p, "");
                      // One shifted left by 40 gives 1099511627776 bytes; as a sparse file it
                      // costs little disk, and it must be refused by its size as the expected
                      // message shows.
                      std::filesystem::resize_file(p, uintmax_t(1) << 40);
                  }, "it is larger than 16 bytes"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.description); });

TEST(ReadStateFile, AMissingFileIsNotFound)
{
    trov::testing::TempDir dir;
    // Uses the default for following links.
    auto text = read_state_file(dir.path() / "absent.txt", 16);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind, ErrorKind::NotFound);
}

} // namespace
