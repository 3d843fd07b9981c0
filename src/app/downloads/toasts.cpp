/*
 * Resolves the download folder from the application's MultiWindowState configuration and its user
 * folders. Toasts are shown by having with_native_webview run a trovToast script in the window,
 * which is held by weak reference. show_download_finished first stores the saved path in the
 * LastDownload record, then shows a toast carrying reveal_download_action.
 */
#include "app/downloads/toasts.h"

#include "app/downloads/folder.h"
#include "app/main_thread.h"
#include "app/state.h"
#include "base/text.h"

#include <cstdio>

namespace trov {

Result<std::filesystem::path> get_download_dir(shell::App& app)
{
    auto state = app.state<MultiWindowState>();
    // Without the MultiWindowState the configured folder is unknown, so no path is guessed.
    if (!state)
        return make_error("Missing app download configuration");
    auto folders = app.user_folders();
    return resolve_download_dir(state->config.download_dir, folders.downloads, folders.home);
}

std::string toast_script(std::string_view message, std::optional<std::string_view> action)
{
    std::string script = "trovToast(" + js_string_literal(message);
    if (action)
        script += ", " + js_string_literal(*action);
    script += ");";
    return script;
}

static void evaluate_toast(shell::App& app, const std::weak_ptr<shell::Window>& window, std::string script)
{
    // Failures are only logged to stderr: once if the script cannot be posted to the window, and
    // once if eval fails there. Nothing is retried and no error reaches the caller.
    Status posted = with_native_webview(app, window, [script = std::move(script)](shell::Window& target) {
        if (Status status = target.eval(script); !status.ok())
            std::fprintf(stderr, "[Trov] Failed to show toast: %s\n", status.error().message.c_str());
    });
    if (!posted.ok())
        std::fprintf(stderr, "[Trov] Failed to show toast: %s\n", posted.error().message.c_str());
}

void show_toast(shell::App& app, const std::weak_ptr<shell::Window>& window, const std::string& message)
{
    evaluate_toast(app, window, toast_script(message));
}

void show_download_finished(shell::App& app, const std::weak_ptr<shell::Window>& window, const std::optional<std::filesystem::path>& path,
    const std::optional<std::string>& language)
{
    // Without a path only the plain Saved message shows, and LastDownload keeps its previous path.
    if (!path) {
        show_toast(app, window, get_download_message_with_lang(DownloadMessage::Saved, language));
        return;
    }
    // With no LastDownload state the path is not recorded, but the clickable toast still shows.
    if (auto last = app.state<LastDownload>()) {
        std::lock_guard lock(last->mutex);
        last->path = *path;
    }
    evaluate_toast(app, window, toast_script(get_download_message_with_lang(DownloadMessage::SavedClickToShow, language), reveal_download_action));
}

} // namespace trov
