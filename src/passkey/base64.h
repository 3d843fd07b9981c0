#pragma once

#include "base/result.h"
#include "passkey/bytes.h"

#include <span>
#include <string>
#include <string_view>

namespace trov::passkey {

// base64url (RFC 4648 section 5) without padding: the form of every byte string the page and
// the passkey store exchange.
std::string base64url_encode(std::span<const uint8_t> bytes);

// Trailing "=" are dropped first; after that only the URL-safe alphabet is allowed, a length of
// 4n+1 characters is refused, and so are set bits in the unused low bits of the last character,
// so that every byte string has exactly one accepted spelling (apart from trailing "=").
Result<Bytes> base64url_decode(std::string_view text);

// Standard Base64 (RFC 4648 section 4) with "=" padding, used for the key data in the store.
std::string base64_encode(std::span<const uint8_t> bytes);

// Requires canonical padding (a multiple of four characters, "=" only at the end) and refuses
// set bits in the unused low bits of the last character.
Result<Bytes> base64_decode(std::string_view text);

} // namespace trov::passkey
