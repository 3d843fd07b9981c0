// Feeds arbitrary bytes to the passkey request reader, as a page may, and takes every accepted
// request through the checks that come after reading it.

#include "passkey/base64.h"
#include "passkey/client_data.h"
#include "passkey/messages.h"
#include "passkey/rp_id.h"
#include "passkey/store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace trov::passkey;

namespace {

// Decoding and encoding again gives the same bytes, and the canonical text decodes again.
void check_base64url(std::string_view text)
{
    auto bytes = base64url_decode(text);
    if (!bytes.ok())
        return;
    auto again = base64url_decode(base64url_encode(*bytes));
    if (!again.ok() || *again != *bytes)
        __builtin_trap();
}

const Origin origin {"https", "login.example.com", 0};

void follow_create(const CreateOptions& options)
{
    (void)resolve_rp_id(origin, options.rp.id);
    check_base64url(options.user.id);
    check_base64url(options.challenge);
    (void)client_data_json("webauthn.create", options.challenge, origin);
    (void)options.cred_props_requested();
    for (const auto& descriptor : options.exclude_credentials)
        check_base64url(descriptor.id);
}

void follow_get(const GetOptions& options)
{
    (void)resolve_rp_id(origin, options.rp_id);
    (void)client_data_json("webauthn.get", options.challenge, origin);
    Store store {{Passkey {"AQ", "example.com", "dQ", "n", "d", "a2V5", 1}}};
    (void)plan_get(store, "example.com", options.allow_credentials);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto envelope = parse_request(text);
    if (!envelope.ok())
        return 0;
    if (const auto* create = std::get_if<CreateRequest>(&envelope->request))
        follow_create(create->public_key);
    else if (const auto* get = std::get_if<GetRequest>(&envelope->request))
        follow_get(get->public_key);
    return 0;
}
