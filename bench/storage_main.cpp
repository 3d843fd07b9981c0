// Extension storage on the main loop: how long the main loop's turns take while an extension
// stores, with the storage writer (changes written on its worker thread) and, for comparison, with
// every call waiting for its write as the storage did before (each call flushes the writer).
//
//   bench_storage [folder]     (default: a new folder under the current one, on the real disk)
//
// One call per turn of a GLib main loop, as the host makes them for the messages it receives,
// timed by a watch of the loop's turns with a 1 ms timer beside them (main_loop_watch.h). Prints,
// per scenario and mode: the longest turn of the loop, the 99th percentile of the calls, the
// latest timer, the time until everything is on disk, and the rounds the writer wrote.

#include "app/extensions/storage.h"
#include "app/extensions/storage_writer.h"
#include "main_loop_watch.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace trov::extensions;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Run {
    // The time each call took.
    std::vector<double> calls;
    double longest_turn = 0;
    double latest_tick = 0;
    double until_on_disk = 0;
    uint64_t rounds = 0;
};

// Runs `calls` on the main loop, one per turn; with `blocking`, every call waits for its write.
Run run_calls(const std::filesystem::path& file, bool blocking, const std::vector<std::function<void(StorageArea&)>>& calls)
{
    std::filesystem::remove(file);
    GMainContext* context = g_main_context_default();
    auto writer = std::make_shared<StorageWriter>(
        [context](std::function<void()> task) {
            auto* boxed = new std::function<void()>(std::move(task));
            g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            }, boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        },
        [](const std::filesystem::path&, const trov::Status& status) {
            if (!status.ok())
                std::fprintf(stderr, "write failed: %s\n", status.error().message.c_str());
        });
    StorageArea area(file, writer);
    (void)area.get(nullptr);

    Run run;
    size_t next = 0;
    Clock::time_point start = Clock::now();
    struct State {
        Run* run;
        size_t* next;
        const std::vector<std::function<void(StorageArea&)>>* calls;
        StorageArea* area;
        StorageWriter* writer;
        bool blocking;
    } state{&run, &next, &calls, &area, writer.get(), blocking};

    trov::bench::MainLoopWatch watch(context);
    g_idle_add([](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        if (*s->next >= s->calls->size())
            return G_SOURCE_REMOVE;
        auto begin = Clock::now();
        (*s->calls)[(*s->next)++](*s->area);
        if (s->blocking)
            s->writer->flush();
        s->run->calls.push_back(ms(Clock::now() - begin));
        return G_SOURCE_CONTINUE;
    }, &state);
    while (next < calls.size())
        g_main_context_iteration(context, TRUE);
    run.longest_turn = watch.longest_turn();
    run.latest_tick = watch.latest_timer();
    writer->flush();
    run.until_on_disk = ms(Clock::now() - start);
    run.rounds = writer->rounds();
    while (g_main_context_iteration(context, FALSE)) {
    }
    return run;
}

void report(const char* scenario, const char* mode, Run run)
{
    std::sort(run.calls.begin(), run.calls.end());
    double p99 = run.calls.empty() ? 0 : run.calls[std::min(run.calls.size() - 1, size_t(double(run.calls.size()) * 0.99))];
    std::printf("%-34s %-10s longest turn %8.2f ms   p99 call %7.2f ms   latest 1 ms timer %8.2f ms   on disk after %9.1f ms   rounds %5llu\n",
        scenario, mode, run.longest_turn, p99, run.latest_tick, run.until_on_disk, static_cast<unsigned long long>(run.rounds));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path() / "bench-storage";
    std::filesystem::create_directories(folder);
    auto file = folder / "id_62656e6368.json";

    std::vector<std::function<void(StorageArea&)>> small;
    for (int i = 0; i < 1000; ++i) {
        small.emplace_back([i](StorageArea& area) {
            (void)area.set({{"counter", i}, {"key" + std::to_string(i % 50), std::string(40, char('a' + i % 26))}});
        });
    }
    // A 5 MiB value, then small sets beside it: each write of the file holds the 5 MiB. The items
    // arrive parsed from the message, which is the channel's work, not the storage's: they are
    // made before the turn and moved in, as the host hands them on.
    auto large = [] {
        auto items = std::make_shared<nlohmann::json>(nlohmann::json{{"big", std::string(5 * 1024 * 1024, 'x')}});
        std::vector<std::function<void(StorageArea&)>> calls;
        calls.emplace_back([items](StorageArea& area) { (void)area.set(std::move(*items)); });
        for (int i = 0; i < 100; ++i)
            calls.emplace_back([i](StorageArea& area) { (void)area.set({{"counter", i}}); });
        return calls;
    };

    for (bool blocking : {false, true}) {
        const char* mode = blocking ? "blocking" : "writer";
        report("1000 small sets", mode, run_calls(file, blocking, small));
        report("5 MiB set, then 100 small sets", mode, run_calls(file, blocking, large()));
    }
    std::filesystem::remove_all(folder);
    return 0;
}
