#include "app/extensions/names.h"

#include <algorithm>

namespace trov::extensions {

namespace {

bool is_label(std::string_view id)
{
    if (id.empty() || id.size() > 63 || id.front() == '-' || id.back() == '-')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

} // namespace

std::string page_host(std::string_view id)
{
    if (is_label(id))
        return std::string(id);
    static const char digits[] = "0123456789abcdef";
    std::string label = "x";
    for (unsigned char byte : id.substr(0, 28)) {
        label += digits[byte >> 4];
        label += digits[byte & 15];
    }
    return label;
}

std::string base_url(std::string_view id)
{
    return std::string(extension_scheme) + "://" + page_host(id) + "/";
}

} // namespace trov::extensions
