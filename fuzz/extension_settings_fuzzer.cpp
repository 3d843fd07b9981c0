// Feeds arbitrary bytes to what the shell reads of the extension settings: a note as it may lie
// on disk, a settings page's answer to the poll, and a document that serves as the folder's
// settings document and as a snapshot the page hands over. The input holds the three, in that
// order, separated by the byte 0x1f. It checks that an id the shell takes from a settings document
// is recognised when the page reports it back, that what a note is given reads back from it
// once, and that the answers lead only to the steps they may.

#include "app/extensions/settings_notes.h"
#include "app/extensions/settings_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace trov::extensions;

namespace {

std::vector<std::string_view> pieces_of(std::string_view input)
{
    std::vector<std::string_view> pieces;
    for (int i = 0; i < 2; ++i) {
        size_t end = input.find('\x1f');
        if (end == std::string_view::npos)
            break;
        pieces.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    pieces.push_back(input);
    while (pieces.size() < 3)
        pieces.push_back({});
    return pieces;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void notes(std::string_view note, std::string_view value)
{
    auto lines = parse_settings_note(note);
    if (!lines.ok())
        return;
    for (size_t keep : {size_t(1), size_t(2), kept_settings_ids, keep_all_ids}) {
        auto text = note_text_with(*lines, value, keep);
        if (!text.ok() || !*text)
            continue;
        // The note as written reads back, with the value once, as its latest line.
        auto again = parse_settings_note(**text);
        check(again.ok());
        check(!again->empty() && again->back() == value);
        // The ids note stays small enough to be read again.
        if (keep <= kept_settings_ids)
            check((*text)->size() <= max_settings_file_size);
        check(std::count(again->begin(), again->end(), std::string(value)) == 1);
        check(again->size() <= keep);
        // And the same value noted again changes nothing.
        auto twice = note_text_with(*again, value, keep);
        check(twice.ok() && !*twice);
    }
}

void answers(std::string_view answer, const std::optional<std::string>& settings_id)
{
    std::string refusal;
    auto parsed = parse_settings_answer(answer, &refusal);
    check(!parsed || refusal.empty());
    check(answer.size() <= max_settings_answer_size || !refusal.empty());
    if (parsed) {
        check(!parsed->state.empty() && !parsed->version.empty() && parsed->id.size() <= max_settings_id_size);
        // The pieces hold no white space: put together again they split the same way.
        auto again = parse_settings_answer(parsed->state + " " + parsed->version + " " + parsed->id);
        check(again && again->state == parsed->state && again->version == parsed->version && again->id == parsed->id);
    }
    for (auto mode : {SettingsMode::apply, SettingsMode::settled, SettingsMode::watch}) {
        for (bool incognito : {false, true}) {
            SettingsStep step = decide_settings(mode, incognito, settings_id, "K", "R", parsed);
            // Only the settings the page applies are noted, never by an incognito host.
            if (step.note)
                check(step.action == SettingsAction::restart && !incognito && settings_id && parsed && parsed->id == *settings_id);
            if (step.action == SettingsAction::fetch_snapshot)
                check(!incognito && parsed && !parsed->id.empty() && parsed->id != "K" && parsed->id != "R");
            if (mode == SettingsMode::settled)
                check(step.action == SettingsAction::idle && step.mode == mode);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto pieces = pieces_of(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string_view note = pieces[0];
    std::string_view answer = pieces[1];
    std::string_view document = pieces[2];

    auto settings_id = settings_id_of(document);
    if (settings_id) {
        // The page reports the id it applied in its answer: the shell must know it again there,
        // or the settings would apply at every start.
        auto reported = parse_settings_answer("written 1 " + *settings_id);
        check(reported && reported->id == *settings_id);
        notes(note, *settings_id);
    }
    SnapshotError error;
    auto kept = snapshot_id_of(document, &error);
    check(kept.has_value() == error.message.empty());
    // Too large is said of a snapshot larger than a settings file, or of one whose id could not
    // be noted; its id is then not fetched again.
    if (document.size() > max_settings_file_size)
        check(error.too_large);
    if (kept) {
        check(kept->size() <= max_settings_id_size);
        notes(note, *kept);
    }
    if (auto parsed = parse_settings_answer(answer))
        notes(note, parsed->id);
    answers(answer, settings_id);
    return 0;
}
