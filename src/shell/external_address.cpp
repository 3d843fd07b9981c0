#include "shell/external_address.h"

#include "base/text.h"
#include "shell/assets.h"

namespace trov::shell {

namespace {

// A header field of a mailto address that makes mail clients attach a file. Clients decode
// the field's name, so "%61ttach" counts too, and so does a name that cannot be decoded.
bool is_attachment_field(std::string_view field)
{
    auto name = percent_decode(field.substr(0, field.find('=')));
    if (!name.ok())
        return true;
    std::string lower = to_lower_ascii(trim_ascii(*name));
    return lower == "attach" || lower == "attachment";
}

// The mailto address without its attachment fields. Fields are separated by "&"; some clients
// also split at ";", so a field ends at either, and the fields kept keep the separator before
// them.
std::string without_attachments(std::string_view address)
{
    size_t question = address.find('?');
    if (question == std::string_view::npos)
        return std::string(address);
    std::string out(address.substr(0, question));
    bool first = true;
    char before = '?';
    size_t start = question + 1;
    while (true) {
        size_t end = address.find_first_of("&;", start);
        std::string_view field = address.substr(start, end == std::string_view::npos ? end : end - start);
        if (!field.empty() && !is_attachment_field(field)) {
            out += first ? '?' : before;
            out += field;
            first = false;
        }
        if (end == std::string_view::npos)
            return out;
        before = address[end];
        start = end + 1;
    }
}

} // namespace

std::optional<std::string> external_address(std::string_view text)
{
    if (!is_visible_utf8(text))
        return std::nullopt;
    std::string lower = to_lower_ascii(text);
    for (std::string_view scheme : {"https://", "http://", "mailto:", "tel:"}) {
        if (!lower.starts_with(scheme) || lower.size() == scheme.size())
            continue;
        if (scheme == "mailto:")
            return without_attachments(text);
        return std::string(text);
    }
    return std::nullopt;
}

} // namespace trov::shell
