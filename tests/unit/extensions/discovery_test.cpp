/*
 * Tests for finding extension folders and for the names derived from an extension's id. unpacked
 * lists the subfolders whose manifest.json is a file. installed reads those manifests as strict
 * JSON into records of id, display name, page, and whether the menu stands for an action.
 * page_host and storage_name turn an id into a host label and a file name. Each case builds its
 * own temporary tree through ExtensionsFolder.
 */
#include "base/sha256.h"
#include "app/extensions/discovery.h"
#include "app/extensions/names.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov::extensions;
using trov::testing::ExtensionsFolder;

namespace {

// Reduces paths to their last component, so results compare as plain folder names.
std::vector<std::string> names_of(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(path.filename().string());
    return names;
}

// Byte order puts the uppercase "Z" ahead of every lowercase name, and "a" ahead of "a-ext".
TEST(Unpacked, KeepsFoldersWithAManifestFileSortedByTheirBytes)
{
    ExtensionsFolder folder;
    folder.add("b-ext", "{}");
    folder.add("a-ext", "{}");
    folder.add("a", "{}");
    folder.add("Z", "{}");
    // A folder without a manifest, one whose "manifest.json" is a folder, and a plain file.
    std::filesystem::create_directories(folder.path() / "empty");
    std::filesystem::create_directories(folder.path() / "dir-manifest" / "manifest.json");
    folder.file("loose.json", "{}");
    // A manifest reached through a link counts.
    folder.add("target", "{}");
    std::filesystem::create_directories(folder.path() / "linked");
    // The link points at target's manifest, so "linked" is listed beside "target".
    std::filesystem::create_symlink(folder.path() / "target" / "manifest.json", folder.path() / "linked" / "manifest.json");

    EXPECT_EQ(names_of(unpacked(folder.path())), (std::vector<std::string>{"Z", "a", "a-ext", "b-ext", "linked", "target"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(unpacked(folder.path() / "missing").empty());
}

TEST(Installed, LeavesOutManifestsThatAreNotStrictJson)
{
    ExtensionsFolder folder;
    folder.add("comment", "{ // a comment\n \"name\": \"C\" }");
    folder.add("comma", R"({"name": "C",})");
    folder.file("latin1/manifest.json", "{\"name\": \"caf\xe9\"}");
    folder.add("good", R"({"name": "Good"})");
    folder.add("number", "42");

    // unpacked only checks that the file exists, so all five folders are listed. installed then
    // drops the three that are not strict JSON: the comment, the trailing comma and the latin1
    // bytes.
    EXPECT_EQ(unpacked(folder.path()).size(), 5u);
    auto records = installed(folder.path());
    ASSERT_EQ(records.size(), 2u);
    // Records keep folder order, and a manifest whose "name" is a text uses it.
    EXPECT_EQ(records[0], (Installed{"good", "Good", std::nullopt}));
    // A valid document that is no object gives the folder's name and no page.
    EXPECT_EQ(records[1], (Installed{"number", "number", std::nullopt}));
}

TEST(Installed, NamesResolveMessagesOfTheDefaultLocale)
{
    struct Case {
        const char* label;
        std::string manifest;
        std::string messages;
        std::string expected;
    };
    const std::string reference = R"("name": "__MSG_appName__")";
    // Keys match the reference regardless of case. In the first row "APPNAME" sorts before
    // "appname" by bytes, so "Big" wins. In the second row the first match lacks "message"; the
    // later "appname" is not tried, and the name falls back to the folder id "ext", as it does
    // whenever the lookup fails.
    const std::vector<Case> cases{
        {"first key in byte order wins", "{" + reference + R"(, "default_locale": "en"})",
            R"({"appname": {"message": "Small"}, "APPNAME": {"message": "Big"}})", "Big"},
        {"only the first matching key counts", "{" + reference + R"(, "default_locale": "en"})",
            R"({"APPNAME": {"text": "none"}, "appname": {"message": "Small"}})", "ext"},
        {"no default locale", "{" + reference + "}", R"({"appName": {"message": "Named"}})", "ext"},
        {"missing key", "{" + reference + R"(, "default_locale": "en"})", R"({"other": {"message": "Other"}})", "ext"},
        {"catalogue not an object", "{" + reference + R"(, "default_locale": "en"})", "[]", "ext"},
        {"locale that climbs out", "{" + reference + R"(, "default_locale": "../../x"})", R"({"appName": {"message": "Leaked"}})", "ext"},
        {"unclosed reference is literal", R"({"name": "__MSG_appName"})", "{}", "__MSG_appName"},
        {"name not a text", R"({"name": 7})", "{}", "ext"},
        {"empty name", R"({"name": ""})", "{}", "ext"},
        {"empty message", "{" + reference + R"(, "default_locale": "en"})", R"({"appName": {"message": ""}})", "ext"},
    };
    for (const auto& c : cases) {
        ExtensionsFolder folder;
        folder.add("ext", c.manifest);
        folder.file("ext/_locales/en/messages.json", c.messages);
        // What a hostile locale would reach.
        folder.file("x/messages.json", R"({"appName": {"message": "Leaked"}})");
        auto records = installed(folder.path());
        ASSERT_EQ(records.size(), 1u) << c.label;
        EXPECT_EQ(records[0].name, c.expected) << c.label;
    }
}

// Leading slashes are stripped, so "/popup.html" and "//popup.html" both give "popup.html". A
// popup of just "/" leaves nothing and gives no page, with no fallback to options_page. A popup
// that is not a text is skipped for browser_action's, and options_ui.page is taken before
// options_page.
TEST(Installed, PageIsTheFirstPopupOrOptionsPageThatIsAText)
{
    struct Case {
        std::string manifest;
        std::optional<std::string> page;
    };
    const std::vector<Case> cases{
        {R"({"action": {"default_popup": "/popup.html"}, "options_page": "options.html"})", "popup.html"},
        {R"({"action": {"default_popup": "//popup.html"}})", "popup.html"},
        {R"({"action": {"default_popup": "/"}, "options_page": "options.html"})", std::nullopt},
        {R"({"action": {"default_popup": 3}, "browser_action": {"default_popup": "b.html"}})", "b.html"},
        {R"({"options_ui": {"page": "settings/index.html"}, "options_page": "o.html"})", "settings/index.html"},
        {R"({"options_page": "options page.html"})", "options page.html"},
        {R"({"action": []})", std::nullopt},
    };
    for (const auto& c : cases) {
        ExtensionsFolder folder;
        folder.add("ext", c.manifest);
        auto records = installed(folder.path());
        ASSERT_EQ(records.size(), 1u) << c.manifest;
        EXPECT_EQ(records[0].page, c.page) << c.manifest;
    }
}

// Whether the menu stands for an action follows the manifest's version; a version that is no
// integer an int holds is read as none, which has the actions of version 2.
TEST(Installed, AnActionOfTheManifestsVersion)
{
    // Under version 3 only "action" counts, and under version 2 only "browser_action". The string
    // "3", 3e57 and the 26-digit number are not ints, so they are read as no version, where
    // "action" alone does not count. -3 is an int but not 3; in its row and in the string row,
    // page_action counts.
    const std::pair<std::string, bool> cases[] = {
        {R"({"manifest_version": 3, "action": {}})", true},
        {R"({"manifest_version": 3, "browser_action": {}})", false},
        {R"({"manifest_version": 2, "browser_action": {}})", true},
        {R"({"manifest_version": 2, "action": {}})", false},
        {R"({"manifest_version": "3", "action": {}, "page_action": {}})", true},
        {R"({"manifest_version": 3e57, "action": {}})", false},
        {R"({"manifest_version": 31111111111111111111111111, "action": {}})", false},
        {R"({"manifest_version": -3, "page_action": {}})", true},
    };
    for (const auto& [manifest, action] : cases) {
        ExtensionsFolder folder;
        folder.add("ext", manifest);
        auto records = installed(folder.path());
        ASSERT_EQ(records.size(), 1u) << manifest;
        EXPECT_EQ(records[0].action, action) << manifest;
    }
}

// The 0xff byte is invalid UTF-8, so the id holds the UTF-8 form of U+FFFD in its place. The
// manifest has no name, so the display name is the id.
TEST(Installed, InvalidUtf8InAFolderNameBecomesAReplacementCharacter)
{
    ExtensionsFolder folder;
    folder.add("bad\xff" "name", R"({"manifest_version": 3})");
    auto records = installed(folder.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "bad\xef\xbf\xbdname");
    EXPECT_EQ(records[0].name, records[0].id);
}

// The kept rows use only lowercase letters, digits and inner hyphens, and are at most 63 bytes
// long. Any other id becomes "x" followed by its bytes in hexadecimal; "My.Ext" has 6 bytes and
// gives 12 hex digits after the "x".
TEST(PageHost, ValidLabelsStayOthersBecomeHexadecimal)
{
    const std::pair<std::string, std::string> cases[] = {
        {"my-ext", "my-ext"},
        {"abc123", "abc123"},
        {"My.Ext", "x4d792e457874"},
        {"-abc", "x2d616263"},
        {"abc-", "x6162632d"},
        {"a_b", "x615f62"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), "x" + [] {
             std::string hex;
             for (int i = 0; i < 28; ++i)
                 hex += "61";
             return hex;
         }()},
    };
    for (const auto& [id, host] : cases)
        EXPECT_EQ(page_host(id), host) << id;
    EXPECT_EQ(page_host(std::string(64, 'a')).size(), 57u);
    EXPECT_EQ(base_url("My.Ext"), "webkit-extension://x4d792e457874/");
}

// The name is "id_" plus the hex of the whole id, so two ids that share a page host still get
// different files. At 100 bytes that makes 3 + 200 = 203 characters; from 101 bytes on, the id's
// SHA-256 is used instead.
TEST(StorageName, TheWholeIdNamesTheFiles)
{
    const std::pair<std::string, std::string> cases[] = {
        {"my-ext", "id_6d792d657874"},
        {"A_b", "id_415f62"},
        // Both have the page host of their first 28 bytes, but each its own files.
        {"my_extension_for_passwords_v2", "id_6d795f657874656e73696f6e5f666f725f70617373776f7264735f7632"},
        {"my_extension_for_passwords_v!", "id_6d795f657874656e73696f6e5f666f725f70617373776f7264735f7621"},
        {std::string(100, 'a'), "id_" + [] {
             std::string hex;
             for (int i = 0; i < 100; ++i)
                 hex += "61";
             return hex;
         }()},
        // Longer ids would make names too long for a file: their SHA-256 stands for them.
        {std::string(101, 'a'), "id_sha256_" + trov::sha256_hex(std::string(101, 'a'))},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(storage_name(id), name) << id;
    // These ids differ only in their last byte, beyond the hex limit, yet they get distinct names
    // because the hash covers the whole id.
    EXPECT_NE(storage_name(std::string(200, 'a') + "1"), storage_name(std::string(200, 'a') + "2"));
}

} // namespace
