#pragma once

// What the two start-up benchmark programs share: they tell the driver, on one line of standard
// output, when a web view has finished loading the page it waits for, then stay up until the
// driver closes their standard input, so that it can read the memory of the program and of its
// web processes while they are all still there.

namespace bench_startup {

// Remembers the monotonic time at which main() was entered. Call it first thing in main().
void mark_main_entered();

// Watches every web view of the process for the finished load of `uri` without touching the
// views themselves: a signal emission hook sees the signal before any handler of the program.
// When it comes, prints "loaded main_ns=<t> loaded_ns=<t>" (CLOCK_MONOTONIC nanoseconds) and
// quits the GTK main loop once standard input reaches its end. A failed load of `uri` ends the
// process with status 3.
void report_load_of(const char* uri);

} // namespace bench_startup
