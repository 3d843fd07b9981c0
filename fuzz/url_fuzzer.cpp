// Feeds arbitrary text to the address parser, as pages, configuration files and servers' Location
// headers may, and checks that a parsed address is in its final form: its text parses again to
// the same address, and so does every reference resolved against it.

#include "base/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using trov::Url;

namespace {

void check_stable(const Url& url)
{
    auto again = Url::parse(url.text());
    if (!again.ok() || again.value().text() != url.text())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The text before the first NUL is an address; what follows is a reference to resolve.
    size_t nul = input.find('\0');
    std::string_view text = input.substr(0, nul);
    auto url = Url::parse(text);
    if (!url.ok())
        return 0;
    check_stable(url.value());
    if (nul != std::string_view::npos) {
        if (auto resolved = url.value().resolve(input.substr(nul + 1)); resolved.ok())
            check_stable(resolved.value());
    }
    return 0;
}
