// The download module's entry point: the one symbol it exports.

#include "app/downloads/download_module/http_transport.h"

extern "C" __attribute__((visibility("default"))) const trov::DownloadModule* TROV_DOWNLOAD_MODULE_ENTRY()
{
    static const trov::DownloadModule module {trov::make_curl_transport};
    return &module;
}
