/*
 * Builds the clientDataJSON bytes of a ceremony: it checks that the page's challenge decodes,
 * re-encodes it and writes it with the type and the origin.
 */
#include "passkey/client_data.h"

#include "passkey/base64.h"
#include "passkey/errors.h"
#include "passkey/messages.h"

namespace trov::passkey {

Result<Bytes> client_data_json(std::string_view type, std::string_view challenge, const Origin& origin)
{
    auto challenge_bytes = base64url_decode(challenge);
    // An undecodable or empty challenge becomes a TypeError, and the decoder's own message is
    // dropped.
    if (!challenge_bytes.ok() || challenge_bytes->empty())
        return make_reply_error(ReplyError::Type);
    ClientData data {
        .type = std::string(type),
        .challenge = base64url_encode(*challenge_bytes),
        .origin = origin_text(origin),
    };
    return to_bytes(client_data_text(data));
}

} // namespace trov::passkey
