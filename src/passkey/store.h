#pragma once

// The passkey store "passkeys.json": every passkey this application created, with what it needs
// to sign later. The file is read whole for every ceremony (there is no copy in memory) and
// rewritten whole, atomically, after each creation.

#include "base/result.h"
#include "passkey/messages.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::passkey {

struct Passkey {
    // The credential id in base64url without padding.
    std::string id;
    // The lower-cased relying-party id it was created for.
    std::string rp_id;
    // The page's user id in base64url without padding.
    std::string user_handle;
    std::string user_name;
    std::string display_name;
    // The private key's stored form, in standard Base64 with padding.
    std::string key;
    // Seconds since 1970-01-01 UTC when it was saved.
    uint64_t created = 0;

    bool operator==(const Passkey&) const = default;
};

// Whether a stored passkey belongs to another account than a new one: another relying party or
// another user handle.
bool is_other_passkey(const Passkey& new_passkey, const Passkey& stored);

struct Store {
    // In the order they were saved, the most recent last.
    std::vector<Passkey> passkeys;

    // Puts a passkey in: the stored passkeys of the same account (same rp_id and user_handle)
    // are removed, whatever their id, and the new one is appended.
    void upsert(Passkey passkey);

    bool operator==(const Store&) const = default;
};

// Reads the document text. Unknown members are skipped and not kept; any error means the text
// is not a valid store, and its message says why.
Result<Store> parse_store_text(std::string_view text);

// The document in its pretty form: two-space indentation, one member or element per line, no
// line break after the final "}".
std::string store_text(const Store&);

// Where the stored passkeys' failures are reported: one line each, without the line break.
using LogLine = std::function<void(const std::string&)>;
void log_to_stderr(const std::string& line);

// Reads the store. A missing file is an empty store. An unreadable file or a text that is not a
// valid store is reported through `log` and fails; the file is never touched.
Result<Store> read_passkey_store(const std::filesystem::path& path, const LogLine& log = log_to_stderr);

// The candidates of an assertion: the passkeys of this rp id, only those with an allowed id when
// any are given, newest first; passkeys saved in the same second keep their file order.
std::vector<Passkey> plan_get(const Store& store, std::string_view rp_id, const std::vector<Descriptor>& allowed);

// The temporary file of an atomic write: the store path with its extension replaced by
// "json.tmp", that is "passkeys.json.tmp".
std::filesystem::path passkey_store_temporary_path(const std::filesystem::path& path);

// The file whose lock serialises saves across running instances: "passkeys.json.lock".
std::filesystem::path passkey_store_lock_path(const std::filesystem::path& path);

// Writes the whole store through the temporary file, flushed and renamed over the store, then
// flushes the folder so the rename itself is durable. On failure the store keeps its previous
// content. The temporary file is opened without following links and always ends with mode 0600.
Status write_passkey_store(const std::filesystem::path& path, const Store& store);

// An exclusive lock on the store's lock file, held until destroyed. Saves hold it around
// reading the store again and writing it, so two instances saving at once both keep their
// passkey.
class PasskeyStoreLock {
public:
    static Result<PasskeyStoreLock> acquire(const std::filesystem::path& store_path);

    PasskeyStoreLock(PasskeyStoreLock&& other) noexcept;
    PasskeyStoreLock& operator=(PasskeyStoreLock&& other) noexcept;
    PasskeyStoreLock(const PasskeyStoreLock&) = delete;
    PasskeyStoreLock& operator=(const PasskeyStoreLock&) = delete;
    ~PasskeyStoreLock();

private:
    explicit PasskeyStoreLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// Saves one new passkey: under the lock, reads the store again, puts the passkey in and writes
// the store. Every failure has been reported through `log` when this returns it: a store that
// cannot be read or parsed with the reader's line, anything else with "[Trov] Failed to save a
// passkey: " and the error.
Status save_passkey(const std::filesystem::path& path, Passkey passkey, const LogLine& log = log_to_stderr);

} // namespace trov::passkey
