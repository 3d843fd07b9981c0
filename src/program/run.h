#pragma once

namespace trov {

struct Package;

// The program's entry point: runs the packaged application until it ends.
[[noreturn]] void run();
// The same with another package: the benchmarks run the program with an extensions folder.
[[noreturn]] void run(const Package&);

} // namespace trov
