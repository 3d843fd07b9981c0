/*
 * Names an extension's storage and version files in a folder by its storage name. Files still
 * named by its page host are moved to the new names, but only when no new-named file exists, some
 * old file does, and no other listed extension has the same page host. The items file moves before
 * the version file, and the first failed rename stops the move.
 */
#include "app/extensions/storage_files.h"

#include "app/extensions/names.h"

#include <algorithm>
#include <cstdio>

namespace trov::extensions {

namespace fs = std::filesystem;

StorageFiles storage_files(const fs::path& folder, std::string_view id)
{
    std::string name = storage_name(id);
    return {folder / (name + ".json"), folder / (name + ".version")};
}

void take_over_page_host_files(const fs::path& folder, std::string_view id, const std::vector<std::string>& other_ids)
{
    const std::string host = page_host(id);
    const StorageFiles current = storage_files(folder, id);
    const StorageFiles old{folder / (host + ".json"), folder / (host + ".version")};
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. An error other
    // than a missing path gives file_type::none, which also counts as present and leaves the files
    // where they are.
    auto present = [&](const fs::path& path) { return fs::symlink_status(path, error).type() != fs::file_type::not_found; };
    if (present(current.items) || present(current.version) || (!present(old.items) && !present(old.version)))
        return;
    auto rival = std::find_if(other_ids.begin(), other_ids.end(), [&](const std::string& other) { return other != id && page_host(other) == host; });
    if (rival != other_ids.end()) {
        std::fprintf(stderr, "[Trov] The stored data at the address %s stays untouched: the extensions %.*s and %s both have that address\n",
            host.c_str(), int(id.size()), id.data(), rival->c_str());
        return;
    }
    // The storage first: a version moved without it would tell the extension that it was
    // installed before while its storage is gone.
    for (const auto& [from, to] : {std::pair{old.items, current.items}, std::pair{old.version, current.version}}) {
        if (!present(from))
            continue;
        fs::rename(from, to, error);
        if (error) {
            std::fprintf(stderr, "[Trov] Could not move the stored data of the extension %.*s: %s\n", int(id.size()), id.data(),
                error.message().c_str());
            return;
        }
    }
}

} // namespace trov::extensions
