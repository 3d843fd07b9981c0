#pragma once

// The files an extension keeps in the storage folder of a persistent host: its storage area and
// the version it was last installed with, named by its whole id (names.h).
//
// They used to be named by the extension's page host, which holds only the first 28 bytes of an
// id that is not a plain label, so that a folder whose name began alike could take another
// extension's address and read what it stored. Files of that naming move to the new names once,
// for the extension that has the page host: the one that could read them before. When another
// extension folder with the same page host is present too, the files could be either's and stay
// where they are: neither extension gets them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

struct StorageFiles {
    std::filesystem::path items;
    std::filesystem::path version;
};

StorageFiles storage_files(const std::filesystem::path& folder, std::string_view id);

// Moves the files of the old naming to the new names, unless the new ones exist already or one
// of `other_ids` (the other extension folders present) has the same page host. Failures are
// printed; the old files then stay for the next start.
void take_over_page_host_files(const std::filesystem::path& folder, std::string_view id, const std::vector<std::string>& other_ids);

} // namespace trov::extensions
