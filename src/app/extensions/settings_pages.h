#pragma once

// The rules of the extension settings pages: an extension folder with "trov-settings.html" gets a
// hidden page of its own that applies the folder's settings ("trov-settings.json", its settings
// id) once, and later reports the settings the user made, whose snapshots the shell keeps. The
// host runs the pages (host.h); what they do follows from the functions here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::extensions {

inline constexpr std::string_view settings_page_file = "trov-settings.html";
inline constexpr std::string_view settings_document_file = "trov-settings.json";

// The scripts evaluated in a settings page, and in the shell's windows after a restart.
inline constexpr std::string_view settings_poll_script
    = "window.trovSettings ? [trovSettings.state, trovSettings.version, trovSettings.id].join(' ') : ''";
inline constexpr std::string_view settings_snapshot_script = "window.trovSettings ? trovSettings.snapshot : ''";
inline constexpr std::string_view settings_restart_script = "window.trovSettings && trovSettings.restart(); 0";
inline constexpr std::string_view reload_when_idle_script
    = "(() => { if (location.protocol === 'about:') return; const again = () => location.reload(); if (document.readyState === 'complete') again(); "
      "else addEventListener('load', again, { once: true }); })();";
inline constexpr std::string_view reload_when_loading_script
    = "(() => { if (location.protocol === 'about:') return; if (document.readyState === 'complete') return; addEventListener('load', () => "
      "location.reload(), { once: true }); })();";

enum class SettingsMode : uint8_t { apply = 0, settled = 1, watch = 2 };
enum class SettingsAction : uint8_t { idle = 0, fetch_snapshot = 1, reload_plain = 2, discard = 3, restart = 4 };

// How a settings page starts: the mode, and whether the id is to be noted as applied first.
struct SettingsStart {
    SettingsMode mode = SettingsMode::watch;
    bool note_applied = false;
};

// None: the extension gets no settings page. `applied` and `ids` are the notes' lines.
std::optional<SettingsStart> settings_start(const std::optional<std::string>& settings_id, bool incognito, const std::vector<std::string>& applied,
    const std::vector<std::string>& ids);

// The settings id of a settings document: a non-empty text "id" without white space, no longer
// than an id may be (settings_notes.h).
std::optional<std::string> settings_id_of(std::string_view document);

// The id of a settings snapshot: its text "id", which may be empty. An error when the snapshot is
// larger than a settings file may be or its id longer than an id may be (`too_large`: the message
// says so), is not JSON (nested no deeper than the JSON reader allows) or has no text "id".
struct SnapshotError {
    bool too_large = false;
    std::string message;
};
std::optional<std::string> snapshot_id_of(std::string_view snapshot, SnapshotError* error = nullptr);

// The longest poll answer: a state, a version and an id.
inline constexpr size_t max_settings_answer_size = 4096;

// One poll answer: state, version and reported id; none when it has fewer than two pieces, and
// none with `refusal` saying why when it is longer than an answer may be or its id longer than an
// id may be (such an id could not be noted).
struct SettingsAnswer {
    std::string state;
    std::string version;
    std::string id;
};
std::optional<SettingsAnswer> parse_settings_answer(std::string_view answer, std::string* refusal = nullptr);

struct SettingsStep {
    SettingsMode mode = SettingsMode::watch;
    SettingsAction action = SettingsAction::idle;
    // Note the reported id in the ids note, then in the applied note.
    bool note = false;
};

// What a page does with one answer. `settings_id` is the id the page applies, `kept_id` that of
// the last snapshot kept in this run, `refused_id` that of the last snapshot refused as too large.
SettingsStep decide_settings(SettingsMode mode, bool incognito, const std::optional<std::string>& settings_id, const std::string& kept_id,
    const std::string& refused_id, const std::optional<SettingsAnswer>& answer);

// The shell's own windows: "trov" and "trov-<n>", not popups.
bool is_own_window_label(std::string_view label);

} // namespace trov::extensions
