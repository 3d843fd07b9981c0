#include "app/downloads/engine_download_handler.h"

#include "app/downloads/engine_downloads.h"
#include "app/downloads/toasts.h"

#include <cstdio>

namespace trov {

namespace {

std::shared_ptr<EngineDownloads> engine_downloads(shell::App& app)
{
    return app.state_or_create<EngineDownloads>();
}

// Checks the download once it could have stalled, and again after each sign of progress, until
// it ends or is stopped.
void watch_for_stall(shell::App& app, std::weak_ptr<EngineDownloads> downloads, EngineDownloads::Id id, shell::Duration delay)
{
    // The downloads are the application's state: while they exist, so does the application.
    app.clock().run_after(delay, [&app, downloads, id] {
        auto running = downloads.lock();
        if (!running)
            return;
        auto next = running->check_stall(id, app.clock().now());
        if (!next)
            return;
        if (*next == shell::Duration::zero()) {
            std::fprintf(stderr, "[Trov] Download stopped: nothing received for %lld seconds\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(EngineDownloads::stall_limit).count()));
            return;
        }
        watch_for_stall(app, running, id, *next);
    });
}

} // namespace

bool on_download_event(shell::App& app, const std::string& label, shell::DownloadEvent& event)
{
    // The window that started the download may have closed since (a popup closed mid-download):
    // the user then hears about it in the main window.
    auto window = app.get_window(label);
    if (!window)
        window = app.get_window("trov");
    auto downloads = engine_downloads(app);
    if (event.kind == shell::DownloadEvent::Kind::Progress) {
        downloads->progress(event.id, event.received, app.clock().now());
        return true;
    }
    if (event.kind == shell::DownloadEvent::Kind::Requested) {
        auto destination = downloads->requested(event.id, get_download_dir(app), event.destination, event.url, app.clock().now(), event.cancel);
        if (auto* refusal = std::get_if<EngineDownloads::Refusal>(&destination)) {
            std::fprintf(stderr, "%s\n", refusal->log_line.c_str());
            if (refusal->toast_cannot_save && window)
                show_toast(app, window, get_download_message_with_lang(DownloadMessage::CannotSave, std::nullopt));
            return false;
        }
        event.destination = std::get<std::filesystem::path>(destination).string();
        watch_for_stall(app, downloads, event.id, EngineDownloads::stall_limit);
        return true;
    }

    std::optional<std::filesystem::path> reported;
    if (!event.destination.empty())
        reported = event.destination;
    auto path = downloads->finished(event.id, reported);
    bool complete = engine_download_complete(event);
    if (event.success && !complete && path) {
        // The server closed before the whole body came: no short file under the final name.
        std::fprintf(stderr, "[Trov] Download ended after %llu of %llu bytes: %s\n", static_cast<unsigned long long>(event.received),
            static_cast<unsigned long long>(event.declared_length.value_or(0)), path->c_str());
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    if (!window)
        return true;
    if (complete)
        show_download_finished(app, window, path, std::nullopt);
    else
        show_toast(app, window, get_download_message_with_lang(DownloadMessage::Failed, std::nullopt));
    return true;
}

} // namespace trov
