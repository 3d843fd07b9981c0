#pragma once

namespace trov {

// The program's entry point: runs the packaged application until it ends.
[[noreturn]] void run();

} // namespace trov
