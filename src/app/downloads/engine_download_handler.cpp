#include "app/downloads/engine_download_handler.h"

#include "app/downloads/engine_downloads.h"
#include "app/downloads/toasts.h"

#include <cstdio>

namespace trov {

namespace {

EngineDownloads& engine_downloads(shell::App& app)
{
    auto downloads = app.state<EngineDownloads>();
    if (!downloads) {
        downloads = std::make_shared<EngineDownloads>();
        app.manage(downloads);
    }
    return *downloads;
}

} // namespace

bool on_download_event(shell::App& app, const std::string& label, shell::DownloadEvent& event)
{
    // The window that started the download may have closed since (a popup closed mid-download):
    // the user then hears about it in the main window.
    auto window = app.get_window(label);
    if (!window)
        window = app.get_window("trov");
    if (event.kind == shell::DownloadEvent::Kind::Requested) {
        auto destination = engine_downloads(app).requested(event.id, get_download_dir(app), event.destination, event.url);
        if (auto* refusal = std::get_if<EngineDownloads::Refusal>(&destination)) {
            std::fprintf(stderr, "%s\n", refusal->log_line.c_str());
            if (refusal->toast_cannot_save && window)
                show_toast(app, window, get_download_message_with_lang(DownloadMessage::CannotSave, std::nullopt));
            return false;
        }
        event.destination = std::get<std::filesystem::path>(destination).string();
        return true;
    }

    std::optional<std::filesystem::path> reported;
    if (!event.destination.empty())
        reported = event.destination;
    auto path = engine_downloads(app).finished(event.id, reported);
    if (!window)
        return true;
    if (event.success)
        show_download_finished(app, window, path, std::nullopt);
    else
        show_toast(app, window, get_download_message_with_lang(DownloadMessage::Failed, std::nullopt));
    return true;
}

} // namespace trov
