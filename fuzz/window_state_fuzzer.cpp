// Feeds arbitrary bytes to the reader of the window-state file, as a damaged file may, and checks
// that what is read is written in a form that reads back the same: once written, the state
// survives any number of saves and starts unchanged.

#include "shell/plugins/window_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace trov::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string written = write_window_states(read_window_states(text));
    if (write_window_states(read_window_states(written)) != written)
        __builtin_trap();
    return 0;
}
