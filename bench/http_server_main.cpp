// Serves files from 127.0.0.1 (bodies sent with sendfile), prints the port on one line, and runs
// until standard input closes. A file is served at "/<file name>"; every file under a folder at
// "/<path within the folder>", with the media type of its extension.
//
//     bench_http_server [--port <port>] <file or folder>...

#include "support/http_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string media_type(const fs::path& file)
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".wav", "audio/wav"},
    };
    auto it = types.find(file.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

void serve(trov::testing::HttpServer& server, const std::string& target, const fs::path& file)
{
    trov::testing::HttpResponse response;
    response.file = file;
    response.headers = {{"Content-Type", media_type(file)}};
    server.on(target, response);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    uint16_t port = 0;
    if (argc > 2 && std::strcmp(argv[1], "--port") == 0) {
        port = uint16_t(std::atoi(argv[2]));
        first = 3;
    }
    try {
        trov::testing::HttpServer server(port);
        for (int i = first; i < argc; ++i) {
            fs::path path(argv[i]);
            if (!fs::is_directory(path)) {
                serve(server, "/" + path.filename().string(), path);
                continue;
            }
            for (const auto& entry : fs::recursive_directory_iterator(path)) {
                if (entry.is_regular_file())
                    serve(server, "/" + fs::relative(entry.path(), path).generic_string(), entry.path());
            }
        }
        std::printf("%u\n", unsigned(server.port()));
        std::fflush(stdout);
        char ignored[64];
        while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_http_server: %s\n", error.what());
        return 1;
    }
    return 0;
}
