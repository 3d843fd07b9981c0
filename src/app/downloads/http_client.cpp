/*
 * Wraps the transport that the download module supplies in a client that the process builds once,
 * and turns a status code into display text. create loads the module's entry function, asks it for
 * a transport built from the options and keeps that transport; get hands the target's text and
 * origin, the headers and the sink straight to the transport. download_client builds the client
 * once and keeps either the client or the error.
 */
#include "app/downloads/http_client.h"

#include "app/downloads/download_module/http_transport.h"
#include "base/text.h"

#include <mutex>

namespace trov {

namespace {

struct StatusReason {
    long status;
    const char* reason;
};

// http_status_text scans this table in order; a code found here always wins over the phrase the
// server sent.
constexpr StatusReason status_reasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

DownloadClient::DownloadClient(std::unique_ptr<HttpTransport> transport)
    : m_transport(std::move(transport))
{
}

DownloadClient::~DownloadClient() = default;

Result<std::shared_ptr<DownloadClient>> DownloadClient::create(DownloadClientOptions options)
{
    auto entry = TROV_TRY(module_function<DownloadModuleEntry>(download_module_file, download_module_entry));
    auto transport = TROV_TRY(entry()->make_transport(options));
    // The constructor is private, so the shared_ptr is made with new rather than make_shared.
    return std::shared_ptr<DownloadClient>(new DownloadClient(std::move(transport)));
}

FetchOutcome DownloadClient::get(const Url& target, const HeaderList& headers, ResponseSink& sink)
{
    return m_transport->get(target.text(), target.origin(), headers, sink);
}

Result<std::shared_ptr<DownloadClient>> download_client()
{
    static std::once_flag once;
    static std::optional<Result<std::shared_ptr<DownloadClient>>> kept;
    // call_once makes concurrent first callers wait until this lambda has finished, so only one
    // client is ever built and kept is set before any caller reads it.
    std::call_once(once, [] {
        auto client = DownloadClient::create();
        if (client.ok())
            kept.emplace(std::move(client).value());
        else
            kept.emplace(make_error("Failed to build download HTTP client: " + client.error().message));
    });
    // Each call returns a copy of the kept result, so all callers share the one client.
    return *kept;
}

std::string http_status_text(long status, std::string_view reason_sent)
{
    std::string code = std::to_string(status);
    for (const StatusReason& entry : status_reasons) {
        if (entry.status == status)
            return code + " " + entry.reason;
    }
    // For a code outside the table, such as 299 sent with the reason " Custom ", trimming gives
    // "299 Custom"; an empty phrase or one with non-ASCII bytes gives "299 <unknown status code>".
    std::string_view sent = trim_ascii(reason_sent);
    if (!sent.empty() && is_visible_ascii(sent))
        return code + " " + std::string(sent);
    return code + " <unknown status code>";
}

} // namespace trov
