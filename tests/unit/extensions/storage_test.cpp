/*
 * Tests a storage area that keeps JSON items in a file, and the writer that saves its changes in
 * the background. Each test builds a `Writer` harness: the `StorageWriter` hands completion tasks
 * to a locked queue instead of a real main loop. `settle()` waits for the disk and then runs those
 * tasks, and only then does the outcome callback record each file's status. `StorageArea` calls
 * return either a change record (`newValue` and `oldValue` per key) or an error message. A test
 * must settle before it reads the file back from disk.
 */
#include "app/extensions/storage.h"
#include "app/extensions/storage_writer.h"
#include "base/files.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;

namespace {

// A writer whose outcomes the test collects, as the main loop would get them.
struct Writer {
    // Before the writer, so that all three outlast it: its worker may still post as it stops.
    std::mutex mutex;
    // Tasks the writer posts for the main loop. They are pushed under the lock because they come
    // from the writer's worker while the test thread drains them.
    std::vector<std::function<void()>> posted;
    // Filled only when a posted task runs on the test thread, so a bare `flush()` leaves it
    // untouched.
    std::vector<std::pair<std::filesystem::path, Status>> outcomes;
    // The first callback queues tasks instead of running them, standing in for the main loop. The
    // second records which file was written and how it went.
    std::shared_ptr<StorageWriter> writer = std::make_shared<StorageWriter>(
        [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
        },
        [this](const std::filesystem::path& file, const Status& status) { outcomes.emplace_back(file, status); });

    // Waits for the disk, then runs what came back for the main loop.
    void settle()
    {
        // Once the flush returns, every outcome of the writes so far has been posted, so draining
        // below misses none.
        writer->flush();
        std::lock_guard lock(mutex);
        // The exchange empties the queue, so each task runs once and the next settle starts from
        // nothing.
        for (auto& task : std::exchange(posted, {}))
            task();
    }
};

// The first area is destroyed in the inner scope before settling, so the second area on the same
// file must read the values back from disk.
TEST(StorageArea, KeepsItsItemsInItsFile)
{
    trov::testing::TempDir dir;
    auto file = dir.path() / "store" / "ext.json";
    Writer w;
    {
        StorageArea area(file, w.writer);
        EXPECT_EQ(area.get(nullptr).value_or(nullptr), nlohmann::json::object());
        // A key that was not there before reports only `newValue`. Setting `a` again adds its
        // `oldValue` of 1.
        EXPECT_EQ(*area.set({{"a", 1}, {"b", {1, 2}}}), (nlohmann::json{{"a", {{"newValue", 1}}}, {"b", {{"newValue", {1, 2}}}}}));
        EXPECT_EQ(*area.set({{"a", 2}}), (nlohmann::json{{"a", {{"newValue", 2}, {"oldValue", 1}}}}));
    }
    w.settle();
    StorageArea again(file, w.writer);
    EXPECT_EQ(*again.get("a"), (nlohmann::json{{"a", 2}}));
    // With a list of keys, a missing key is left out of the answer rather than answered as null.
    EXPECT_EQ(*again.get(nlohmann::json::array({"a", "missing"})), (nlohmann::json{{"a", 2}}));
    // With an object of defaults, a stored value wins (`a` stays 2, not 0), and only a missing key
    // takes its default.
    EXPECT_EQ(*again.get({{"missing", "default"}, {"a", 0}}), (nlohmann::json{{"a", 2}, {"missing", "default"}}));
    EXPECT_EQ(*again.remove("a"), (nlohmann::json{{"a", {{"oldValue", 2}}}}));
    // After `a` is removed only `b` remains, so `clear` reports just `b`'s old value.
    EXPECT_EQ(*again.clear(), (nlohmann::json{{"b", {{"oldValue", {1, 2}}}}}));
    w.settle();
    // A cleared area is still written out, as an empty object.
    EXPECT_EQ(read_file(file).value_or(""), "{}");
    for (const auto& [written, status] : w.outcomes)
        EXPECT_TRUE(status.ok()) << status.error().message;
}

TEST(StorageArea, BadCallsAndTheQuotaChangeNothing)
{
    trov::testing::TempDir dir;
    auto file = dir.path() / "ext.json";
    Writer w;
    StorageArea area(file, w.writer);
    ASSERT_TRUE(area.set({{"kept", "yes"}}).ok());
    EXPECT_EQ(area.set("not an object").error().message, "Items must be an object");
    EXPECT_EQ(area.get(42).error().message, "Keys must be a string, a list of strings or an object");
    EXPECT_EQ(area.remove(nlohmann::json::array({1})).error().message, "Keys must be strings");
    // A string of exactly the quota's length is already too big, because the stored form adds the
    // key, the quotes and the braces.
    auto big = area.set({{"big", std::string(storage_quota_bytes, 'x')}});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message, "QUOTA_BYTES quota exceeded");
    // Exactly at the quota fits.
    std::string fits(storage_quota_bytes - std::string(R"({"kept":"yes","big":""})").size(), 'y');
    EXPECT_TRUE(area.set({{"big", fits}}).ok());
    EXPECT_EQ(*area.bytes_in_use(nullptr), storage_quota_bytes);
    // Any further key goes over. A refused set stores nothing, as the read after the removal shows
    // with only `kept` left.
    EXPECT_EQ(area.set({{"more", 1}}).error().message, "QUOTA_BYTES quota exceeded");
    EXPECT_TRUE(area.remove("big").ok());
    EXPECT_EQ(*area.get(nullptr), (nlohmann::json{{"kept", "yes"}}));
    w.settle();
    // The file is compact JSON with no spaces.
    EXPECT_EQ(read_file(file).value_or(""), R"({"kept":"yes"})");
}

TEST(StorageArea, ADamagedFileIsLeftAloneAndEveryCallSaysWhy)
{
    trov::testing::TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"half\": "},
        {"not an object", "[1, 2]"},
    };
    for (const auto& [label, text] : cases) {
        auto file = dir.path() / (std::string(label) + ".json");
        // The damaged text is already on disk when the area is made, so the area first meets it
        // when it loads.
        trov::testing::write_tree_file(file, text);
        Writer w;
        StorageArea area(file, w.writer);
        auto read = area.get(nullptr);
        ASSERT_FALSE(read.ok()) << label;
        EXPECT_NE(read.error().message.find("The storage file is damaged"), std::string::npos) << read.error().message;
        EXPECT_FALSE(area.set({{"a", 1}}).ok()) << label;
        EXPECT_FALSE(area.clear().ok()) << label;
        w.settle();
        // Since every call failed, nothing was written and the damaged text is still there after
        // settling.
        EXPECT_EQ(read_file(file).value_or(""), text) << label;
    }
    // A folder in the file's place is no storage either.
    std::filesystem::create_directories(dir.path() / "folder.json");
    Writer w;
    StorageArea folder(dir.path() / "folder.json", w.writer);
    EXPECT_FALSE(folder.set({{"a", 1}}).ok());
}

// The size the quota counts is the stored file's, kept without writing the file out.
TEST(StorageArea, CountsTheSizeOfTheFileItWrites)
{
    // These values cover escapes, control characters, multi-byte text, invalid UTF-8 bytes,
    // nesting and empty containers.
    const nlohmann::json values[] = {
        nullptr, true, 12, -3.5, "plain", "quote \" and back\\slash", "controls \b\f\n\r\t\x01\x1f\x7f", "accents \u00e9\u4e2d\U0001F600",
        "broken \xff\xe2\x82 and \xc3", nlohmann::json::array({1, "two", nlohmann::json::object()}),
        {{"nested", {{"k\n", {1, 2}}}}, {"\xfe", "x"}}, nlohmann::json::object(), nlohmann::json::array(),
    };
    // The expected size is nlohmann's compact dump with `ensure_ascii` off and invalid bytes
    // replaced. The failure message uses `ensure_ascii` on so it stays printable.
    for (const auto& value : values)
        EXPECT_EQ(serialized_size(value), value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size()) << value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);

    trov::testing::TempDir dir;
    Writer w;
    auto file = dir.path() / "ext.json";
    StorageArea area(file, w.writer);
    // A key holding a newline counts as its two-character escape in the file.
    ASSERT_TRUE(area.set({{"a", "x"}, {"b", {1, 2}}, {"c\n", nullptr}}).ok());
    ASSERT_TRUE(area.set({{"a", "longer text"}}).ok());
    ASSERT_TRUE(area.remove(nlohmann::json::array({"b", "missing"})).ok());
    w.settle();
    // After growing one value and removing another, the running count still equals the real file's
    // size.
    EXPECT_EQ(*area.bytes_in_use(nullptr), read_file(file).value_or("").size());
}

// Many changes while a write is under way are written together, and the file always holds all
// of them once the writer is done.
TEST(StorageWriter, WritesEachFileOncePerRoundWithEveryChange)
{
    trov::testing::TempDir dir;
    Writer w;
    auto file = dir.path() / "ext.json";
    StorageArea area(file, w.writer);
    // Each set changes `count` and one of seven other keys, so rounds can merge many changes to
    // the same keys.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(area.set({{"count", i}, {"key" + std::to_string(i % 7), i}}).ok());
    w.settle();
    // Fewer rounds than sets shows that changes waiting during a write were merged into one round.
    EXPECT_LT(w.writer->rounds(), 200u);
    // The "null" fallback turns a missing file into a failed comparison instead of a parse error.
    auto stored = nlohmann::json::parse(read_file(file).value_or("null"));
    EXPECT_EQ(stored, *area.get(nullptr));
    EXPECT_EQ(stored["count"], 199);
    // No temporary file stays behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename() != "ext.json";
    EXPECT_EQ(files, 0u);
}

TEST(StorageWriter, AFailedWriteIsReportedOnTheMainLoopAndTheNextOneTriesAgain)
{
    trov::testing::TempDir dir;
    Writer w;
    auto folder = dir.path() / "blocked";
    auto file = folder / "ext.json";
    StorageArea area(file, w.writer);
    // Reading works before the folder exists: a missing file is an empty area.
    ASSERT_TRUE(area.get(nullptr).ok());
    // A file where the folder should be: nothing can be written.
    trov::testing::write_tree_file(folder, "");
    ASSERT_TRUE(area.set({{"a", 1}}).ok());
    // Flushing alone runs none of the posted tasks.
    w.writer->flush();
    // The outcome waits for the main loop.
    EXPECT_TRUE(w.outcomes.empty());
    w.settle();
    ASSERT_EQ(w.outcomes.size(), 1u);
    EXPECT_FALSE(w.outcomes[0].second.ok());
    std::filesystem::remove(folder);
    ASSERT_TRUE(area.set({{"b", 2}}).ok());
    w.settle();
    // The second write holds both `a` and `b`, so the change whose write failed was kept in the
    // area and saved with the next one.
    EXPECT_EQ(read_file(file).value_or(""), R"({"a":1,"b":2})");
}

// Changes still waiting when the writer goes are written before it stops.
TEST(StorageWriter, WritesWhatIsWaitingBeforeItStops)
{
    trov::testing::TempDir dir;
    auto file = dir.path() / "ext.json";
    {
        Writer w;
        StorageArea area(file, w.writer);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(area.set({{"n", i}}).ok());
        // Dropping the test's writer before the area goes, with no settle at all, must still leave
        // the last value in the file.
        w.writer.reset();
    }
    EXPECT_EQ(read_file(file).value_or(""), R"({"n":49})");
}

TEST(StorageArea, WithoutAFileItLivesInMemory)
{
    // With no file or writer, the area keeps its items in memory only.
    StorageArea area;
    ASSERT_TRUE(area.set({{"a", "b"}}).ok());
    EXPECT_EQ(*area.get("a"), (nlohmann::json{{"a", "b"}}));
    // The count is the serialized size `{"a":"b"}`, 9 bytes, even though nothing is written.
    EXPECT_EQ(*area.bytes_in_use(nullptr), std::string(R"({"a":"b"})").size());
}

} // namespace
