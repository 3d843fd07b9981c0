/*
 * Tracks each engine download by id under one mutex: its reserved name, bytes seen, time of last
 * progress and a way to cancel it. requested reserves a free name and starts the entry; progress
 * moves the stall clock only when the count grows; check_stall answers the time left or cancels;
 * finished removes the entry and frees the name.
 */
#include "app/downloads/engine_downloads.h"

#include "base/text.h"
#include "base/url.h"

namespace trov {

std::string engine_download_filename(std::string_view suggested, std::string_view url)
{
    std::string name = to_valid_utf8(std::filesystem::path(suggested).filename().native());
    if (name.empty()) {
        auto parsed = Url::parse(url);
        // Only a URL with a path of segments has a last segment; "data:" and "blob:" have none.
        if (parsed.ok() && !parsed->is_opaque()) {
            const std::string& path = parsed->path();
            // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept;
            // "/a/b.zip" gives "b.zip", and "/dir/" gives "", which then becomes "download".
            name = path.substr(path.rfind('/') + 1);
        }
    }
    if (name.empty())
        name = "download";
    return sanitize_download_filename(name);
}

std::variant<std::filesystem::path, EngineDownloads::Refusal> EngineDownloads::requested(Id id, const Result<std::filesystem::path>& folder,
    std::string_view suggested, std::string_view url, shell::TimePoint now, std::function<void()> cancel)
{
    if (!folder.ok())
        return Refusal {"[Trov] Failed to resolve download dir: " + folder.error().message, true};
    std::filesystem::path path = *folder / engine_download_filename(suggested, url);
    if (!is_valid_utf8(path.native()))
        return Refusal {"[Trov] Download destination is not valid UTF-8", false};
    if (path.native().find('\0') != std::string::npos)
        return Refusal {"[Trov] Download destination contains a NUL character", false};

    NameReservation reservation = NameReservation::reserve_free(path, m_names);
    std::filesystem::path destination = reservation.path();
    std::lock_guard lock(m_mutex);
    // An id reported again replaces its entry, and moving over the old reservation releases its
    // name.
    m_destinations.insert_or_assign(id, Running {std::move(reservation), 0, now, std::move(cancel)});
    return destination;
}

void EngineDownloads::progress(Id id, uint64_t received, shell::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_destinations.find(id);
    // A repeated count (500, then 500 again) is not progress, so the stall clock keeps running.
    if (it == m_destinations.end() || received == it->second.received)
        return;
    it->second.received = received;
    it->second.last_progress = now;
}

std::optional<shell::Duration> EngineDownloads::check_stall(Id id, shell::TimePoint now)
{
    std::function<void()> cancel;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_destinations.find(id);
        if (it == m_destinations.end())
            return std::nullopt;
        auto quiet = std::chrono::duration_cast<shell::Duration>(now - it->second.last_progress);
        // With a 60 s limit and 45 s of quiet, this answers 15 s, the wait before the next check.
        if (quiet < stall_limit)
            return stall_limit - quiet;
        // Emptying the stored cancel keeps a later check from calling it a second time.
        cancel = std::exchange(it->second.cancel, {});
    }
    // The engine may report the end from within the cancel: the lock is not held.
    if (cancel)
        cancel();
    return shell::Duration::zero();
}

bool engine_download_complete(const shell::DownloadEvent& event)
{
    // Declared 1000 but received 800 is incomplete; with no declared length, success alone
    // decides.
    return event.success && !(event.declared_length && event.received < *event.declared_length);
}

std::optional<std::filesystem::path> EngineDownloads::finished(Id id, const std::optional<std::filesystem::path>& event_path)
{
    std::optional<NameReservation> taken;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_destinations.find(id);
        if (it != m_destinations.end()) {
            taken.emplace(std::move(it->second.name));
            m_destinations.erase(it);
        }
    }
    // The path is copied out before taken is destroyed, which releases the name.
    if (taken)
        return taken->path();
    return event_path;
}

size_t EngineDownloads::running() const
{
    std::lock_guard lock(m_mutex);
    return m_destinations.size();
}

} // namespace trov
