#pragma once

// What the start-up benchmark programs share: they tell the driver, on lines of standard output,
// when a web view has finished loading the page it waits for and when the first frame showing
// that page reached the screen, then stay up until the driver closes their standard input, so
// that it can read the memory of the program and of its web processes while they are all still
// there.

namespace bench_startup {

// Remembers the monotonic time at which main() was entered. Call it first thing in main().
void mark_main_entered();

// Watches every web view of the process without touching the views themselves: signal emission
// hooks see the signals before any handler of the program.
//
// - At the finished load of `uri` it prints "loaded main_ns=<t> loaded_ns=<t>" (CLOCK_MONOTONIC
//   nanoseconds) and quits the GTK main loop once standard input reaches its end. A failed load
//   of `uri` ends the process with status 3.
// - After every frame of a window on the screen that holds a shown web view, it reads one pixel
//   of the screen near the web view's bottom right corner. The first frame in which that pixel
//   has exactly the page's background colour, which the driver names in BENCH_PAGE_COLOUR as
//   "#rrggbb", is the first one that shows the page: it prints "painted shown_ns=<t>
//   frame_ns=<t>", with the time the web view was first shown in such a window. (Exactly: the
//   window's own background, drawn before the page, may differ from the page's by a shade.)
void report_load_of(const char* uri);

} // namespace bench_startup
