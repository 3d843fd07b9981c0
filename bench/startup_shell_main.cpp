// The real program, unchanged, with the start-up benchmark's report of the page's finished load.
// It links the same libraries as the program and runs its entry point; the report watches the
// web views from outside (see startup_report.h), so the shell itself carries no instrumentation.

#include "program/run.h"
#include "startup_report.h"

int main()
{
    bench_startup::mark_main_entered();
    bench_startup::report_load_of("trov://localhost/index.html");
    trov::run();
}
