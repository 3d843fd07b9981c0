#pragma once

// The download client's transfers over libcurl. They are built as a module of their own
// (download.so) that the program opens when the first download client is made, so that libcurl
// and the libraries it brings (TLS, LDAP, SSH, ...) are not loaded while the program starts. The
// program's DownloadClient (http_client.h) hands every request to a transport of the module; this
// header is all that the program and the module share.

#include "app/downloads/http_client.h"
#include "base/module.h"

#include <memory>
#include <string>

namespace trov {

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends a GET request to `url` (normalised text) with these headers in addition to the
    // transport's own; `origin` names the peer whose live connections may be reused. Runs on
    // the calling thread until the transfer ends, calling the sink on that thread.
    virtual FetchOutcome get(const std::string& url, const std::string& origin, const HeaderList& headers, ResponseSink&) = 0;
};

struct DownloadModule {
    Result<std::unique_ptr<HttpTransport>> (*make_transport)(DownloadClientOptions);
};

inline constexpr const char* download_module_file = "download.so";
// The entry point carries the version of this interface, so that a module built against
// another version of it is refused rather than misread.
#define TROV_DOWNLOAD_MODULE_ENTRY trov_download_module_2
inline constexpr const char* download_module_entry = TROV_SYMBOL_TEXT(TROV_DOWNLOAD_MODULE_ENTRY);
using DownloadModuleEntry = const DownloadModule*();

// Defined in the module.
Result<std::unique_ptr<HttpTransport>> make_curl_transport(DownloadClientOptions);

} // namespace trov
