// The host's side of the extension settings pages: it opens them once every extension has
// loaded, polls them while any remains (2 seconds after anything stirs a page, seldom while
// nothing does: settings_poll.h), acts on their answers and keeps their notes and snapshots.

#include "app/extensions/host.h"
#include "app/extensions/json_file.h"
#include "app/extensions/settings_pages.h"
#include "app/setup.h"
#include "base/files.h"
#include "base/text.h"

#include <cstdio>

namespace trov::extensions {

namespace {

// The wait after the restart script is sent and before settings_restarted reloads or removes the
// page and reloads the shell's windows.
constexpr shell::Duration settings_restart_delay = std::chrono::seconds(2);

// The settings page loads with "#apply" to apply the folder's settings, plain otherwise.
std::string settings_address(const LoadedExtension& loaded, SettingsMode mode)
{
    // Only apply mode adds the fragment; watch and settled both load the plain address, so
    // reload_plain and settings_restarted load it with SettingsMode::watch.
    return loaded.base_url + std::string(settings_page_file) + (mode == SettingsMode::apply ? "#apply" : "");
}

// An unreadable or non-UTF-8 settings document, or one without a usable id, gives nullopt, which
// settings_start treats as a folder with nothing to apply: watch, or no page at all when
// incognito.
std::optional<std::string> folder_settings_id(const std::filesystem::path& folder)
{
    auto text = read_state_file(folder / std::string(settings_document_file), max_settings_file_size);
    if (!text.ok() || !is_valid_utf8(*text))
        return std::nullopt;
    return settings_id_of(*text);
}

} // namespace

// A SettingsNotes without a folder reads nothing and writes nothing, so its callers need no
// incognito check; a host whose app has no settings folder state gets the same.
SettingsNotes Host::settings_notes() const
{
    // An incognito host keeps nothing.
    auto folder = m_app.state<ExtensionSettingsFolder>();
    if (m_incognito || !folder)
        return SettingsNotes(std::nullopt);
    return SettingsNotes(folder->path);
}

// Does nothing once the extension is unloaded or the page has no view; the result of load_url is
// ignored.
void Host::load_settings_page(SettingsPage& page, SettingsMode mode)
{
    LoadedExtension* loaded = extension(page.name);
    if (loaded && page.view)
        (void)page.view->load_url(settings_address(*loaded, mode));
}

// The pointer is to the map's entry and dangles once remove_settings_page erases it.
const SettingsPage* Host::settings_page(const std::string& id) const
{
    auto it = m_settings_pages.find(id);
    return it == m_settings_pages.end() ? nullptr : &it->second;
}

// Runs once per host: a later call returns false and opens nothing. Only extensions whose folder
// holds the settings page file get a page; the result says whether any page is open.
bool Host::start_settings()
{
    if (m_settings_started)
        return false;
    m_settings_started = true;
    SettingsNotes notes = settings_notes();
    for (auto& [id, loaded] : m_contexts) {
        std::error_code ec;
        // With an error code, a folder that cannot be checked counts as having no settings page.
        if (!std::filesystem::is_regular_file(loaded.extension.folder / std::string(settings_page_file), ec))
            continue;
        auto settings_id = folder_settings_id(loaded.extension.folder);
        std::vector<std::string> applied;
        std::vector<std::string> ids;
        // An incognito host reads no notes: applied and ids stay empty, and settings_start then
        // chooses apply whenever there is a settings id.
        if (settings_id && !m_incognito) {
            auto read_applied = notes.read_settings_note(id, "applied");
            auto read_ids = notes.read_settings_note(id, "ids");
            // Notes that cannot be read might hold the id: the settings are not applied again.
            if (!read_applied.ok() || !read_ids.ok()) {
                std::fprintf(stderr, "[Trov] Could not read the settings notes of the extension %s: %s\n", id.c_str(),
                    (read_applied.ok() ? read_ids.error() : read_applied.error()).message.c_str());
                // Putting the id in applied makes settings_start choose watch, so unknown notes
                // never cause the settings to be applied twice.
                applied.push_back(*settings_id);
            } else {
                applied = std::move(*read_applied);
                ids = std::move(*read_ids);
            }
        }
        // settings_start gives none only to an incognito host whose folder has no settings id.
        auto start = settings_start(settings_id, m_incognito, applied, ids);
        if (!start)
            continue;
        // Set when the id is in ids but not in applied: the page watches, and the note makes later
        // starts find the id in applied directly.
        if (start->note_applied)
            notes.note_applied(id, *settings_id);
        auto view = open_extension_page(loaded, settings_address(loaded, start->mode), std::nullopt, PageRole::Settings);
        if (!view.ok()) {
            std::fprintf(stderr, "[Trov] Could not open the settings page of the extension %s: %s\n", id.c_str(), view.error().message.c_str());
            continue;
        }
        // insert_or_assign replaces any page already kept under this extension's id.
        auto& page = m_settings_pages.insert_or_assign(id, SettingsPage{id, {}, m_incognito, start->mode, settings_id, *view}).first->second;
        page.pace = SettingsPollPace(m_app.clock().now());
    }
    return !m_settings_pages.empty();
}

// Arms the timer only while polling is on, for the earliest due time of all pages. Example: a
// timer pending for 5 s and a page due at 3 s arm a new timer for 3 s; a page due at 7 s leaves
// the pending one.
void Host::schedule_settings_poll()
{
    if (!m_settings_polling)
        return;
    std::optional<shell::TimePoint> next;
    for (const auto& [id, page] : m_settings_pages) {
        if (auto due = page.pace.due(); due && (!next || *due < *next))
            next = due;
    }
    // One timer at a time, for the page due first; an earlier one replaces it.
    if (!next || (m_settings_timer && *m_settings_timer <= *next))
        return;
    m_settings_timer = next;
    // Only the latest timer acts: an older one still fires but finds a different number and
    // returns.
    uint64_t number = ++m_settings_timer_number;
    auto wait = std::chrono::duration_cast<shell::Duration>(*next - m_app.clock().now());
    std::weak_ptr<ExtensionSystem> weak = m_system;
    // A due time already past gives a zero wait.
    m_app.clock().run_after(std::max(wait, shell::Duration(0)), [weak, number] {
        auto system = weak.lock();
        if (!system || !system->host || system->host->m_settings_timer_number != number)
            return;
        // Cleared before polling so that schedule_settings_poll below can arm the next timer.
        system->host->m_settings_timer.reset();
        if (!system->host->m_settings_polling)
            return;
        system->host->poll_settings();
        system->host->schedule_settings_poll();
    });
}

// `page` is a view id; stirring an unknown view does nothing. A stirred pace may fall due sooner,
// so the timer is rescheduled.
void Host::settings_stirred(uint64_t page)
{
    for (auto& [id, settings] : m_settings_pages) {
        if (settings.view && settings.view->id() == page) {
            settings.pace.stirred(m_app.clock().now());
            schedule_settings_poll();
            return;
        }
    }
}

std::shared_ptr<shell::ExtensionPage> Host::settings_webview_of(const std::string& id) const
{
    auto it = m_settings_pages.find(id);
    return it == m_settings_pages.end() ? nullptr : it->second.view;
}

// Pages are marked as asked first, then each view is looked up again by id, so an answer that
// removes a page cannot disturb a loop over the map.
void Host::poll_settings()
{
    std::vector<std::string> ids;
    auto now = m_app.clock().now();
    for (auto& [id, page] : m_settings_pages) {
        if (page.view && page.pace.is_due(now)) {
            page.pace.asked();
            ids.push_back(id);
        }
    }
    std::weak_ptr<ExtensionSystem> weak = m_system;
    for (const auto& id : ids) {
        auto view = settings_webview_of(id);
        if (!view)
            continue;
        // No answer becomes an empty string, which parse_settings_answer reads as no answer, so
        // the step is idle.
        view->evaluate(std::string(settings_poll_script), [weak, id](std::optional<std::string> answer) {
            if (auto system = weak.lock(); system && system->host)
                system->host->settings_answered(id, answer.value_or(std::string()));
        });
    }
}

// The view is copied before erase destroys the entry that holds it. Removing the last page stops
// polling.
void Host::remove_settings_page(const std::string& id)
{
    auto it = m_settings_pages.find(id);
    if (it == m_settings_pages.end())
        return;
    auto view = it->second.view;
    m_settings_pages.erase(it);
    if (view) {
        m_pages.erase(view->id());
        view->close();
    }
    if (m_settings_pages.empty())
        m_settings_polling = false;
}

void Host::settings_answered(const std::string& id, const std::string& answer)
{
    auto it = m_settings_pages.find(id);
    if (it == m_settings_pages.end())
        return;
    SettingsPage& page = it->second;
    std::string refusal;
    // refusal is set only for an answer or id that is too long; a plain unreadable answer leaves
    // it empty.
    auto parsed = parse_settings_answer(answer, &refusal);
    // A refused answer changes nothing (it is as no answer), and is said once while it lasts.
    if (!refusal.empty() && !page.answer_refused)
        std::fprintf(stderr, "[Trov] Could not read the answer of the settings page of the extension %s: %s\n", page.name.c_str(), refusal.c_str());
    page.answer_refused = !refusal.empty();
    SettingsStep step = decide_settings(page.mode, page.incognito, page.settings_id, page.kept_id, page.refused_id, parsed);
    // note is set only for a parsed "written" answer in apply mode, so parsed holds a value; both
    // notes get the id so the next start watches.
    if (step.note) {
        SettingsNotes notes = settings_notes();
        notes.note_ids(page.name, parsed->id);
        notes.note_applied(page.name, parsed->id);
    }
    page.mode = step.mode;
    // The pace keeps the answer to compare with the next: no more of it than an answer may hold.
    page.pace.answered(m_app.clock().now(), std::string_view(answer).substr(0, max_settings_answer_size + 1), step.action != SettingsAction::idle);
    schedule_settings_poll();
    auto view = page.view;
    if (!view)
        return;
    std::weak_ptr<ExtensionSystem> weak = m_system;
    switch (step.action) {
    case SettingsAction::idle:
        break;
    case SettingsAction::fetch_snapshot:
        // The reported id is captured so keep_snapshot can refuse it if the snapshot cannot be
        // kept.
        view->evaluate(std::string(settings_snapshot_script), [weak, id, reported = parsed->id](std::optional<std::string> snapshot) {
            if (auto system = weak.lock(); system && system->host)
                system->host->keep_snapshot(id, snapshot, reported);
        });
        break;
    case SettingsAction::reload_plain:
        load_settings_page(page, SettingsMode::watch);
        break;
    // Reached only for an incognito page whose apply failed or wrote other settings.
    case SettingsAction::discard:
        remove_settings_page(id);
        break;
    case SettingsAction::restart:
        // The script's result is ignored; settings_restarted follows after settings_restart_delay
        // either way.
        view->evaluate(std::string(settings_restart_script), [](std::optional<std::string>) {});
        m_app.clock().run_after(settings_restart_delay, [weak, id] {
            if (auto system = weak.lock(); system && system->host)
                system->host->settings_restarted(id);
        });
        break;
    }
}

// With no snapshot at all the default error stands: it counts as too large, so the reported id
// goes to refused_id and is not fetched again.
void Host::keep_snapshot(const std::string& id, const std::optional<std::string>& snapshot, const std::string& reported)
{
    auto it = m_settings_pages.find(id);
    if (it == m_settings_pages.end())
        return;
    SnapshotError error {true, "the snapshot is far longer than the " + std::to_string(max_settings_file_size) + " bytes a settings file may hold"};
    auto kept = snapshot ? snapshot_id_of(*snapshot, &error) : std::nullopt;
    if (!kept) {
        // A snapshot that is not JSON with an id is fetched again at the next answer, and said
        // once; one that is too large would be too, at every answer, so its id is remembered.
        std::string said = reported + "\n" + error.message;
        if (error.too_large)
            it->second.refused_id = reported;
        else if (it->second.snapshot_error_said == said)
            return;
        it->second.snapshot_error_said = std::move(said);
        std::fprintf(stderr, "[Trov] Could not keep the settings of the extension %s: %s\n", it->second.name.c_str(), error.message.c_str());
        return;
    }
    // The snapshot is written before its id is noted, so the ids note never names a snapshot that
    // failed to be written.
    SettingsNotes notes = settings_notes();
    auto path = notes.snapshot_path(it->second.name);
    if (!path)
        return;
    if (Status written = write_note_atomically(*path, *snapshot); !written.ok()) {
        std::fprintf(stderr, "[Trov] Could not keep the settings of the extension %s: %s\n", it->second.name.c_str(),
            written.error().message.c_str());
        return;
    }
    notes.note_ids(it->second.name, *kept);
    // kept_id stops decide_settings from fetching a snapshot again while the page reports this id.
    it->second.kept_id = *kept;
}

void Host::settings_restarted(const std::string& id)
{
    if (auto it = m_settings_pages.find(id); it != m_settings_pages.end()) {
        SettingsPage& page = it->second;
        // An incognito page ends settled and is removed; any other is reloaded plain while its
        // extension is loaded and its view alive, else removed.
        page.mode = page.incognito ? SettingsMode::settled : SettingsMode::watch;
        if (!page.incognito && extension(id) && page.view && page.view->is_alive())
            load_settings_page(page, SettingsMode::watch);
        else
            remove_settings_page(id);
    }
    // The shell's own windows start their pages again, with the extension's new settings.
    for (const auto& window : m_app.windows()) {
        // Only the shell's own windows: "trov" or "trov-…", popups excluded.
        if (!is_own_window_label(window->label()) || !window->is_alive())
            continue;
        auto tab = m_controller->tab_for(*window);
        // The reload script is chosen by whether the window's tab is still loading.
        bool loading = tab && tab->is_loading();
        (void)window->eval(std::string(loading ? reload_when_loading_script : reload_when_idle_script));
    }
}

} // namespace trov::extensions
