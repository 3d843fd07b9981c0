/*
 * Reads, plans from and saves the passkey store, a JSON document of passkey records.
 * parse_store_text and read_passkey decode it strictly, and store_text encodes it in a fixed
 * member order. read_passkey_store adds file reading, a size limit, a UTF-8 check and logging.
 * save_passkey takes the lock file through PasskeyStoreLock, reads the store again, upserts the
 * passkey and replaces the file atomically, in that order, so concurrent saves do not drop each
 * other's passkeys.
 */
#include "passkey/store.h"

#include "base/files.h"
#include "base/json_reader.h"
#include "base/text.h"
#include "passkey/strict_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

namespace trov::passkey {

namespace fs = std::filesystem;

namespace {

// Thousands of passkeys fit in far less.
constexpr size_t max_store_size = 16 * 1024 * 1024;

using namespace strict;

// Every member is required and must have its type; one record with a member missing fails the
// whole store.
Result<Passkey> read_passkey(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct Passkey"));
    Passkey passkey;
    TROV_TRY_STATUS(read_required(value, "id", passkey.id, read_string));
    TROV_TRY_STATUS(read_required(value, "rp_id", passkey.rp_id, read_string));
    TROV_TRY_STATUS(read_required(value, "user_handle", passkey.user_handle, read_string));
    TROV_TRY_STATUS(read_required(value, "user_name", passkey.user_name, read_string));
    TROV_TRY_STATUS(read_required(value, "display_name", passkey.display_name, read_string));
    TROV_TRY_STATUS(read_required(value, "key", passkey.key, read_string));
    TROV_TRY_STATUS(read_required(value, "created", passkey.created, read_uint64));
    return passkey;
}

Result<std::vector<Passkey>> read_passkeys(const json::Value& value)
{
    return read_array_of<Passkey>(value, read_passkey);
}

// Creates any missing parent folders; an existing folder is no error, and a path without a parent
// needs nothing.
Status create_parent_folder(const fs::path& path)
{
    if (!path.has_parent_path())
        return {};
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return errno_error("create the folder " + path.parent_path().string(), ec.value());
    return {};
}

} // namespace

bool is_other_passkey(const Passkey& new_passkey, const Passkey& stored)
{
    return stored.rp_id != new_passkey.rp_id || stored.user_handle != new_passkey.user_handle;
}

void Store::upsert(Passkey passkey)
{
    // Removes every stored passkey of the same account, whatever its id; e.g. a new passkey for rp
    // "a.com" and handle "u" replaces both older "a.com"/"u" entries and leaves "a.com"/"v" alone.
    std::erase_if(passkeys, [&](const Passkey& stored) { return !is_other_passkey(passkey, stored); });
    passkeys.push_back(std::move(passkey));
}

Result<Store> parse_store_text(std::string_view text)
{
    // Nesting deeper than 128 levels fails the parse.
    json::Value root = TROV_TRY(json::parse(text, json::ParseOptions {.max_depth = 128}));
    TROV_TRY_STATUS(expect_object(root, "struct Store"));
    Store store;
    TROV_TRY_STATUS(read_defaulted(root, "passkeys", store.passkeys, read_passkeys));
    return store;
}

std::string store_text(const Store& store)
{
    // ordered_json keeps members in insertion order, so each record is written as id, rp_id,
    // user_handle, user_name, display_name, key, created.
    nlohmann::ordered_json passkeys = nlohmann::ordered_json::array();
    for (const auto& passkey : store.passkeys) {
        nlohmann::ordered_json record;
        record["id"] = passkey.id;
        record["rp_id"] = passkey.rp_id;
        record["user_handle"] = passkey.user_handle;
        record["user_name"] = passkey.user_name;
        record["display_name"] = passkey.display_name;
        record["key"] = passkey.key;
        record["created"] = passkey.created;
        passkeys.push_back(std::move(record));
    }
    nlohmann::ordered_json document;
    document["passkeys"] = std::move(passkeys);
    // Two-space indentation, non-ASCII written as UTF-8 rather than escaped, and invalid UTF-8 in
    // a string replaced by U+FFFD instead of throwing.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void log_to_stderr(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

Result<Store> read_passkey_store(const fs::path& path, const LogLine& log)
{
    // The store is only ever written by replacing it: a link in its place is not the store.
    auto text = read_state_file(path, max_store_size, false);
    // Only a missing file becomes an empty store; any other read failure is logged and returned.
    if (!text.ok()) {
        if (text.error().kind == ErrorKind::NotFound)
            return Store {};
        log("[Trov] The passkey store could not be read: " + text.error().message);
        return std::move(text).error();
    }
    // Checked before parsing, so text that is not UTF-8 fails with one fixed message.
    if (!is_valid_utf8(*text)) {
        Error error = make_error("stream did not contain valid UTF-8", ErrorKind::InvalidData);
        log("[Trov] The passkey store could not be read: " + error.message);
        return error;
    }
    auto store = parse_store_text(*text);
    if (!store.ok()) {
        // The parser's detail is left out: it could quote stored names.
        log("[Trov] The passkey store could not be parsed");
        return std::move(store).error();
    }
    return store;
}

// E.g. passkeys A (created 200), B (100) and C (200), in that file order, give A, C, B; the stable
// sort keeps A before C.
std::vector<Passkey> plan_get(const Store& store, std::string_view rp_id, const std::vector<Descriptor>& allowed)
{
    std::vector<Passkey> candidates;
    for (const auto& passkey : store.passkeys) {
        if (passkey.rp_id != rp_id)
            continue;
        // An empty allow list makes every passkey of the rp id a candidate.
        if (!allowed.empty()
            && std::none_of(allowed.begin(), allowed.end(), [&](const Descriptor& d) { return d.id == passkey.id; }))
            continue;
        candidates.push_back(passkey);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Passkey& a, const Passkey& b) { return a.created > b.created; });
    return candidates;
}

fs::path passkey_store_temporary_path(const fs::path& path)
{
    fs::path temporary = path;
    // replace_extension swaps ".json" for ".json.tmp", so "passkeys.json" becomes
    // "passkeys.json.tmp" in the same folder.
    temporary.replace_extension("json.tmp");
    return temporary;
}

fs::path passkey_store_lock_path(const fs::path& path)
{
    fs::path lock = path;
    // Appends rather than replaces, so the lock file is "passkeys.json.lock".
    lock += ".lock";
    return lock;
}

Status write_passkey_store(const fs::path& path, const Store& store)
{
    return write_file_atomic(path, store_text(store),
        AtomicWriteOptions {
            .mode = 0600,
            .temporary = passkey_store_temporary_path(path),
            .flush_folder = true,
            .describe_errors = true,
        });
}

Result<PasskeyStoreLock> PasskeyStoreLock::acquire(const fs::path& store_path)
{
    fs::path lock_path = passkey_store_lock_path(store_path);
    // O_NOFOLLOW refuses a link at the lock path, and O_NONBLOCK affects only the open: flock
    // below is called without LOCK_NB and waits for the lock.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno_error("open " + lock_path.string(), errno);
    // A signal that interrupts the wait retries it; any other error closes the descriptor before
    // returning.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        int saved = errno;
        ::close(fd);
        return errno_error("lock " + lock_path.string(), saved);
    }
    return PasskeyStoreLock(fd);
}

// The source is left at -1 so its destructor closes nothing.
PasskeyStoreLock::PasskeyStoreLock(PasskeyStoreLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

PasskeyStoreLock& PasskeyStoreLock::operator=(PasskeyStoreLock&& other) noexcept
{
    if (this != &other) {
        // The descriptor held before is closed first, which releases its lock, before the other's
        // is taken.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

PasskeyStoreLock::~PasskeyStoreLock()
{
    // Closing the last descriptor of the open file releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

Status save_passkey(const fs::path& path, Passkey passkey, const LogLine& log)
{
    auto report = [&](Error error) {
        log("[Trov] Failed to save a passkey: " + error.message);
        return error;
    };
    // The folder must exist before the lock file can be created in it.
    if (auto created = create_parent_folder(path); !created.ok())
        return report(std::move(created).error());
    auto lock = PasskeyStoreLock::acquire(path);
    if (!lock.ok())
        return report(std::move(lock).error());
    // Read again under the lock: another instance may have saved since this ceremony began.
    Store store = TROV_TRY(read_passkey_store(path, log));
    store.upsert(std::move(passkey));
    // The lock stays held until lock is destroyed at return, after the write has finished.
    if (auto written = write_passkey_store(path, store); !written.ok())
        return report(std::move(written).error());
    return {};
}

} // namespace trov::passkey
