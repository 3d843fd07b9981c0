#pragma once

// The HTTP client of downloads. It never follows redirects, never adds a Referer and never asks
// for or undoes a content encoding; the download task does those things itself. Its only time-out
// is for a transfer that makes no progress at all for a while (a stalled server).
// Bodies are handed on piece by piece as they arrive, never held whole.
//
// The transfers run over libcurl in the download module (download_module/http_transport.h),
// which the program opens when the first client is made: starting the program maps neither
// libcurl nor the TLS, LDAP and SSH libraries it brings along.

#include "app/downloads/headers.h"
#include "base/result.h"
#include "base/url.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

class HttpTransport;

struct ResponseHead {
    long status = 0;
    // The reason phrase of the status line as sent ("" over HTTP/2).
    std::string reason;
    HeaderList headers;
};

// What to do with the body of a response.
enum class BodyUse {
    // End the transfer at once; the connection is closed.
    Stop,
    // Hand every piece to the sink.
    Read,
    // Read and drop a short body so the connection can serve the next request; a body longer
    // than `max_drained_body`, or one that takes longer than the drain time limit, is not waited
    // for (the transfer then ends as if stopped).
    Drain,
};

// Receives one response.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // The status and headers of the final response (interim 1xx responses are skipped).
    virtual BodyUse on_head(const ResponseHead&) = 0;
    // The next piece of the body. Returning false ends the transfer.
    virtual bool on_body(const char* data, size_t size) = 0;
    // Asked about once a second, also while nothing arrives: true ends the transfer.
    virtual bool cancelled() const { return false; }
};

struct FetchOutcome {
    bool head_received = false;
    // The client's error text when the transfer failed for any reason other than the sink ending
    // it or a drained body being given up.
    std::optional<std::string> error;
};

inline constexpr size_t max_drained_body = 64 * 1024;

using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;

struct DownloadClientOptions {
    // How long a dropped body may take before its connection is given up.
    std::chrono::milliseconds drain_time_limit {1000};
    // A transfer that receives nothing for this long (no head, no byte of the body) fails with
    // stalled_error_text.
    std::chrono::seconds stall_limit {60};
    // The time the stall limit is measured in. Called on the transfer's thread.
    DownloadClock now = [] { return std::chrono::steady_clock::now(); };
};

// "no data received for 60 seconds". Inline: the download module uses it too.
inline std::string stalled_error_text(std::chrono::seconds limit)
{
    return "no data received for " + std::to_string(limit.count()) + " seconds";
}

class DownloadClient {
public:
    // Opens the download module on the first call; fails with the reason when it cannot be opened.
    static Result<std::shared_ptr<DownloadClient>> create(DownloadClientOptions = {});
    ~DownloadClient();
    DownloadClient(const DownloadClient&) = delete;
    DownloadClient& operator=(const DownloadClient&) = delete;

    // Sends a GET request with these headers in addition to the client's own. Runs on the calling
    // thread until the transfer ends; the sink is called on that thread.
    FetchOutcome get(const Url& target, const HeaderList& headers, ResponseSink&);

private:
    explicit DownloadClient(std::unique_ptr<HttpTransport>);
    std::unique_ptr<HttpTransport> m_transport;
};

// The process's download client, made on first use (concurrent first calls wait for the one
// build). A failed build is kept, and every call returns the same error text.
Result<std::shared_ptr<DownloadClient>> download_client();

// "404 Not Found": the code and its standard reason phrase; for a code without one, the phrase
// the server sent (when it is plain text), else "<unknown status code>".
std::string http_status_text(long status, std::string_view reason_sent = {});

} // namespace trov
