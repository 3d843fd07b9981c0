#include "app/extensions/settings_pages.h"

#include "app/extensions/json_file.h"
#include "app/extensions/settings_notes.h"
#include "base/text.h"

#include <algorithm>

namespace trov::extensions {

std::optional<SettingsStart> settings_start(const std::optional<std::string>& settings_id, bool incognito, const std::vector<std::string>& applied,
    const std::vector<std::string>& ids)
{
    if (!settings_id) {
        if (incognito)
            return std::nullopt;
        return SettingsStart{SettingsMode::watch, false};
    }
    // Without notes the folder's settings apply at every start.
    if (incognito)
        return SettingsStart{SettingsMode::apply, false};
    auto has = [&](const std::vector<std::string>& lines) { return std::find(lines.begin(), lines.end(), *settings_id) != lines.end(); };
    if (has(applied))
        return SettingsStart{SettingsMode::watch, false};
    // Settings the extension already holds from a kept snapshot are not applied over it.
    if (has(ids))
        return SettingsStart{SettingsMode::watch, true};
    return SettingsStart{SettingsMode::apply, false};
}

std::optional<std::string> settings_id_of(std::string_view document)
{
    auto parsed = parse_json(document);
    if (!parsed.ok())
        return std::nullopt;
    const std::string* id = string_member(*parsed, "id");
    if (!id || id->empty())
        return std::nullopt;
    // The page reports ids as one piece of a line split at white space: an id with white space
    // could never be recognised and would apply again at every start.
    auto pieces = split_unicode_whitespace(*id);
    if (pieces.size() != 1 || pieces[0].size() != id->size() || id->size() > max_settings_id_size)
        return std::nullopt;
    return *id;
}

std::optional<std::string> snapshot_id_of(std::string_view snapshot, SnapshotError* error)
{
    auto fail = [&](bool too_large, std::string message) -> std::optional<std::string> {
        if (error)
            *error = SnapshotError{too_large, std::move(message)};
        return std::nullopt;
    };
    if (snapshot.size() > max_settings_file_size)
        return fail(true, "the snapshot holds " + std::to_string(snapshot.size()) + " bytes, more than the " + std::to_string(max_settings_file_size)
                + " a settings file may hold");
    auto parsed = parse_json(snapshot);
    if (!parsed.ok())
        return fail(false, "the snapshot is not JSON: " + parsed.error().message);
    const std::string* id = string_member(*parsed, "id");
    if (!id)
        return fail(false, "the snapshot has no text \"id\"");
    // Its id could not be noted: the snapshot would be fetched again at every answer.
    if (id->size() > max_settings_id_size)
        return fail(true, "the snapshot's id holds " + std::to_string(id->size()) + " bytes, more than the " + std::to_string(max_settings_id_size)
                + " an id may hold");
    return *id;
}

std::optional<SettingsAnswer> parse_settings_answer(std::string_view answer, std::string* refusal)
{
    auto refuse = [&](std::string message) -> std::optional<SettingsAnswer> {
        if (refusal)
            *refusal = std::move(message);
        return std::nullopt;
    };
    // Checked before it is split: the pieces of a long answer would take many times its size.
    if (answer.size() > max_settings_answer_size)
        return refuse("the answer holds " + std::to_string(answer.size()) + " bytes, more than the " + std::to_string(max_settings_answer_size)
            + " an answer may hold");
    auto pieces = split_unicode_whitespace(answer);
    if (pieces.size() < 2)
        return std::nullopt;
    if (pieces.size() > 2 && pieces[2].size() > max_settings_id_size)
        return refuse(settings_id_too_long(pieces[2].size()));
    return SettingsAnswer{std::string(pieces[0]), std::string(pieces[1]), pieces.size() > 2 ? std::string(pieces[2]) : std::string()};
}

SettingsStep decide_settings(SettingsMode mode, bool incognito, const std::optional<std::string>& settings_id, const std::string& kept_id,
    const std::string& refused_id, const std::optional<SettingsAnswer>& answer)
{
    if (!answer)
        return {mode, SettingsAction::idle, false};
    switch (mode) {
    case SettingsMode::apply:
        // Written counts only for the settings this page applies; anything else failed.
        if (answer->state == "written" && settings_id && answer->id == *settings_id)
            return {SettingsMode::settled, SettingsAction::restart, !incognito};
        if (answer->state == "written" || answer->state == "failed")
            return incognito ? SettingsStep{SettingsMode::settled, SettingsAction::discard, false}
                             : SettingsStep{SettingsMode::watch, SettingsAction::reload_plain, false};
        return {mode, SettingsAction::idle, false};
    case SettingsMode::settled:
        return {mode, SettingsAction::idle, false};
    case SettingsMode::watch:
        // A snapshot refused as too large is not fetched again while the page reports its id.
        if (answer->state == "ready" && !incognito && !answer->id.empty() && answer->id != kept_id && answer->id != refused_id)
            return {mode, SettingsAction::fetch_snapshot, false};
        return {mode, SettingsAction::idle, false};
    }
    return {mode, SettingsAction::idle, false};
}

bool is_own_window_label(std::string_view label)
{
    return label == "trov" || (label.starts_with("trov-") && !label.starts_with("trov-popup-"));
}

} // namespace trov::extensions
