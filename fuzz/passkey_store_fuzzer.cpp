// Feeds arbitrary bytes to the passkey store reader, as a damaged or hand-edited file may, and
// checks that every store it accepts is written in a form that reads back to the same store.

#include "passkey/base64.h"
#include "passkey/store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace trov::passkey;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto store = parse_store_text(text);
    if (!store.ok())
        return 0;

    std::string written = store_text(*store);
    auto again = parse_store_text(written);
    if (!again.ok() || *again != *store || store_text(*again) != written)
        __builtin_trap();

    for (const auto& passkey : store->passkeys) {
        (void)base64_decode(passkey.key);
        auto candidates = plan_get(*store, passkey.rp_id, {{passkey.id}});
        if (candidates.empty())
            __builtin_trap();
    }
    if (!store->passkeys.empty()) {
        Store updated = *store;
        updated.upsert(store->passkeys.front());
        if (updated.passkeys.empty() || updated.passkeys.back() != store->passkeys.front())
            __builtin_trap();
    }
    return 0;
}
