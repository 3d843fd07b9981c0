#pragma once

// A start of the program by a desktop launcher that shows "starting" feedback until a window of
// the program answers it (the freedesktop startup notification, DESKTOP_STARTUP_ID). A later
// start hands its launch to the running instance, whose window then answers it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov::shell {

struct Launch {
    // The launcher's id of this start; empty when nothing waits for an answer.
    std::string startup_id;
    // The time of the user's action that started the program, in the display server's
    // milliseconds, which launchers put at the end of the id ("_TIME<n>"): the window presented
    // for the launch may take the focus from whatever the user worked with before it.
    std::optional<uint32_t> time;
};

// Ids of this length or longer are no launcher's.
inline constexpr size_t max_startup_id = 256;

// The launch of a startup id. An id that no launcher makes (too long, invalid UTF-8, control
// characters or white space in it) is no launch at all.
Launch launch_of(std::string_view startup_id);

} // namespace trov::shell
