#pragma once

#include "base/result.h"
#include "passkey/bytes.h"
#include "passkey/rp_id.h"

#include <string_view>

namespace trov::passkey {

// The clientDataJSON bytes of one ceremony: `type` is "webauthn.create" or "webauthn.get", the
// challenge is the page's base64url text, decoded and encoded again so the client data always
// holds its canonical form. A challenge that is not base64url, or that decodes to nothing, is
// TypeError (see errors.h).
Result<Bytes> client_data_json(std::string_view type, std::string_view challenge, const Origin& origin);

} // namespace trov::passkey
