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
            name = path.substr(path.rfind('/') + 1);
        }
    }
    if (name.empty())
        name = "download";
    return sanitize_download_filename(name);
}

std::variant<std::filesystem::path, EngineDownloads::Refusal> EngineDownloads::requested(
    Id id, const Result<std::filesystem::path>& folder, std::string_view suggested, std::string_view url)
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
    m_destinations.insert_or_assign(id, std::move(reservation));
    return destination;
}

std::optional<std::filesystem::path> EngineDownloads::finished(Id id, const std::optional<std::filesystem::path>& event_path)
{
    std::optional<NameReservation> taken;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_destinations.find(id);
        if (it != m_destinations.end()) {
            taken.emplace(std::move(it->second));
            m_destinations.erase(it);
        }
    }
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
