// Feeds arbitrary bytes to the reader of the application configuration (shell.json), and checks
// what the program relies on in an accepted one: an identifier that can name a folder, and
// packaged responses whose type and sniffing no configured header can change.

#include "base/text.h"
#include "shell/assets.h"
#include "shell/shell_config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace trov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = shell::parse_shell_config(text);
    if (!config.ok())
        return 0;
    if (!shell::is_safe_identifier(config->identifier))
        __builtin_trap();
    auto headers = shell::packaged_response_headers(*config, "text/html");
    if (headers.size() < 2 || headers[0] != std::pair<std::string, std::string>("Content-Type", "text/html")
        || headers[1] != std::pair<std::string, std::string>("X-Content-Type-Options", "nosniff"))
        __builtin_trap();
    for (size_t i = 2; i < headers.size(); ++i) {
        if (equals_ignoring_ascii_case(headers[i].first, "Content-Type") || equals_ignoring_ascii_case(headers[i].first, "X-Content-Type-Options"))
            __builtin_trap();
    }
    return 0;
}
