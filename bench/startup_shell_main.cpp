// The real program, unchanged, with the start-up benchmark's report of the page's finished load
// and first frame. It links the same libraries as the program, its application folder packaged
// the same way (opening the benchmark's page, see CMakeLists.txt), and runs its entry point; the
// report watches the web views from outside (see startup_report.h), so the shell itself carries
// no instrumentation.
//
//     bench_startup_shell [extensions folder]
//
// With a folder, the package is the program's own with that folder as its extensions folder, as
// a build.json naming it would make it.

#include "app/package.h"
#include "program/run.h"
#include "startup_report.h"

#include <string>

int main(int argc, char** argv)
{
    bench_startup::mark_main_entered();
    bench_startup::report_load_of(BENCH_PAGE_URL);
    if (argc < 2)
        trov::run();
    static const std::string folder = argv[1];
    static trov::Package package = trov::embedded_package();
    package.extensions_dir = folder;
    trov::run(package);
}
