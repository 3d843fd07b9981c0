// Feeds arbitrary bytes to the reader of trov.json, as a hand-edited configuration may, and
// checks what start-up does with an accepted one: every window's settings can be handed to its
// page, and the capability pattern made for a web window grants that window's own address.

#include "app/capability.h"
#include "app/config.h"
#include "base/url.h"
#include "shell/capability.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace trov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = parse_trov_config(text);
    if (!config.ok())
        return 0;
    for (const auto& window : config->windows) {
        // Throws, and so aborts the run, on text the page could not be given.
        (void)window_config_to_json(window).dump();
        if (window.url_type != "web")
            continue;
        auto pattern = remote_url_pattern(window.url);
        auto address = Url::parse(window.url);
        if (!pattern.ok() || !address.ok())
            continue;
        if (!shell::validate_url_pattern(*pattern).ok() || !shell::url_pattern_matches(*pattern, address->text()))
            __builtin_trap();
    }
    return 0;
}
