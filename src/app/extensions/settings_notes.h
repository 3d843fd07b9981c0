#pragma once

// What the extension settings pages remember across launches, in the "extension-settings" folder
// of the application's data: for an extension N, the note N.applied (settings ids whose settings
// were applied), the note N.ids (the 64 most recent ids known as the extension's settings) and
// the snapshot N.json. Notes are UTF-8 text, one id per line, oldest first. Every file is written
// through "<file>.partial", flushed, and renamed.

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

inline constexpr size_t keep_all_ids = std::numeric_limits<size_t>::max();
inline constexpr size_t kept_settings_ids = 64;
// The largest file of the settings: a note, the folder's settings document or a snapshot. Files
// larger than this are not read, and a snapshot larger than this is not kept, so that a settings
// page cannot fill the disk, nor the memory of a later start that reads what it kept.
inline constexpr size_t max_settings_file_size = 1024 * 1024;
// The longest settings id: the ids note, 64 of them, stays far below the size of a settings file,
// which a note larger than it could no longer be read with.
inline constexpr size_t max_settings_id_size = 1024;

class SettingsNotes {
public:
    // Without a folder nothing is read or written.
    explicit SettingsNotes(std::optional<std::filesystem::path> folder);

    // The folder joined with "<name>.<kind>".
    std::optional<std::filesystem::path> settings_note_path(std::string_view name, std::string_view kind) const;
    // The lines of a note; a missing note is empty, any other failure an error.
    Result<std::vector<std::string>> read_settings_note(std::string_view name, std::string_view kind) const;
    // Adds one value to a note, keeping the `keep` most recent; reports failures on standard error.
    void note_extension_settings(std::string_view name, std::string_view kind, std::string_view value, size_t keep) const;
    void note_applied(std::string_view name, std::string_view value) const;
    void note_ids(std::string_view name, std::string_view value) const;
    // "<name>.json".
    std::optional<std::filesystem::path> snapshot_path(std::string_view name) const;

private:
    std::optional<std::filesystem::path> m_folder;
};

// The message for an id of `size` bytes, longer than an id may be.
std::string settings_id_too_long(size_t size);

// The ids of a note's text, one per line; lines that can be no id (empty ones, or ones with a
// control character) are left out. An error when the text is not UTF-8.
Result<std::vector<std::string>> parse_settings_note(std::string_view text);

// The text of a note of `lines` once `value` is added, the `keep` most recent kept; none when
// there is nothing to write (an empty value, or one the note holds already); an error when the
// value cannot be a line of a note, or is longer than an id may be.
Result<std::optional<std::string>> note_text_with(std::vector<std::string> lines, std::string_view value, size_t keep);

// Writes through "<path>.partial", flushed before it replaces the file, and the folder after.
Status write_note_atomically(const std::filesystem::path& path, std::string_view text);

} // namespace trov::extensions
