/*
 * Finds the installation's wrapping key, or makes it exactly once. find_key looks at the key file
 * beside the store first, then asks the keyring, and reports whether the keyring answered. When
 * nothing is found, load_or_create_wrapping_key takes the store lock and looks again. It then
 * stores a new random key in the keyring if the keyring answered, otherwise in the file.
 * read_wrapping_key_file holds the checks on an existing file, and create_wrapping_key_file makes
 * the file exclusively and durably.
 */
#include "app/passkey/wrapping_key.h"

#include "base/files.h"
#include "passkey/keys.h"
#include "passkey/store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace trov::passkey {

namespace {

Error unreadable(const fs::path& path, const std::string& why)
{
    // Every refusal of an existing key file is PermissionDenied. This keeps it apart from the
    // AlreadyExists that load_or_create_wrapping_key turns into a re-read.
    return make_error("the passkey wrapping key " + path.string() + " cannot be used: " + why, ErrorKind::PermissionDenied);
}

Status write_all(int fd, const SecretBytes& bytes)
{
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset. It retries on
    // EINTR and treats a zero-byte write as an error instead of looping forever.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errno_error("write the passkey wrapping key", errno);
        done += size_t(n);
    }
    return {};
}

enum class Attempt { Found, Missing };

// The key from the file or the keyring, without making one; Missing when neither holds it and
// a new key may be made.
Result<std::pair<Attempt, SecretBytes>> find_key(const WrappingKeySource& source, bool passkeys_exist, bool& keyring_answers)
{
    fs::path file = wrapping_key_file(source.store_path);
    struct stat info;
    // lstat counts a symbolic link at the key path as present. The read then refuses the link
    // instead of a new key being made.
    if (::lstat(file.c_str(), &info) == 0)
        return std::pair(Attempt::Found, TROV_TRY(read_wrapping_key_file(file)));
    // Any error other than ENOENT, such as EACCES on the folder, stops here. Only a file that is
    // surely absent lets the keyring be asked and a key be made.
    if (errno != ENOENT)
        return errno_error("look at " + file.string(), errno);

    // Reset on every call, so that the second look taken under the lock reflects the keyring's
    // current answer.
    keyring_answers = false;
    if (source.keyring) {
        shell::KeyringLookup found = source.keyring->lookup(wrapping_key_name(source.store_path));
        using Outcome = shell::KeyringLookup::Outcome;
        switch (found.outcome) {
        case Outcome::Found:
            // A keyring entry of the wrong size is an error, not a reason to overwrite it.
            if (found.secret.size() != wrapping_key_size)
                return make_error("the passkey wrapping key in the login keyring is not 32 bytes", ErrorKind::InvalidData);
            return std::pair(Attempt::Found, std::move(found.secret));
        case Outcome::Failed:
            return make_error("the login keyring holds the passkey wrapping key but cannot give it: " + found.error,
                ErrorKind::PermissionDenied);
        case Outcome::Absent:
            // Only an explicit Absent marks the keyring as able to take a new key. NoService
            // leaves keyring_answers false.
            keyring_answers = true;
            break;
        case Outcome::NoService:
            break;
        }
    }
    // The cases: no keyring at all gives Missing, and the file is used. A keyring that answered
    // Absent gives Missing. A keyring with no service and an empty store gives Missing and the
    // file. The same with passkeys in the store gives NotFound.
    if (!keyring_answers && source.keyring && passkeys_exist) {
        // No file, so the passkeys' key is in a keyring that does not answer now.
        return make_error("no login keyring answers, and the passkeys' wrapping key is kept there", ErrorKind::NotFound);
    }
    return std::pair(Attempt::Missing, SecretBytes());
}

} // namespace

fs::path wrapping_key_file(const fs::path& store_path)
{
    // For a store at a/b/store this is a/b/passkeys.key.
    return store_path.parent_path() / "passkeys.key";
}

std::string wrapping_key_name(const fs::path& store_path)
{
    // The path is made absolute and normalized, so the same folder reached through a relative or
    // dotted path gives one keyring name. Symbolic links are not resolved.
    return fs::absolute(store_path.parent_path()).lexically_normal().string();
}

Result<SecretBytes> read_wrapping_key_file(const fs::path& path)
{
    // O_NOFOLLOW makes a link fail with ELOOP, which gets its own reason. O_NONBLOCK stops a FIFO
    // at this path from blocking open, and the file type is checked afterwards.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return unreadable(path, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    struct stat info;
    // Placeholder. Every branch below replaces it before the single close and return.
    Result<SecretBytes> result = make_error("");
    if (::fstat(fd, &info) != 0) {
        result = unreadable(path, std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        result = unreadable(path, "it is not a regular file");
    } else if (info.st_uid != ::geteuid()) {
        result = unreadable(path, "it belongs to another user");
    } else if (info.st_mode & 077) {
        result = unreadable(path, "other users can reach it (its mode must be 0600)");
    } else if (info.st_size != off_t(wrapping_key_size)) {
        result = unreadable(path, "it is not 32 bytes long");
    } else {
        SecretBytes key(wrapping_key_size);
        size_t done = 0;
        while (done < key.size()) {
            ssize_t n = ::read(fd, key.data() + done, key.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // An early end of file, or a read error, stops the loop, and the short count is
            // reported below.
            if (n <= 0)
                break;
            done += size_t(n);
        }
        result = done == key.size() ? Result<SecretBytes>(std::move(key)) : Result<SecretBytes>(unreadable(path, "it could not be read whole"));
    }
    ::close(fd);
    return result;
}

Status create_wrapping_key_file(const fs::path& path, const SecretBytes& key)
{
    std::error_code ec;
    // create_directories also succeeds when the folder already exists.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return errno_error("create the folder " + path.parent_path().string(), ec.value());
    // Written under a name of its own first, then linked to the final name, which fails rather
    // than replace a key another instance made meanwhile.
    fs::path temporary = path;
    // The process id in the name keeps two instances from sharing a temporary file. A leftover
    // with the same name is removed first, and O_EXCL refuses anything created in between.
    temporary += "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno_error("create " + temporary.string(), errno);
    Status written = write_all(fd, key);
    // The bytes are synced before the link, so the final name never points at contents that are
    // not yet on disk.
    if (written.ok() && ::fsync(fd) != 0)
        written = errno_error("flush " + temporary.string(), errno);
    ::close(fd);
    // Unlike rename, link fails with EEXIST when the target exists; that failure becomes
    // AlreadyExists.
    if (written.ok() && ::link(temporary.c_str(), path.c_str()) != 0)
        written = errno == EEXIST ? make_error(path.string() + " exists", ErrorKind::AlreadyExists) : errno_error("link " + path.string(), errno);
    ::unlink(temporary.c_str());
    // The temporary name is removed whatever the outcome. On success the folder is synced so that
    // the new name also survives a crash; a failure of that sync is not reported.
    if (written.ok()) {
        if (int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return written;
}

Result<SecretBytes> load_or_create_wrapping_key(const WrappingKeySource& source, bool passkeys_exist)
{
    bool keyring_answers = false;
    // First look, taken without the lock.
    auto first = TROV_TRY(find_key(source, passkeys_exist, keyring_answers));
    if (first.first == Attempt::Found)
        return std::move(first.second);

    // Making a key is done by one instance at a time, and looked for again once the turn has
    // come, so that two instances starting their first passkey together end with one key.
    std::error_code ec;
    fs::create_directories(source.store_path.parent_path(), ec);
    if (ec)
        return errno_error("create the folder " + source.store_path.parent_path().string(), ec.value());
    // The lock is held until the function returns, covering the second look and the write to the
    // keyring or the file.
    auto lock = TROV_TRY(PasskeyStoreLock::acquire(source.store_path));
    // Another instance may have made the key while this one waited for the lock.
    auto again = TROV_TRY(find_key(source, passkeys_exist, keyring_answers));
    if (again.first == Attempt::Found)
        return std::move(again.second);

    // A fresh key of wrapping_key_size bytes; a failure of the random source ends the call here.
    SecretBytes key = TROV_TRY(random_secret(wrapping_key_size));
    if (keyring_answers) {
        std::string name = wrapping_key_name(source.store_path);
        Status stored_key = source.keyring->store(name, source.label, key);
        if (stored_key.ok()) {
            // Use what the keyring really holds from now on.
            shell::KeyringLookup stored = source.keyring->lookup(name);
            // The returned key is the one read back, so a keyring that changed or dropped it is
            // caught now, before passkeys depend on it.
            if (stored.outcome == shell::KeyringLookup::Outcome::Found && stored.secret.size() == wrapping_key_size)
                return std::move(stored.secret);
            return make_error("the login keyring did not keep the passkey wrapping key", ErrorKind::Other);
        }
        // With passkeys made under the keyring, a key file would take the keyring's place for
        // good: the new key goes to the keyring or nowhere.
        if (passkeys_exist)
            return make_error("the login keyring refused the passkey wrapping key: " + stored_key.error().message, ErrorKind::PermissionDenied);
    }
    // Reached with no keyring, with a keyring that has no service and an empty store, or with a
    // keyring that refused the key while the store is empty.
    Status created = create_wrapping_key_file(wrapping_key_file(source.store_path), key);
    if (!created.ok() && created.error().kind == ErrorKind::AlreadyExists)
        return read_wrapping_key_file(wrapping_key_file(source.store_path));
    TROV_TRY_STATUS(created);
    return key;
}

} // namespace trov::passkey
