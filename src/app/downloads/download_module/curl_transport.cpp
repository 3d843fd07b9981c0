// The download module's HTTP transport over libcurl.
//
// Connections are reused across downloads through a pool of idle curl handles, each of which
// keeps its own live connections: a transfer borrows one handle (preferably one that last talked
// to the same origin) and gives it back when it ends. libcurl does not support using one
// connection cache from several threads at once, so the pool, not a shared cache, is what lets
// downloads on different worker threads reuse connections. DNS answers and TLS sessions are
// shared between all handles.

#include "app/downloads/download_module/http_transport.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

namespace trov {

namespace {

// Bytes curl reads from the socket at once, and so the size of the pieces written to the file.
constexpr long receive_buffer_size = 512 * 1024;
// Idle handles kept for their live connections; more are closed.
constexpr size_t max_idle_handles = 8;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer's view of the response as curl reports it, line by line and piece by piece.
struct Transfer {
    CURL* easy = nullptr;
    ResponseSink* sink = nullptr;
    ResponseHead head;
    bool head_delivered = false;
    bool stopped = false;
    bool draining = false;
    size_t drained = 0;
    std::chrono::milliseconds drain_time_limit {0};
    std::chrono::steady_clock::time_point drain_deadline;
    // The stall watch, in the client's clock: the bytes seen so far and when they last grew.
    const DownloadClock* now = nullptr;
    std::chrono::seconds stall_limit {0};
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point last_progress;
    bool stalled = false;
};

// The module carries none of the program's text helpers: ASCII white space off both ends.
std::string_view trim_spaces(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view without_line_end(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// "HTTP/1.1 404 Not Found" gives "Not Found"; "HTTP/2 404" gives "".
std::string reason_of_status_line(std::string_view line)
{
    size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return {};
    std::string_view rest = line.substr(space + 1);
    size_t second = rest.find(' ');
    if (second == std::string_view::npos)
        return {};
    return std::string(trim_spaces(rest.substr(second + 1)));
}

size_t on_header_line(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    // Trailers of a chunked body come after the head and are not part of it.
    if (transfer.head_delivered)
        return length;
    std::string_view line = without_line_end(std::string_view(data, length));

    if (line.starts_with("HTTP/")) {
        transfer.head = ResponseHead {};
        transfer.head.reason = reason_of_status_line(line);
        return length;
    }
    if (!line.empty()) {
        if ((line.front() == ' ' || line.front() == '\t') && !transfer.head.headers.empty()) {
            // An obsolete folded line continues the previous header.
            transfer.head.headers.back().second += " " + std::string(trim_spaces(line));
            return length;
        }
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            transfer.head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1))));
        return length;
    }

    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim response (100 Continue, 103 Early Hints) is followed by the real one.
    if (status >= 100 && status < 200)
        return length;
    transfer.head.status = status;
    transfer.head_delivered = true;
    switch (transfer.sink->on_head(transfer.head)) {
    case BodyUse::Stop:
        transfer.stopped = true;
        return 0;
    case BodyUse::Drain:
        transfer.draining = true;
        transfer.drain_deadline = std::chrono::steady_clock::now() + transfer.drain_time_limit;
        return length;
    case BodyUse::Read:
        return length;
    }
    return length;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer.draining) {
        transfer.drained += length;
        if (transfer.drained > max_drained_body) {
            transfer.stopped = true;
            return 0;
        }
        return length;
    }
    if (!transfer.sink->on_body(data, length)) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

// Called by curl at least once a second while a transfer runs, also when no data arrives.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.draining && std::chrono::steady_clock::now() >= transfer.drain_deadline) {
        transfer.stopped = true;
        return 1;
    }
    if (transfer.sink->cancelled()) {
        transfer.stopped = true;
        return 1;
    }
    // A head counts as progress as much as a byte of the body does.
    curl_off_t received = downloaded + (transfer.head_delivered ? 1 : 0);
    auto now = (*transfer.now)();
    if (received != transfer.received) {
        transfer.received = received;
        transfer.last_progress = now;
    } else if (now - transfer.last_progress >= transfer.stall_limit) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// The handles and the state they share.
struct CurlPool {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    struct Idle {
        CURL* easy;
        std::string origin;
    };
    std::mutex pool_mutex;
    std::vector<Idle> idle;

    ~CurlPool()
    {
        for (const Idle& entry : idle)
            curl_easy_cleanup(entry.easy);
        if (share)
            curl_share_cleanup(share);
    }

    // An idle handle, preferring the one that last talked to this origin; a new one when none is idle.
    CURL* take(const std::string& origin)
    {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                size_t pick = idle.size() - 1;
                for (size_t i = idle.size(); i-- > 0;) {
                    if (idle[i].origin == origin) {
                        pick = i;
                        break;
                    }
                }
                CURL* easy = idle[pick].easy;
                idle.erase(idle.begin() + long(pick));
                return easy;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* easy, std::string origin)
    {
        CURL* dropped = nullptr;
        {
            std::lock_guard lock(pool_mutex);
            idle.push_back(Idle {easy, std::move(origin)});
            if (idle.size() > max_idle_handles) {
                dropped = idle.front().easy;
                idle.erase(idle.begin());
            }
        }
        if (dropped)
            curl_easy_cleanup(dropped);
    }
};

class CurlTransport final : public HttpTransport {
public:
    CurlTransport(std::unique_ptr<CurlPool> pool, DownloadClientOptions options)
        : m_pool(std::move(pool))
        , m_options(options)
    {
    }

    FetchOutcome get(const std::string& url, const std::string& origin, const HeaderList& headers, ResponseSink& sink) override;

private:
    std::unique_ptr<CurlPool> m_pool;
    DownloadClientOptions m_options;
};

FetchOutcome CurlTransport::get(const std::string& url, const std::string& origin, const HeaderList& headers, ResponseSink& sink)
{
    FetchOutcome outcome;
    CURL* easy = m_pool->take(origin);
    if (!easy) {
        outcome.error = "cannot create a curl handle";
        return outcome;
    }
    curl_easy_reset(easy);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // curl removes a header given as "Name:" and sends an empty one given as "Name;".
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            m_pool->give_back(easy, origin);
            outcome.error = "out of memory";
            return outcome;
        }
        list = grown;
    }
    std::unique_ptr<curl_slist, SlistDeleter> header_list(list);

    Transfer transfer;
    transfer.easy = easy;
    transfer.sink = &sink;
    transfer.drain_time_limit = m_options.drain_time_limit;
    transfer.now = &m_options.now;
    transfer.stall_limit = m_options.stall_limit;
    transfer.last_progress = m_options.now();
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, m_pool->share);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
    // No Accept-Encoding is sent and a body is saved exactly as it arrives.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    CURLcode rc = curl_easy_perform(easy);

    // The handle must not point at this frame's buffers once it is back in the pool.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    m_pool->give_back(easy, origin);

    outcome.head_received = transfer.head_delivered;
    if (transfer.stalled)
        outcome.error = stalled_error_text(m_options.stall_limit);
    else if (rc != CURLE_OK && !transfer.stopped)
        outcome.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    return outcome;
}

} // namespace

Result<std::unique_ptr<HttpTransport>> make_curl_transport(DownloadClientOptions options)
{
    static std::once_flag global_once;
    static CURLcode global_result = CURLE_OK;
    std::call_once(global_once, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_result != CURLE_OK)
        return make_error(curl_easy_strerror(global_result));

    auto pool = std::make_unique<CurlPool>();
    pool->share = curl_share_init();
    if (!pool->share)
        return make_error("cannot create the shared curl state");
    curl_lock_function lock_shared = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlPool*>(user)->locks.at(size_t(data)).lock();
    };
    curl_unlock_function unlock_shared = [](CURL*, curl_lock_data data, void* user) { static_cast<CurlPool*>(user)->locks.at(size_t(data)).unlock(); };
    CURLSHcode rc = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_shared);
    if (rc == CURLSHE_OK)
        rc = curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
    if (rc == CURLSHE_OK)
        rc = curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
    if (rc == CURLSHE_OK)
        rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (rc == CURLSHE_OK)
        rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (rc != CURLSHE_OK)
        return make_error(curl_share_strerror(rc));
    return std::unique_ptr<HttpTransport>(new CurlTransport(std::move(pool), options));
}

} // namespace trov
