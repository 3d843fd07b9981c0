/*
 * Checks where the 32-byte passkey wrapping key is kept and when load_or_create_wrapping_key makes
 * a new one. The key may be a keyring item named after the store path or a file beside the store
 * that only the user can read. The boolean is passed true in the cases where passkeys already
 * exist. There, a key that cannot be reached is an error rather than a new key, so an unreachable
 * keyring item is never shadowed by a file. A key file that fails the checks is refused and left
 * untouched, and create_wrapping_key_file fails with AlreadyExists rather than overwrite.
 */
#include "app/passkey/wrapping_key.h"
#include "base/files.h"
#include "support/fake_keyring.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trov;
using namespace trov::passkey;
using trov::testing::FakeKeyring;
using trov::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class WrappingKey : public ::testing::Test {
protected:
    // Both the key file's path and the keyring item's name are derived from this store path.
    fs::path store() const { return dir.path() / "data" / "passkeys.json"; }
    fs::path key_file() const { return wrapping_key_file(store()); }
    // A null keyring means there is none. The label is what the keyring item is stored under,
    // checked in one test.
    WrappingKeySource source(shell::Keyring* keyring) const { return WrappingKeySource {keyring, store(), "Vimbo Tarnel passkeys"}; }
    unsigned mode_of(const fs::path& path) const
    {
        struct stat info;
        // lstat reports a link itself rather than its target. The mask keeps the permission and
        // special bits. A missing path gives 0.
        return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
    }

    TempDir dir;
    FakeKeyring keyring;
};

TEST_F(WrappingKey, WithoutAKeyringTheKeyIsAFileOnlyTheUserCanRead)
{
    auto first = load_or_create_wrapping_key(source(nullptr), false);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(fs::file_size(key_file()), 32u);

    // A second call reads the existing file and gives back the same bytes instead of making
    // another key.
    auto second = load_or_create_wrapping_key(source(nullptr), true);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
    // Nothing but the key is left in the folder (no temporary file).
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(store().parent_path()))
        files += entry.path().filename() != "passkeys.json.lock";
    EXPECT_EQ(files, 1u);
}

TEST_F(WrappingKey, AnAnsweringKeyringKeepsTheKeyAndNoFileIsMade)
{
    auto first = load_or_create_wrapping_key(source(&keyring), false);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_EQ(keyring.secrets.size(), 1u);
    // The single item is stored under the name derived from the store path.
    EXPECT_EQ(keyring.secrets.begin()->first, wrapping_key_name(store()));
    EXPECT_EQ(keyring.labels.begin()->second, "Vimbo Tarnel passkeys");
    EXPECT_FALSE(fs::exists(key_file()));

    auto second = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
}

TEST_F(WrappingKey, AKeyringThatWillNotStoreLeavesTheKeyInTheFile)
{
    // When the keyring refuses to store, the key falls back to a file with mode 0600, and the call
    // still succeeds.
    keyring.refuse_store = true;
    auto key = load_or_create_wrapping_key(source(&keyring), false);
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_TRUE(keyring.secrets.empty());
    EXPECT_EQ(mode_of(key_file()), 0600u);

    // The file keeps answering once the keyring would store again.
    keyring.refuse_store = false;
    // Once the keyring stores again, the key is still read from the file and is not copied into
    // the keyring.
    auto again = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(std::ranges::equal(key->bytes(), again->bytes()));
    EXPECT_TRUE(keyring.secrets.empty());
}

TEST_F(WrappingKey, AKeyThatCannotBeReachedIsNeverReplaced)
{
    // Made in the keyring first.
    auto made = load_or_create_wrapping_key(source(&keyring), false);
    ASSERT_TRUE(made.ok());
    // A copy of the keyring's secret, to show later that neither failure touched it.
    const std::string kept = keyring.secrets.begin()->second;

    keyring.locked = true;
    // A locked keyring with passkeys present is an error whose message contains "cannot give it".
    auto locked = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_FALSE(locked.ok());
    EXPECT_NE(locked.error().message.find("cannot give it"), std::string::npos) << locked.error().message;

    keyring.locked = false;
    keyring.service = false;
    // A keyring service that does not answer is also an error, and neither failure makes a file.
    auto gone = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_FALSE(gone.ok());

    EXPECT_FALSE(fs::exists(key_file())) << "no second key may appear beside the first";
    EXPECT_EQ(keyring.secrets.begin()->second, kept);
    keyring.service = true;
    // With the service back, the original key is found again.
    auto back = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(std::ranges::equal(made->bytes(), back->bytes()));
}

TEST_F(WrappingKey, WithPasskeysInTheStoreAKeyringKeyIsNeverShadowedByAFile)
{
    // The keyring's item is gone (or hidden behind a lock the user did not open) and it will not
    // store another: a file made now would take the keyring's place for good.
    keyring.refuse_store = true;
    // With passkeys present and the keyring refusing to store, the call fails and no file is
    // written.
    auto key = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_FALSE(key.ok());
    EXPECT_FALSE(fs::exists(key_file()));
    keyring.refuse_store = false;
    // Once storing works, a keyring item is made even with the flag true, and still no file
    // appears.
    auto made = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(keyring.secrets.size(), 1u);
    EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(WrappingKey, WithoutPasskeysAKeyringThatDoesNotAnswerIsNoObstacle)
{
    keyring.service = false;
    // Without passkeys, a keyring that does not answer leads to a key file instead of an error.
    auto key = load_or_create_wrapping_key(source(&keyring), false);
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_TRUE(fs::exists(key_file()));
    // Once the keyring answers again, the file still holds the key passkeys were made with.
    keyring.service = true;
    // With the keyring answering again, the key still comes from the file and the keyring stays
    // empty.
    auto later = load_or_create_wrapping_key(source(&keyring), true);
    ASSERT_TRUE(later.ok());
    EXPECT_TRUE(std::ranges::equal(key->bytes(), later->bytes()));
    EXPECT_TRUE(keyring.secrets.empty());
}

TEST_F(WrappingKey, AKeyFileThatIsNotSafeIsRefusedAndLeftInPlace)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::string thirty_two(32, 'k');
    // Each case leaves something at the key path that must be refused. The cases cover modes 0644
    // and 0620, lengths of 5 and 33 bytes, a link even to a good 32-byte key, a folder and a FIFO.
    // chmod pins the exact mode, whatever the write left.
    const Case cases[] = {
        {"readable by others", [&](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, thirty_two, 0644).ok()); ::chmod(p.c_str(), 0644); }},
        {"writable by the group", [&](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, thirty_two, 0600).ok()); ::chmod(p.c_str(), 0620); }},
        {"too short", [&](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, "short", 0600).ok()); ::chmod(p.c_str(), 0600); }},
        {"too long", [&](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, thirty_two + "x", 0600).ok()); ::chmod(p.c_str(), 0600); }},
        {"a symbolic link to a good key", [&](const fs::path& p) {
             auto target = p.parent_path() / "elsewhere.key";
             ASSERT_TRUE(write_file_atomic(target, thirty_two, 0600).ok());
             ::chmod(target.c_str(), 0600);
             fs::create_symlink(target, p);
         }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        // The folder is rebuilt for each case so nothing from the previous case remains.
        fs::remove_all(store().parent_path());
        fs::create_directories(store().parent_path());
        c.make(key_file());
        struct stat before;
        // Records the inode and mode of the entry itself, so a replacement or a mode change shows
        // up afterwards.
        ASSERT_EQ(::lstat(key_file().c_str(), &before), 0) << c.name;

        // The flag is false, yet an unsafe file is still refused rather than replaced.
        auto key = load_or_create_wrapping_key(source(&keyring), false);
        EXPECT_FALSE(key.ok()) << c.name;
        struct stat after;
        ASSERT_EQ(::lstat(key_file().c_str(), &after), 0) << c.name;
        EXPECT_EQ(before.st_ino, after.st_ino) << c.name << ": the file was replaced";
        EXPECT_EQ(before.st_mode, after.st_mode) << c.name;
        EXPECT_TRUE(keyring.secrets.empty()) << c.name << ": a second key was made in the keyring";
    }
}

TEST_F(WrappingKey, CreatingTheFileNeverReplacesAnExistingOne)
{
    fs::create_directories(store().parent_path());
    // The first file holds 32 bytes of 1; the second attempt, with bytes of 2, must fail and leave
    // the first byte reading 1.
    ASSERT_TRUE(create_wrapping_key_file(key_file(), SecretBytes(std::vector<uint8_t>(32, 1))).ok());
    auto second = create_wrapping_key_file(key_file(), SecretBytes(std::vector<uint8_t>(32, 2)));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::AlreadyExists);
    auto kept = read_wrapping_key_file(key_file());
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->bytes()[0], 1);
}

} // namespace
