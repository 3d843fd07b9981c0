#pragma once

// Destinations of the downloads that the web view performs itself. Each download is known by an
// id that the backend gives it (one per engine download object, never reused while it runs), so
// two downloads of the same URL keep their own destinations; the chosen name stays reserved
// until the download ends, so no other download picks it meanwhile.

#include "app/downloads/file_names.h"
#include "base/result.h"
#include "shell/clock.h"
#include "shell/window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trov {

class EngineDownloads {
public:
    using Id = uint64_t;

    struct Refusal {
        // One line for standard error, "[Trov] ...".
        std::string log_line;
        // Whether the user is told with the `CannotSave` toast.
        bool toast_cannot_save = false;
    };

    explicit EngineDownloads(DownloadNameRegistry& names = DownloadNameRegistry::process_wide())
        : m_names(names)
    {
    }

    // A download asks where to go. `folder` is the result of get_download_dir; `suggested` the
    // engine's suggested file name (or path); `url` the download's address. Answers the
    // destination, which is reserved until `finished`, or why the download is refused. `now`
    // starts the download's stall watch; `cancel` stops the download.
    std::variant<std::filesystem::path, Refusal> requested(Id, const Result<std::filesystem::path>& folder, std::string_view suggested,
        std::string_view url, shell::TimePoint now = {}, std::function<void()> cancel = {});

    // Bytes arrived: the download has made progress when the count grew.
    void progress(Id, uint64_t received, shell::TimePoint now);

    // Looks at a running download: one that has received nothing for `stall_limit` is cancelled
    // (answers zero). Otherwise answers how long until it would stall, or none when it has ended.
    std::optional<shell::Duration> check_stall(Id, shell::TimePoint now);

    // The download ended. Answers the destination chosen for it, else the path the event gives.
    std::optional<std::filesystem::path> finished(Id, const std::optional<std::filesystem::path>& event_path);

    size_t running() const;

    // How long a download may receive nothing before it is stopped.
    static constexpr shell::Duration stall_limit = std::chrono::seconds(60);

private:
    struct Running {
        NameReservation name;
        uint64_t received = 0;
        shell::TimePoint last_progress;
        std::function<void()> cancel;
    };
    DownloadNameRegistry& m_names;
    mutable std::mutex m_mutex;
    std::map<Id, Running> m_destinations;
};

// Whether an engine download that the engine calls finished really holds its whole body: a
// connection that closed before the declared length is a failed download.
bool engine_download_complete(const shell::DownloadEvent&);

// The file name for an engine download: the suggested name's last part, else the last segment of
// the URL's path, else "download"; then cleaned by sanitize_download_filename.
std::string engine_download_filename(std::string_view suggested, std::string_view url);

} // namespace trov
