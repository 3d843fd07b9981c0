#include "app/extensions/storage.h"
#include "base/files.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::extensions;

namespace {

TEST(StorageArea, KeepsItsItemsInItsFile)
{
    trov::testing::TempDir dir;
    auto file = dir.path() / "store" / "ext.json";
    {
        StorageArea area(file);
        EXPECT_EQ(area.get(nullptr).value_or(nullptr), nlohmann::json::object());
        EXPECT_EQ(*area.set({{"a", 1}, {"b", {1, 2}}}), (nlohmann::json{{"a", {{"newValue", 1}}}, {"b", {{"newValue", {1, 2}}}}}));
        EXPECT_EQ(*area.set({{"a", 2}}), (nlohmann::json{{"a", {{"newValue", 2}, {"oldValue", 1}}}}));
    }
    StorageArea again(file);
    EXPECT_EQ(*again.get("a"), (nlohmann::json{{"a", 2}}));
    EXPECT_EQ(*again.get(nlohmann::json::array({"a", "missing"})), (nlohmann::json{{"a", 2}}));
    EXPECT_EQ(*again.get({{"missing", "default"}, {"a", 0}}), (nlohmann::json{{"a", 2}, {"missing", "default"}}));
    EXPECT_EQ(*again.remove("a"), (nlohmann::json{{"a", {{"oldValue", 2}}}}));
    EXPECT_EQ(*again.clear(), (nlohmann::json{{"b", {{"oldValue", {1, 2}}}}}));
    EXPECT_EQ(read_file(file).value_or(""), "{}");
}

TEST(StorageArea, BadCallsAndTheQuotaChangeNothing)
{
    trov::testing::TempDir dir;
    auto file = dir.path() / "ext.json";
    StorageArea area(file);
    ASSERT_TRUE(area.set({{"kept", "yes"}}).ok());
    EXPECT_EQ(area.set("not an object").error().message, "Items must be an object");
    EXPECT_EQ(area.get(42).error().message, "Keys must be a string, a list of strings or an object");
    EXPECT_EQ(area.remove(nlohmann::json::array({1})).error().message, "Keys must be strings");
    auto big = area.set({{"big", std::string(storage_quota_bytes, 'x')}});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message, "QUOTA_BYTES quota exceeded");
    EXPECT_EQ(*area.get(nullptr), (nlohmann::json{{"kept", "yes"}}));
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
        trov::testing::write_tree_file(file, text);
        StorageArea area(file);
        auto read = area.get(nullptr);
        ASSERT_FALSE(read.ok()) << label;
        EXPECT_NE(read.error().message.find("The storage file is damaged"), std::string::npos) << read.error().message;
        EXPECT_FALSE(area.set({{"a", 1}}).ok()) << label;
        EXPECT_FALSE(area.clear().ok()) << label;
        EXPECT_EQ(read_file(file).value_or(""), text) << label;
    }
    // A folder in the file's place is no storage either.
    std::filesystem::create_directories(dir.path() / "folder.json");
    StorageArea folder(dir.path() / "folder.json");
    EXPECT_FALSE(folder.set({{"a", 1}}).ok());
}

TEST(StorageArea, WithoutAFileItLivesInMemory)
{
    StorageArea area;
    ASSERT_TRUE(area.set({{"a", "b"}}).ok());
    EXPECT_EQ(*area.get("a"), (nlohmann::json{{"a", "b"}}));
    EXPECT_EQ(*area.bytes_in_use(nullptr), std::string(R"({"a":"b"})").size());
}

} // namespace
