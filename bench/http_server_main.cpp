// Serves the given files at "/<file name>" from 127.0.0.1 (bodies sent with sendfile), prints
// the port on one line, and runs until standard input closes.
//
//     bench_http_server <file>...

#include "support/http_server.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    trov::testing::HttpServer server;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path file(argv[i]);
        trov::testing::HttpResponse response;
        response.file = file;
        server.on("/" + file.filename().string(), response);
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    return 0;
}
