/*
 * Tests the passkey store at three layers: the JSON text (store_text and parse_store_text),
 * choosing and replacing records in memory (plan_get, Store::upsert and is_other_passkey), and the
 * file on disk (read_passkey_store, write_passkey_store, save_passkey and PasskeyStoreLock). The
 * StoreFile fixture gives each test a fresh temporary folder with the store at data/passkeys.json
 * inside it. It collects every line logged through the LogLine it hands out, so tests can assert
 * exact messages. Parameterized suites derived from the fixture push bad contents, special files
 * and links through the same read-then-save sequence. The last tests check that a save waits for
 * the lock and that two forked processes saving together keep every record.
 */
#include "passkey/store.h"

#include "base/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trov;
using namespace trov::passkey;
namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

Passkey make_passkey(std::string id, std::string rp_id, std::string user_handle, uint64_t created = 1700000000)
{
    return Passkey {
        .id = std::move(id),
        .rp_id = std::move(rp_id),
        .user_handle = std::move(user_handle),
        .user_name = "ann@example.com",
        .display_name = "Ann",
        .key = "a2V5",
        .created = created,
    };
}

// The exact bytes store_text must produce for one_passkey(): two-space indentation, members in
// declaration order, quotes and the newline escaped, '/' and non-ASCII UTF-8 bytes written
// unescaped, and UINT64_MAX written in full as 18446744073709551615.
const char* const one_passkey_text = "{\n"
                                     "  \"passkeys\": [\n"
                                     "    {\n"
                                     "      \"id\": \"AAECAwQFBgcICQoLDA0ODw\",\n"
                                     "      \"rp_id\": \"example.com\",\n"
                                     "      \"user_handle\": \"dXNlcg\",\n"
                                     "      \"user_name\": \"ann@example.com\",\n"
                                     "      \"display_name\": \"Ann \\\"the\\\" \xC3\xA9/\\n\",\n"
                                     "      \"key\": \"a2V5+/8=\",\n"
                                     "      \"created\": 18446744073709551615\n"
                                     "    }\n"
                                     "  ]\n"
                                     "}";

// The in-memory twin of one_passkey_text. Its display name mixes quotes, a slash, a newline and
// non-ASCII bytes to exercise escaping, and created sits at the top of the range.
Passkey one_passkey()
{
    return Passkey {
        .id = "AAECAwQFBgcICQoLDA0ODw",
        .rp_id = "example.com",
        .user_handle = "dXNlcg",
        .user_name = "ann@example.com",
        .display_name = "Ann \"the\" \xC3\xA9/\n",
        .key = "a2V5+/8=",
        .created = UINT64_MAX,
    };
}

// The document format.

TEST(StoreText, EmptyStoreIsThreeLinesWithoutFinalLineBreak)
{
    // The closing brace ends the text with no line break after it.
    EXPECT_EQ(store_text(Store {}), "{\n  \"passkeys\": []\n}");
}

TEST(StoreText, OneRecordInDeclarationOrder)
{
    // Store {{...}} aggregate-initialises the passkeys vector with one record.
    EXPECT_EQ(store_text(Store {{one_passkey()}}), one_passkey_text);
}

TEST(StoreText, ReadsBackWhatItWrote)
{
    // created values of UINT64_MAX and 0 put both ends of the range through one write and read.
    Store store {{one_passkey(), make_passkey("b", "example.org", "aGk", 0)}};
    auto read = parse_store_text(store_text(store));
    ASSERT_TRUE(read.ok()) << read.error().message;
    // Equality on Store compares the whole record list, including its order.
    EXPECT_EQ(*read, store);
}

// One text for parse_store_text and how many records it should yield.
struct StoreTextCase {
    const char* name;
    std::string text;
    // Number of passkeys read, or -1 for an invalid text.
    int passkeys;
};

void PrintTo(const StoreTextCase& c, std::ostream* out) { *out << c.name; }

class StoreTexts : public testing::TestWithParam<StoreTextCase> { };

TEST_P(StoreTexts, ReadOrRefused)
{
    // Only the record count is checked, so these rows test what is accepted or refused rather than
    // field values.
    auto store = parse_store_text(GetParam().text);
    if (GetParam().passkeys < 0) {
        EXPECT_FALSE(store.ok());
    } else {
        ASSERT_TRUE(store.ok()) << store.error().message;
        EXPECT_EQ(store->passkeys.size(), size_t(GetParam().passkeys));
    }
}

// Builds a compact record with all seven required members. extra is spliced in after created and
// before the closing brace, so it must start with a comma. created is raw JSON text, so callers
// can pass a quoted string, a negative number or null.
std::string record(const std::string& extra = "", const std::string& created = "1")
{
    return R"({"id":"a","rp_id":"r","user_handle":"u","user_name":"n","display_name":"d","key":"k","created":)" + created
        + extra + "}";
}

// Removes one member and one adjoining comma. For "id", the first member, the search stops at the
// comma after "a", and ++end removes it. For "created", the last member, it stops at '}', so the
// comma before the key is taken instead by --start. The key must appear in record(), and the
// values before it must contain no ',' or '}'.
std::string record_without(const std::string& key)
{
    std::string text = record();
    // The surrounding quotes keep "id" from matching inside "rp_id" or "user_handle".
    size_t start = text.find("\"" + key + "\"");
    size_t end = text.find_first_of(",}", start);
    if (text[end] == ',')
        ++end;
    else if (text[start - 1] == ',')
        --start;
    return text.erase(start, end - start);
}

// Rules shown by these rows: unknown members are read, even when an unknown top-level name
// repeats, but a repeated "passkeys" or "id" is refused. created must be a plain non-negative
// integer up to 2^64-1, so 2^64, 1.0, "1" and null all fail. Trailing white space is accepted, but
// trailing characters and a byte-order mark are not.
INSTANTIATE_TEST_SUITE_P(Cases, StoreTexts,
    testing::Values(StoreTextCase {"EmptyObject", "{}", 0},
        StoreTextCase {"EmptyList", R"({"passkeys":[]})", 0},
        StoreTextCase {"OneRecord", R"({"passkeys":[)" + record() + "]}", 1},
        StoreTextCase {"RecordWithExtraMember", R"({"passkeys":[)" + record(R"(,"note":{"x":[1,2]})") + "]}", 1},
        StoreTextCase {"UnknownTopLevelMembers", R"({"version":2,"version":3,"passkeys":[]})", 0},
        StoreTextCase {"TrailingWhiteSpace", "{}\n\n", 0},
        StoreTextCase {"LargestCreated", R"({"passkeys":[)" + record("", "18446744073709551615") + "]}", 1},
        StoreTextCase {"PasskeysNull", R"({"passkeys":null})", -1},
        StoreTextCase {"PasskeysTwice", R"({"passkeys":[],"passkeys":[]})", -1},
        StoreTextCase {"PasskeysNotAList", R"({"passkeys":{}})", -1},
        StoreTextCase {"MissingCreated", R"({"passkeys":[)" + record_without("created") + "]}", -1},
        StoreTextCase {"MissingKey", R"({"passkeys":[)" + record_without("key") + "]}", -1},
        StoreTextCase {"MissingId", R"({"passkeys":[)" + record_without("id") + "]}", -1},
        StoreTextCase {"CreatedAsString", R"({"passkeys":[)" + record("", "\"1\"") + "]}", -1},
        StoreTextCase {"CreatedNegative", R"({"passkeys":[)" + record("", "-1") + "]}", -1},
        StoreTextCase {"CreatedFraction", R"({"passkeys":[)" + record("", "1.0") + "]}", -1},
        StoreTextCase {"CreatedTooLarge", R"({"passkeys":[)" + record("", "18446744073709551616") + "]}", -1},
        StoreTextCase {"CreatedNull", R"({"passkeys":[)" + record("", "null") + "]}", -1},
        StoreTextCase {"NameNull", R"({"passkeys":[)" + record(R"(,"user_name":null)") + "]}", -1},
        StoreTextCase {"IdTwice", R"({"passkeys":[)" + record(R"(,"id":"b")") + "]}", -1},
        StoreTextCase {"RecordAsArray", R"({"passkeys":[["a","r","u","n","d","k",1]]})", -1},
        StoreTextCase {"TopLevelArray", "[[]]", -1},
        StoreTextCase {"Empty", "", -1},
        StoreTextCase {"Truncated", R"({"passkeys":[)", -1},
        StoreTextCase {"TrailingCharacters", "{} {}", -1},
        StoreTextCase {"ByteOrderMark", "\xEF\xBB\xBF{}", -1}),
    [](const testing::TestParamInfo<StoreTextCase>& info) { return info.param.name; });

// Choosing and replacing passkeys.

TEST(PlanGet, KeepsTheRelyingPartysPasskeysNewestFirstInFileOrderForTies)
{
    // "case" is left out although it is the newest, showing rp ids match case-sensitively;
    // "other-rp" is left out for its rp. The rest sort by created descending (400, 300, 300, 100),
    // and the two records at 300 keep their store order.
    Store store {{
        make_passkey("old", "example.com", "u1", 100),
        make_passkey("other-rp", "example.org", "u2", 500),
        make_passkey("tie-first", "example.com", "u3", 300),
        make_passkey("new", "example.com", "u4", 400),
        make_passkey("tie-second", "example.com", "u5", 300),
        make_passkey("case", "Example.com", "u6", 999),
    }};
    std::vector<std::string> ids;
    // An empty allow list means no restriction by id.
    for (const auto& passkey : plan_get(store, "example.com", {}))
        ids.push_back(passkey.id);
    EXPECT_THAT(ids, ElementsAre("new", "tie-first", "tie-second", "old"));
}

TEST(PlanGet, LimitsToAllowedIds)
{
    Store store {{make_passkey("AQ", "example.com", "u1", 1), make_passkey("Ag", "example.com", "u2", 2),
        make_passkey("Aw", "example.org", "u3", 3)}};
    // Allowed ids still have to belong to the requested rp: "Aw" exists but under example.org, and
    // "unknown" matches nothing, so only "AQ" remains.
    auto candidates = plan_get(store, "example.com", {{"AQ"}, {"Aw"}, {"unknown"}});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id, "AQ");
    // Ids compare as exact strings, so the padded "AQ==" does not select "AQ".
    EXPECT_THAT(plan_get(store, "example.com", {{"AQ=="}}), IsEmpty());
    // An rp with no records yields an empty list.
    EXPECT_THAT(plan_get(store, "example.net", {}), IsEmpty());
}

TEST(Upsert, ReplacesTheSameAccountAndAppends)
{
    Store store {{make_passkey("a", "example.com", "u1"), make_passkey("b", "example.com", "u2"),
        make_passkey("c", "example.org", "u1")}};
    // "again" has the same rp and handle as "a" but a new id and key.
    Passkey again = make_passkey("d", "example.com", "u1");
    again.key = "bmV3";
    // "a" is dropped and the new record goes to the end rather than into a's slot. "c" shares
    // handle u1 but not the rp, so it stays; the result is b, c, then the new record.
    store.upsert(again);
    ASSERT_EQ(store.passkeys.size(), 3u);
    EXPECT_EQ(store.passkeys[0].id, "b");
    EXPECT_EQ(store.passkeys[1].id, "c");
    EXPECT_EQ(store.passkeys[2], again);
}

TEST(Upsert, SameUserNameWithAnotherHandleIsAnotherAccount)
{
    // Both records share the user name from make_passkey, yet the different handle keeps them
    // apart.
    Store store {{make_passkey("a", "example.com", "u1")}};
    store.upsert(make_passkey("b", "example.com", "u2"));
    ASSERT_EQ(store.passkeys.size(), 2u);
    // The account is rp plus user handle: "x" and "a" differ in id but are the same account, so
    // this is false.
    EXPECT_FALSE(is_other_passkey(make_passkey("x", "example.com", "u1"), store.passkeys[0]));
    EXPECT_TRUE(is_other_passkey(make_passkey("x", "example.com", "u1"), store.passkeys[1]));
}

// The file.

class StoreFile : public testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. The store
    // sits one folder deeper, so writing it must create "data".
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trov-passkey-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_path = m_folder / "data" / "passkeys.json";
    }

    // Owner rights are added back to the folder before removal so remove_all can go through it.
    // The error_code overloads keep teardown from throwing.
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_folder, ec);
    }

    // Sets up files through write_file_atomic, creating parent folders first, independently of the
    // store's own writer.
    void put(const fs::path& path, std::string_view content)
    {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(write_file_atomic(path, content).ok());
    }

    // Returns a marker instead of failing, so a comparison shows the read error in its mismatch
    // output.
    std::string content(const fs::path& path)
    {
        auto text = read_file(path);
        return text.ok() ? *text : "<unreadable: " + text.error().message + ">";
    }

    // lstat reports a link's own mode rather than its target's. The 07777 mask keeps the
    // permission, setuid, setgid and sticky bits; a missing path gives 0.
    static unsigned mode_of(const fs::path& path)
    {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            return 0;
        return status.st_mode & 07777;
    }

    // The lambda captures this, so every logged line lands in m_lines. The fixture must outlive
    // any use of the returned LogLine.
    LogLine capture()
    {
        return [this](const std::string& line) { m_lines.push_back(line); };
    }

    fs::path m_folder;
    fs::path m_path;
    std::vector<std::string> m_lines;
};

TEST_F(StoreFile, MissingFileIsAnEmptyStoreWithoutMessage)
{
    auto store = read_passkey_store(m_path, capture());
    ASSERT_TRUE(store.ok());
    EXPECT_THAT(store->passkeys, IsEmpty());
    EXPECT_THAT(m_lines, IsEmpty());
    // Reading a missing store does not create it.
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(StoreFile, ExtraMembersAreReadAndDroppedAtTheNextWrite)
{
    // One unknown top-level member and one unknown record member.
    put(m_path, R"({"comment":"mine","passkeys":[)" + record(R"(,"note":"x")") + "]}");
    auto store = read_passkey_store(m_path, capture());
    ASSERT_TRUE(store.ok());
    ASSERT_EQ(store->passkeys.size(), 1u);
    // The rewrite is exactly store_text of what was read, so both unknown members vanish.
    ASSERT_TRUE(write_passkey_store(m_path, *store).ok());
    EXPECT_EQ(content(m_path), store_text(*store));
    EXPECT_EQ(content(m_path).find("note"), std::string::npos);
    EXPECT_EQ(content(m_path).find("comment"), std::string::npos);
}

struct BadStoreCase {
    const char* name;
    std::string content;
    // The exact single line the reader logs.
    const char* line;
};

void PrintTo(const BadStoreCase& c, std::ostream* out) { *out << c.name; }

class BadStoreFiles : public StoreFile, public testing::WithParamInterface<BadStoreCase> { };

// A store that cannot be read fails the read and every save, with the reader's one line, and
// the file stays byte for byte as it was for the user to repair.
TEST_P(BadStoreFiles, FailWithTheirMessageAndStayUntouched)
{
    put(m_path, GetParam().content);

    auto store = read_passkey_store(m_path, capture());
    EXPECT_FALSE(store.ok());
    EXPECT_THAT(m_lines, ElementsAre(GetParam().line));

    m_lines.clear();
    // The save must read the store first. It fails with the same single line rather than
    // overwriting contents it could not parse.
    EXPECT_FALSE(save_passkey(m_path, make_passkey("new", "example.com", "u1"), capture()).ok());
    EXPECT_THAT(m_lines, ElementsAre(GetParam().line));

    EXPECT_EQ(content(m_path), GetParam().content);
    // A refused save leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(passkey_store_temporary_path(m_path)));
}

// All parse failures share one message. Invalid UTF-8 fails earlier, as a read failure with its
// reason.
INSTANTIATE_TEST_SUITE_P(Cases, BadStoreFiles,
    testing::Values(BadStoreCase {"InvalidJson", "{\"passkeys\": [", "[Trov] The passkey store could not be parsed"},
        BadStoreCase {"NotAStore", R"({"passkeys":null})", "[Trov] The passkey store could not be parsed"},
        BadStoreCase {"RecordWithoutCreated", R"({"passkeys":[)" + record_without("created") + "]}",
            "[Trov] The passkey store could not be parsed"},
        BadStoreCase {"Empty", "", "[Trov] The passkey store could not be parsed"},
        BadStoreCase {"NotUtf8", "{\"passkeys\":[]}\xFF",
            "[Trov] The passkey store could not be read: stream did not contain valid UTF-8"}),
    [](const testing::TestParamInfo<BadStoreCase>& info) { return info.param.name; });

TEST_F(StoreFile, FolderInPlaceOfTheFileIsUnreadable)
{
    // A folder occupies the store's path.
    fs::create_directories(m_path);
    auto store = read_passkey_store(m_path, capture());
    EXPECT_FALSE(store.ok());
    EXPECT_THAT(m_lines, ElementsAre("[Trov] The passkey store could not be read: it is not a regular file"));
    EXPECT_TRUE(fs::is_directory(m_path));
}

struct SpecialStoreCase {
    const char* name;
    // Creates the thing at the given path; the parent folder already exists when it runs.
    std::function<void(const fs::path&)> make;
    const char* line;
};

class SpecialStoreFiles : public StoreFile, public testing::WithParamInterface<SpecialStoreCase> { };

// Something other than a store file of a sane size in the store's place: the store is unreadable
// at once (no wait on a FIFO, no endless read of a device), saving fails too, and the thing in its
// place is left alone.
TEST_P(SpecialStoreFiles, AreUnreadableWithTheirMessage)
{
    fs::create_directories(m_path.parent_path());
    GetParam().make(m_path);
    auto store = read_passkey_store(m_path, capture());
    EXPECT_FALSE(store.ok());
    EXPECT_THAT(m_lines, ElementsAre(GetParam().line));
    m_lines.clear();
    // symlink_status records a link as a link, not as whatever it points to, so the check below
    // sees a replaced link.
    auto before = fs::symlink_status(m_path).type();
    EXPECT_FALSE(save_passkey(m_path, make_passkey("new", "example.com", "u1"), capture()).ok());
    EXPECT_THAT(m_lines, ElementsAre(GetParam().line));
    // Left as it was: not replaced by a store.
    EXPECT_EQ(fs::symlink_status(m_path).type(), before);
}

// Symbolic links are refused before being followed, even one pointing at a valid store. The
// oversized file is 2^36 = 68719476736 bytes, far above the 16777216-byte (2^24) limit, so it is
// rejected by size without being read.
INSTANTIATE_TEST_SUITE_P(Cases, SpecialStoreFiles,
    testing::Values(SpecialStoreCase {"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                        "[Trov] The passkey store could not be read: it is not a regular file"},
        SpecialStoreCase {"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
            "[Trov] The passkey store could not be read: it is a symbolic link"},
        SpecialStoreCase {"LinkToAStore", [](const fs::path& p) {
                              ASSERT_TRUE(write_file_atomic(p.parent_path() / "elsewhere.json", R"({"passkeys":[]})").ok());
                              // The relative target resolves inside the same data folder.
                              fs::create_symlink("elsewhere.json", p);
                          },
            "[Trov] The passkey store could not be read: it is a symbolic link"},
        SpecialStoreCase {"Oversized", [](const fs::path& p) {
                              ASSERT_TRUE(write_file_atomic(p, R"({"passkeys":[]})").ok());
                              fs::resize_file(p, uintmax_t(1) << 36);
                          },
            "[Trov] The passkey store could not be read: it is larger than 16777216 bytes"}),
    [](const testing::TestParamInfo<SpecialStoreCase>& info) { return info.param.name; });

TEST_F(StoreFile, FileWithoutReadPermissionIsUnreadable)
{
    // The superuser reads files despite their mode, so the test cannot fail a read there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    put(m_path, "{}");
    fs::permissions(m_path, fs::perms::none);
    auto store = read_passkey_store(m_path, capture());
    EXPECT_FALSE(store.ok());
    // The reason is the system's text for the failed open.
    EXPECT_THAT(m_lines, ElementsAre("[Trov] The passkey store could not be read: Permission denied"));
}

TEST_F(StoreFile, WriteCreatesTheFolderAndA0600FileWithoutTemporary)
{
    Store store {{one_passkey()}};
    ASSERT_TRUE(write_passkey_store(m_path, store).ok());
    EXPECT_EQ(content(m_path), one_passkey_text);
    EXPECT_EQ(mode_of(m_path), 0600u);
    EXPECT_FALSE(fs::exists(passkey_store_temporary_path(m_path)));
    // The temporary is the store's file name plus ".tmp" in the same folder.
    EXPECT_EQ(passkey_store_temporary_path(m_path).filename(), "passkeys.json.tmp");
}

TEST_F(StoreFile, LeftoverTemporaryIsReusedWithMode0600)
{
    fs::path temporary = passkey_store_temporary_path(m_path);
    // A 10000-byte leftover with mode 0666 checks that the write truncates it, since the result
    // must equal the store text exactly with no trailing 'x', and that the mode ends as 0600.
    put(temporary, std::string(10000, 'x'));
    ::chmod(temporary.c_str(), 0666);
    ASSERT_TRUE(write_passkey_store(m_path, Store {}).ok());
    EXPECT_EQ(content(m_path), store_text(Store {}));
    EXPECT_EQ(mode_of(m_path), 0600u);
    EXPECT_FALSE(fs::exists(temporary));
}

struct LinkCase {
    const char* name;
    // Creates link at the temporary's path pointing to target.
    void (*link)(const fs::path& target, const fs::path& link);
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class StoreTemporaryLinks : public StoreFile, public testing::WithParamInterface<LinkCase> { };

// A link that an attacker or an earlier failure left where the temporary file belongs: the
// write reaches neither the linked file's content nor its mode, and the store becomes a plain
// file of its own.
TEST_P(StoreTemporaryLinks, DoNotReachTheOtherFile)
{
    // The file sits outside the data folder with mode 0644, so any change to its bytes or mode
    // would show.
    fs::path victim = m_folder / "victim";
    put(victim, "keep me");
    ::chmod(victim.c_str(), 0644);
    fs::create_directories(m_path.parent_path());
    GetParam().link(victim, passkey_store_temporary_path(m_path));

    ASSERT_TRUE(write_passkey_store(m_path, Store {{one_passkey()}}).ok());
    EXPECT_EQ(content(victim), "keep me");
    EXPECT_EQ(mode_of(victim), 0644u);
    EXPECT_EQ(content(m_path), one_passkey_text);
    EXPECT_FALSE(fs::is_symlink(m_path));
    // A count of 1 shows the store shares no inode with the other file.
    EXPECT_EQ(fs::hard_link_count(m_path), 1u);
    EXPECT_EQ(mode_of(m_path), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreTemporaryLinks,
    testing::Values(LinkCase {"SymbolicLink", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }},
        LinkCase {"HardLink", [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); }}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(StoreFile, FailedWriteKeepsThePreviousStore)
{
    put(m_path, store_text(Store {{one_passkey()}}));
    // A folder where the temporary file belongs cannot be opened for writing.
    fs::create_directories(passkey_store_temporary_path(m_path));
    // The write fails opening the temporary, before anything reaches the store.
    auto written = write_passkey_store(m_path, Store {});
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(content(m_path), one_passkey_text);
}

TEST_F(StoreFile, FailedRenameKeepsThePreviousStoreAndRemovesTheTemporary)
{
    // A non-empty folder in place of the store cannot be renamed over.
    fs::create_directories(m_path / "inside");
    auto written = write_passkey_store(m_path, Store {});
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(fs::is_directory(m_path / "inside"));
    EXPECT_FALSE(fs::exists(passkey_store_temporary_path(m_path)));
}

TEST_F(StoreFile, SaveWritesANewStoreAndReplacesTheSameAccount)
{
    ASSERT_TRUE(save_passkey(m_path, make_passkey("first", "example.com", "u1", 1), capture()).ok());
    ASSERT_TRUE(save_passkey(m_path, make_passkey("other", "example.com", "u2", 2), capture()).ok());
    // Same rp and handle as "first", so "first" is replaced and "second" is appended after
    // "other".
    ASSERT_TRUE(save_passkey(m_path, make_passkey("second", "example.com", "u1", 3), capture()).ok());
    // Successful saves log nothing.
    EXPECT_THAT(m_lines, IsEmpty());

    auto store = read_passkey_store(m_path, capture());
    ASSERT_TRUE(store.ok());
    std::vector<std::string> ids;
    for (const auto& passkey : store->passkeys)
        ids.push_back(passkey.id);
    EXPECT_THAT(ids, ElementsAre("other", "second"));
    EXPECT_EQ(mode_of(m_path), 0600u);
}

TEST_F(StoreFile, FailedSaveIsReported)
{
    fs::create_directories(passkey_store_temporary_path(m_path));
    EXPECT_FALSE(save_passkey(m_path, make_passkey("a", "example.com", "u1"), capture()).ok());
    ASSERT_EQ(m_lines.size(), 1u);
    // The line names the failed step and the temporary's full path, then the system's reason.
    EXPECT_THAT(m_lines[0], testing::StartsWith("[Trov] Failed to save a passkey: open "));
    EXPECT_THAT(m_lines[0], testing::EndsWith("passkeys.json.tmp: Is a directory"));
}

TEST_F(StoreFile, SaveWaitsForTheLock)
{
    fs::create_directories(m_path.parent_path());
    // Acquiring the lock needs the data folder, which is created just above.
    auto lock = PasskeyStoreLock::acquire(m_path);
    ASSERT_TRUE(lock.ok());

    std::atomic<bool> saved = false;
    std::thread saver([&] {
        EXPECT_TRUE(save_passkey(m_path, make_passkey("a", "example.com", "u1")).ok());
        saved = true;
    });
    // However long the saver runs, it cannot write while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(m_path));

    { auto released = std::move(*lock); }
    saver.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(fs::exists(m_path));
}

// Two running instances save at the same moment: every passkey of both ends up in the store.
TEST_F(StoreFile, ConcurrentSavesFromTwoProcessesLoseNothing)
{
    // Each child saves 40 records with distinct handles, so no upsert replaces another and the
    // store must end with exactly 80.
    constexpr int per_process = 40;
    fs::create_directories(m_path.parent_path());
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            int failures = 0;
            for (int i = 0; i < per_process; ++i) {
                std::string handle = "p" + std::to_string(child) + "-" + std::to_string(i);
                // A discarding logger keeps child output quiet; only the failure count matters.
                if (!save_passkey(m_path, make_passkey(handle, "example.com", handle), [](const std::string&) { }).ok())
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto store = read_passkey_store(m_path, capture());
    ASSERT_TRUE(store.ok());
    // Fewer than 80 would mean one process's read-modify-write overwrote the other's record.
    EXPECT_EQ(store->passkeys.size(), size_t(2 * per_process));
}

} // namespace
