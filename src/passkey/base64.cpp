/*
 * Encodes and decodes Base64 in two alphabets: the standard one with padding and the URL-safe one
 * without. Both encoders share one routine, which turns each 3 bytes into 4 characters and then
 * handles a 1- or 2-byte tail. Each decoder strips padding in its own way and then hands off to
 * one strict decoder, driven by a 256-entry table built at compile time from the alphabet. That
 * decoder refuses unknown characters, impossible lengths and leftover bits that are not zero.
 */
#include "passkey/base64.h"

#include <array>

namespace trov::passkey {

namespace {

constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Marks table entries for bytes outside the alphabet; real sextets are 0..63, so -1 never clashes
// with one.
constexpr int8_t invalid_sextet = -1;

// Alphabet position i maps to sextet i; in the URL table, for example, '-' gives 62 and '_' gives
// 63.
constexpr std::array<int8_t, 256> make_table(std::string_view alphabet)
{
    std::array<int8_t, 256> table {};
    for (auto& entry : table)
        entry = invalid_sextet;
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto standard_table = make_table(standard_alphabet);
constexpr auto url_table = make_table(url_alphabet);

std::string encode(std::span<const uint8_t> bytes, std::string_view alphabet, bool pad)
{
    std::string out;
    // Reserves the padded length: 5 bytes reserve (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit group, which is read from the top as four 6-bit indices.
        uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    // A 1-byte tail gives 2 characters and a 2-byte tail gives 3; the single byte 0xFF, for
    // example, gives sextets 63 and 48.
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad)
            out += '=';
    }
    return out;
}

// Decodes text that holds no padding.
Result<Bytes> decode_unpadded(std::string_view text, const std::array<int8_t, 256>& table)
{
    // A lone final character holds only 6 bits, less than one byte, so lengths of 4n+1 cannot be
    // valid; empty text passes and gives no bytes.
    if (text.size() % 4 == 1)
        return make_error("invalid base64 length", ErrorKind::InvalidData);
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t accumulator = 0;
    int bits = 0;
    for (char c : text) {
        // The cast to unsigned char makes bytes above 0x7F index 128..255 instead of a negative
        // position.
        int8_t sextet = table[static_cast<unsigned char>(c)];
        if (sextet == invalid_sextet)
            return make_error("invalid base64 character", ErrorKind::InvalidData);
        accumulator = (accumulator << 6) | uint32_t(sextet);
        bits += 6;
        // Whenever 8 or more bits are waiting, the top 8 become a byte and are masked off, so the
        // accumulator never holds more than 13 bits.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // What is left over are the unused low bits of the last character; a canonical encoder
    // leaves them zero.
    if (accumulator != 0)
        return make_error("invalid base64 trailing bits", ErrorKind::InvalidData);
    return out;
}

} // namespace

std::string base64url_encode(std::span<const uint8_t> bytes)
{
    return encode(bytes, url_alphabet, false);
}

Result<Bytes> base64url_decode(std::string_view text)
{
    // Any number of trailing '=' is dropped, so "AA", "AA==" and "AA===" all decode to the same
    // single zero byte.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    return decode_unpadded(text, url_table);
}

std::string base64_encode(std::span<const uint8_t> bytes)
{
    return encode(bytes, standard_alphabet, true);
}

Result<Bytes> base64_decode(std::string_view text)
{
    // Padded text must be a multiple of four characters, so "AA=" is refused before any decoding.
    if (text.size() % 4 != 0)
        return make_error("invalid base64 length", ErrorKind::InvalidData);
    size_t padding = 0;
    // At most two '=' count as padding; text with no '=' at the end, such as "AAAA", is decoded
    // whole.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    // A third "=" or an "=" inside the text is not padding and fails as an invalid character.
    return decode_unpadded(body, standard_table);
}

} // namespace trov::passkey
