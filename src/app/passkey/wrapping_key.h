#pragma once

// The installation's wrapping key, under which every passkey's private key is stored. It lives in
// the user's login keyring; where no keyring service answers, in a file of the application data
// folder that only the user can read. A key that exists but cannot be read is never replaced:
// replacing it would orphan every passkey made under it.

#include "base/result.h"
#include "base/secret_bytes.h"
#include "shell/keyring.h"

#include <filesystem>
#include <string>

namespace trov::passkey {

// Beside the passkey store: "passkeys.key".
std::filesystem::path wrapping_key_file(const std::filesystem::path& store_path);

// The name the key has in the keyring: one per installation, told apart by its data folder.
std::string wrapping_key_name(const std::filesystem::path& store_path);

struct WrappingKeySource {
    // None: no keyring at all, so the file is used.
    shell::Keyring* keyring = nullptr;
    std::filesystem::path store_path;
    // What the user sees in the keyring's manager.
    std::string label = "Passkey wrapping key";
};

// Finds the wrapping key, making it on first use. `passkeys_exist` tells whether the store holds
// passkeys: when it does and neither the file nor a keyring answers, their key is somewhere that
// cannot be reached now, and no new key is made. Blocks on the keyring: call it off the main
// thread.
Result<SecretBytes> load_or_create_wrapping_key(const WrappingKeySource&, bool passkeys_exist);

// Reads the key file: a regular file (no link followed) of this user, of exactly 32 bytes, that
// no one else can read or write.
Result<SecretBytes> read_wrapping_key_file(const std::filesystem::path&);

// Creates the key file with this key, exclusively and completely: it appears under its name
// only once its bytes are on disk, and an existing file is never replaced (AlreadyExists).
Status create_wrapping_key_file(const std::filesystem::path&, const SecretBytes& key);

} // namespace trov::passkey
