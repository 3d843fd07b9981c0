/*
 * Tests SettingsNotes, which keeps line notes for each extension in a folder: the settings ids in
 * "<ext>.ids", the latest 64, and the applied ones in "<ext>.applied", all of them. It also names
 * the "<ext>.json" snapshot beside them. A write goes through a ".partial" file that is gone
 * afterwards. A value that would break the lines, a note that cannot be read and a failed write
 * are each told on standard error in a "[Trov]" line, and the note is left as it was. Without a
 * folder nothing is read, written or told.
 */
#include "app/extensions/settings_notes.h"
#include "base/files.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;

namespace {

class SettingsNotesTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return m_dir.path() / "data" / "extension-settings"; }
    std::string file(const std::string& name) const { return read_file(folder() / name).value_or("<missing>"); }

private:
    // Declared before notes, so the temporary directory exists when notes is built from folder().
    trov::testing::TempDir m_dir;

protected:
    // The folder is not made here; the first write makes it.
    SettingsNotes notes{folder()};
};

TEST_F(SettingsNotesTest, AMissingFolderIsMadeAndAnIdIsNotedOnce)
{
    notes.note_ids("ext", "S1");
    // Noting S1 again and noting an empty id leave the one line.
    notes.note_ids("ext", "S1");
    notes.note_ids("ext", "");
    EXPECT_EQ(file("ext.ids"), "S1\n");
    EXPECT_EQ(*notes.read_settings_note("ext", "ids"), std::vector<std::string>{"S1"});
    // A note that does not exist reads as an empty list, not as a failure.
    EXPECT_EQ(notes.read_settings_note("ext", "applied")->size(), 0u);
    // No temporary file stays behind.
    EXPECT_FALSE(std::filesystem::exists(folder() / "ext.ids.partial"));
    EXPECT_EQ(notes.settings_note_path("ext", "applied"), folder() / "ext.applied");
    EXPECT_EQ(notes.snapshot_path("ext"), folder() / "ext.json");
}

TEST_F(SettingsNotesTest, TheIdsNoteKeepsTheLatest64AndTheAppliedNoteKeepsAll)
{
    std::string all;
    for (int i = 1; i <= 65; ++i) {
        notes.note_ids("ext", "id" + std::to_string(i));
        notes.note_applied("ext", "id" + std::to_string(i));
        all += "id" + std::to_string(i) + "\n";
    }
    auto ids = *notes.read_settings_note("ext", "ids");
    // Sixty-five ids in a note of 64 drop the oldest, id1, so the list runs from id2 to id65.
    ASSERT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.front(), "id2");
    EXPECT_EQ(ids.back(), "id65");
    EXPECT_EQ(file("ext.applied"), all);
}

TEST_F(SettingsNotesTest, LinesWrittenByHandWithCarriageReturnsAreReadAndRewrittenPlain)
{
    trov::testing::write_tree_file(folder() / "ext.ids", "a\r\nb\r\n");
    EXPECT_EQ(*notes.read_settings_note("ext", "ids"), (std::vector<std::string>{"a", "b"}));
    // The write rewrites the whole note with plain line ends.
    notes.note_ids("ext", "c");
    EXPECT_EQ(file("ext.ids"), "a\nb\nc\n");
}

TEST_F(SettingsNotesTest, ANoteThatCannotBeReadIsLeftUntouched)
{
    ::testing::internal::CaptureStderr();
    // Not UTF-8, and a folder in the note's place.
    trov::testing::write_tree_file(folder() / "latin.applied", "caf\xe9\n");
    std::filesystem::create_directories(folder() / "dir.applied");
    // Neither note can be read, so neither is written; each extension gets its own line on
    // standard error.
    notes.note_applied("latin", "new");
    notes.note_applied("dir", "new");
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file("latin.applied"), "caf\xe9\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "dir.applied"));
    EXPECT_FALSE(notes.read_settings_note("latin", "applied").ok());
    EXPECT_NE(printed.find("[Trov] Could not note the settings of the extension latin: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Trov] Could not note the settings of the extension dir: "), std::string::npos) << printed;
}

TEST_F(SettingsNotesTest, ValuesThatWouldBreakTheLinesAreRefused)
{
    for (const char* value : {"two\nlines", "carriage\rreturn", "tab\there", "nul\x01"}) {
        ::testing::internal::CaptureStderr();
        notes.note_ids("ext", value);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Trov] Could not note the settings of the extension ext: the settings id holds a line break or another control character\n");
    }
    // Nor can a note hold what is not UTF-8: it could not be read again, and its ids would be lost.
    notes.note_ids("ext", "kept");
    ::testing::internal::CaptureStderr();
    notes.note_ids("ext", "caf\xe9");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Trov] Could not note the settings of the extension ext: the settings id is not UTF-8 text\n");
    // Nor an id longer than an id may be: 64 of them would make a note too large to be read.
    notes.note_ids("ext", std::string(max_settings_id_size, 'L'));
    ::testing::internal::CaptureStderr();
    // An id of exactly max_settings_id_size bytes is taken; one byte more is refused, and the text
    // shows the limit is 1024.
    notes.note_ids("ext", std::string(max_settings_id_size + 1, 'M'));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "[Trov] Could not note the settings of the extension ext: the settings id holds 1025 bytes, more than the 1024 an id may hold\n");
    // Only kept and the longest id got in; each refused value left the note alone.
    EXPECT_EQ(file("ext.ids"), "kept\n" + std::string(max_settings_id_size, 'L') + "\n");
}

// A note edited by hand may hold lines that can be no id: they are read as nothing, so that the
// next write neither keeps them nor turns them into another id.
TEST_F(SettingsNotesTest, LinesThatCanBeNoIdAreLeftOut)
{
    trov::testing::write_tree_file(folder() / "ext.ids", "a\r\r\n\n\nb\tc\nd\n\x7f\n");
    // "a\r\r\n" still holds a carriage return once its line end is taken off, "b\tc" holds a tab,
    // empty lines are nothing and the last line is a control character, so d alone is read.
    EXPECT_EQ(*notes.read_settings_note("ext", "ids"), std::vector<std::string>{"d"});
    notes.note_ids("ext", "a");
    // The next write keeps only what was read, followed by the new id.
    EXPECT_EQ(file("ext.ids"), "d\na\n");
    EXPECT_EQ(*notes.read_settings_note("ext", "ids"), (std::vector<std::string>{"d", "a"}));
}

TEST_F(SettingsNotesTest, AFailedWriteSaysSoAndKeepsTheNote)
{
    notes.note_ids("ext", "kept");
    // A folder where the temporary file goes: the write fails.
    std::filesystem::create_directories(folder() / "ext.ids.partial");
    ::testing::internal::CaptureStderr();
    // The ".partial" path is taken by a folder, so the temporary file cannot be made and ext.ids
    // keeps its old line.
    notes.note_ids("ext", "lost");
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[Trov] Could not note the settings of the extension ext: "), std::string::npos);
    EXPECT_EQ(file("ext.ids"), "kept\n");
}

TEST(SettingsNotes, WithoutAFolderNothingIsReadOrWritten)
{
    SettingsNotes notes(std::nullopt);
    // With no folder there is no note path, a read gives an empty list and a write prints nothing.
    EXPECT_FALSE(notes.settings_note_path("ext", "ids"));
    EXPECT_TRUE(notes.read_settings_note("ext", "ids")->empty());
    ::testing::internal::CaptureStderr();
    notes.note_applied("ext", "S");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
