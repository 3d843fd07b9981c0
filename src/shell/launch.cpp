#include "shell/launch.h"

#include "base/text.h"

#include <charconv>

namespace trov::shell {

Launch launch_of(std::string_view startup_id)
{
    Launch launch;
    if (startup_id.empty() || startup_id.size() >= max_startup_id || !is_visible_utf8(startup_id))
        return launch;
    launch.startup_id = std::string(startup_id);
    // The time is the number after the last "_TIME", up to the end of the id. Zero is no time
    // but the display server's "now", which would let the window take the focus at any moment.
    constexpr std::string_view marker = "_TIME";
    size_t at = startup_id.rfind(marker);
    if (at == std::string_view::npos)
        return launch;
    std::string_view digits = startup_id.substr(at + marker.size());
    uint32_t time = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error == std::errc() && end == digits.data() + digits.size() && time != 0)
        launch.time = time;
    return launch;
}

} // namespace trov::shell
