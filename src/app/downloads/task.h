#pragma once

// The `download_file` task: fetch a URL with the page's cookies, user agent and referrer,
// following at most 10 redirects, stream the body into a hidden temporary file beside a free name
// in the download folder, and move it to that name once the whole body arrived: the folder ends
// with either the complete file or no file at all.

#include "app/downloads/file_names.h"
#include "app/downloads/http_client.h"
#include "app/downloads/messages.h"
#include "app/downloads/params.h"
#include "base/result.h"
#include "base/url.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trov {

// What the task needs from the application and the calling window. The task runs on a worker
// thread; an implementation hops to the main thread where it must and may block meanwhile.
class DownloadEnvironment {
public:
    virtual ~DownloadEnvironment() = default;
    // The download folder, created (get_download_dir).
    virtual Result<std::filesystem::path> download_dir() = 0;
    // The address of the document that called, as the window shell recorded it; none when it
    // is not an address.
    virtual std::optional<Url> window_url() = 0;
    // The Cookie header value for a request to this target from the window's cookie store
    // (cookie_header_for_url), none for no header.
    virtual std::optional<std::string> cookie_header(const Url& target) = 0;
    // Shows the message as a toast in the calling window, in this language (none: the
    // environment's).
    virtual void toast(DownloadMessage, const std::optional<std::string>& language) = 0;
    // Records the finished download and shows the toast that reveals it (show_download_finished).
    virtual void finished(const std::filesystem::path&, const std::optional<std::string>& language) = 0;
};

// Runs the whole download after its arguments were read. Answers the saved file, or the error
// text for the page. Uses the process's download client and name registry.
Result<std::filesystem::path> run_download(const DownloadFileParams&, DownloadEnvironment&);

// The same with a given client (or its build error) and name registry.
Result<std::filesystem::path> run_download(
    const DownloadFileParams&, DownloadEnvironment&, const Result<std::shared_ptr<DownloadClient>>& client, DownloadNameRegistry&);

} // namespace trov
