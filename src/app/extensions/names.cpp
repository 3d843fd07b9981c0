/*
 * Derives an extension's host label, base address and storage file name from its id, using a label
 * check and a lower-case hexadecimal encoder.
 */
#include "app/extensions/names.h"

#include "base/sha256.h"

#include <algorithm>

namespace trov::extensions {

namespace {

// Accepts 1 to 63 bytes of a–z, 0–9 and "-", not starting or ending with "-". Upper case fails, so
// "My-Ext" is not a label.
bool is_label(std::string_view id)
{
    if (id.empty() || id.size() > 63 || id.front() == '-' || id.back() == '-')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Each byte gives two digits, high nibble first: byte 0xAB gives "ab", so the text is twice the
// input's length.
std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

std::string page_host(std::string_view id)
{
    if (is_label(id))
        return std::string(id);
    // At most 28 bytes give 56 digits; with "x" that is 57 characters, within the 63-byte label
    // limit.
    return "x" + hex(id.substr(0, 28));
}

std::string storage_name(std::string_view id)
{
    // A file name holds at most 255 bytes: 100 bytes of id in hexadecimal and a suffix fit.
    if (id.size() <= 100)
        return "id_" + hex(id);
    // The SHA-256 digest is 64 hexadecimal digits, so the name is 74 characters whatever the id's
    // length.
    return "id_sha256_" + sha256_hex(id);
}

std::string base_url(std::string_view id)
{
    return std::string(extension_scheme) + "://" + page_host(id) + "/";
}

} // namespace trov::extensions
