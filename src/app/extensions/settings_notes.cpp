#include "app/extensions/settings_notes.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace trov::extensions {

namespace {

bool has_control_character(std::string_view value)
{
    return std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void report(std::string_view name, const std::string& error)
{
    std::fprintf(stderr, "[Trov] Could not note the settings of the extension %.*s: %s\n", int(name.size()), name.data(), error.c_str());
}

} // namespace

SettingsNotes::SettingsNotes(std::optional<std::filesystem::path> folder)
    : m_folder(std::move(folder))
{
}

std::optional<std::filesystem::path> SettingsNotes::settings_note_path(std::string_view name, std::string_view kind) const
{
    if (!m_folder)
        return std::nullopt;
    return *m_folder / (std::string(name) + "." + std::string(kind));
}

std::optional<std::filesystem::path> SettingsNotes::snapshot_path(std::string_view name) const
{
    return settings_note_path(name, "json");
}

Result<std::vector<std::string>> SettingsNotes::read_settings_note(std::string_view name, std::string_view kind) const
{
    auto path = settings_note_path(name, kind);
    if (!path)
        return std::vector<std::string>();
    auto text = read_state_file(*path, max_settings_file_size);
    if (!text.ok()) {
        if (text.error().kind == ErrorKind::NotFound)
            return std::vector<std::string>();
        return make_error(path->string() + ": " + text.error().message, text.error().kind);
    }
    auto lines = parse_settings_note(*text);
    if (!lines.ok())
        return make_error(path->string() + " " + lines.error().message, lines.error().kind);
    return lines;
}

void SettingsNotes::note_extension_settings(std::string_view name, std::string_view kind, std::string_view value, size_t keep) const
{
    auto path = settings_note_path(name, kind);
    if (!path)
        return;
    if (value.empty())
        return;
    auto lines = read_settings_note(name, kind);
    // Writing over a note that cannot be read would lose what it holds.
    if (!lines.ok())
        return report(name, lines.error().message);
    auto text = note_text_with(std::move(*lines), value, keep);
    if (!text.ok())
        return report(name, text.error().message);
    if (!*text)
        return;
    if (Status written = write_note_atomically(*path, **text); !written.ok())
        report(name, written.error().message);
}

void SettingsNotes::note_applied(std::string_view name, std::string_view value) const
{
    note_extension_settings(name, "applied", value, keep_all_ids);
}

void SettingsNotes::note_ids(std::string_view name, std::string_view value) const
{
    note_extension_settings(name, "ids", value, kept_settings_ids);
}

std::string settings_id_too_long(size_t size)
{
    return "the settings id holds " + std::to_string(size) + " bytes, more than the " + std::to_string(max_settings_id_size) + " an id may hold";
}

Result<std::vector<std::string>> parse_settings_note(std::string_view text)
{
    if (!is_valid_utf8(text))
        return make_error("is not UTF-8 text", ErrorKind::InvalidData);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // A line that could be no id (an empty one, or one with another control character, which
        // a note edited by hand may hold) is left out: it would come back from the next write
        // as another line, or as one that equals an id noted after it.
        if (!line.empty() && !has_control_character(line))
            lines.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

Result<std::optional<std::string>> note_text_with(std::vector<std::string> lines, std::string_view value, size_t keep)
{
    if (value.empty())
        return std::optional<std::string>();
    // One id per line: a value that could break the lines is refused.
    if (has_control_character(value))
        return make_error("the settings id holds a line break or another control character", ErrorKind::InvalidInput);
    // A note is UTF-8 text: one that is not could not be read again, and would hold its ids no more.
    if (!is_valid_utf8(value))
        return make_error("the settings id is not UTF-8 text", ErrorKind::InvalidInput);
    if (value.size() > max_settings_id_size)
        return make_error(settings_id_too_long(value.size()), ErrorKind::InvalidInput);
    if (std::find(lines.begin(), lines.end(), value) != lines.end())
        return std::optional<std::string>();
    lines.emplace_back(value);
    if (lines.size() > keep)
        lines.erase(lines.begin(), lines.end() - long(keep));
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return std::optional<std::string>(std::move(text));
}

Status write_note_atomically(const std::filesystem::path& path, std::string_view text)
{
    AtomicWriteOptions options;
    options.temporary = path;
    options.temporary += ".partial";
    options.flush_folder = true;
    options.describe_errors = true;
    return write_file_atomic(path, text, options);
}

} // namespace trov::extensions
