#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trov::passkey {

// Binary data: challenges, credential ids, keys, CBOR and authenticator data.
using Bytes = std::vector<uint8_t>;

inline Bytes to_bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string_view as_text(std::span<const uint8_t> bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace trov::passkey
