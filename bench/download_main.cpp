// Downloads one URL with the shell's download task and prints how fast it went and the peak
// resident memory of the process: "bytes=<n> seconds=<s> mib_per_s=<r> peak_rss_kib=<k>".
//
//     bench_download <url> <folder>

#include "app/downloads/task.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

class BenchEnvironment : public trov::DownloadEnvironment {
public:
    explicit BenchEnvironment(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    trov::Result<std::filesystem::path> download_dir() override { return m_folder; }
    std::optional<trov::Url> window_url() override { return std::nullopt; }
    std::optional<std::string> cookie_header(const trov::Url&) override { return std::nullopt; }
    void toast(trov::DownloadMessage, const std::optional<std::string>&) override { }
    void finished(const std::filesystem::path&, const std::optional<std::string>&) override { }

private:
    std::filesystem::path m_folder;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <url> <folder>\n", argv[0]);
        return 2;
    }
    // Build the client first so its one-time set-up is not timed.
    auto client = trov::download_client();
    if (!client.ok()) {
        std::fprintf(stderr, "%s\n", client.error().message.c_str());
        return 1;
    }

    BenchEnvironment environment(argv[2]);
    trov::DownloadFileParams params;
    params.url = argv[1];
    params.filename = "bench-download.bin";

    auto start = std::chrono::steady_clock::now();
    auto saved = trov::run_download(params, environment);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!saved.ok()) {
        std::fprintf(stderr, "download failed: %s\n", saved.error().message.c_str());
        return 1;
    }
    std::error_code error;
    auto bytes = std::filesystem::file_size(*saved, error);
    std::filesystem::remove(*saved, error);

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%llu seconds=%.3f mib_per_s=%.1f peak_rss_kib=%ld\n", static_cast<unsigned long long>(bytes), seconds,
        double(bytes) / (1024.0 * 1024.0) / seconds, usage.ru_maxrss);
    return 0;
}
