#pragma once

// SHA-256 for names derived from text that anyone may choose (extension folder names), where two
// different texts must never give one name. The program's key work uses OpenSSL in its passkey
// module; this small one keeps the core from loading it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trov {

std::array<uint8_t, 32> sha256(std::string_view bytes);

// The digest in lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);

} // namespace trov
