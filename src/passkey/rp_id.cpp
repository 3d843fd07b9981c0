#include "passkey/rp_id.h"

#include "base/text.h"
#include "passkey/errors.h"

#include <cstring>
#include <libpsl.h>

namespace trov::passkey {

namespace {

// The newest list on this machine: the one built into libpsl or the system's copy, whichever
// is younger. Loaded once and kept for the life of the process.
const psl_ctx_t* suffix_list()
{
    static const psl_ctx_t* const context = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return context;
}

bool is_allowed_origin(const Origin& origin)
{
    if (origin.scheme == "https")
        return !origin.host.empty();
    if (origin.scheme == "http") {
        const std::string& host = origin.host;
        return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host.ends_with(".localhost");
    }
    return false;
}

bool is_decimal(std::string_view label)
{
    if (label.empty())
        return false;
    for (char c : label) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool is_hexadecimal_number(std::string_view label)
{
    if (label.size() < 2 || label[0] != '0' || (label[1] != 'x' && label[1] != 'X'))
        return false;
    for (char c : label.substr(2)) {
        if (hex_digit_value(c) < 0)
            return false;
    }
    return true;
}

} // namespace

std::string origin_text(const Origin& origin)
{
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port != 0)
        text += ":" + std::to_string(origin.port);
    return text;
}

size_t public_suffix_length(std::string_view name)
{
    const psl_ctx_t* list = suffix_list();
    if (!list || name.empty())
        return 0;
    // libpsl reads a name ending in "." as one whose last label is empty and then counts only
    // that label as the suffix, so "co.uk." would pass for a registrable name. The suffix of
    // "name." is that of "name" with its dot.
    if (name.ends_with('.')) {
        size_t without_dot = public_suffix_length(name.substr(0, name.size() - 1));
        return without_dot == 0 ? 0 : without_dot + 1;
    }
    std::string terminated(name);
    // A NUL inside the name would make libpsl look at a shorter name than the one compared.
    if (terminated.find('\0') != std::string::npos)
        return 0;
    const char* suffix = psl_unregistrable_domain(list, terminated.c_str());
    return suffix ? std::strlen(suffix) : 0;
}

bool is_ip_address_host(std::string_view host)
{
    if (host.starts_with('[') || host.find(':') != std::string_view::npos)
        return true;
    // The URL standard reads a host whose last label (ignoring one final dot) is a number as an
    // IPv4 address, in decimal or hexadecimal.
    if (host.ends_with('.'))
        host.remove_suffix(1);
    size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return is_decimal(last) || is_hexadecimal_number(last);
}

Result<std::string> resolve_rp_id(const Origin& origin, const std::optional<std::string>& requested)
{
    if (!is_allowed_origin(origin))
        return make_reply_error(ReplyError::Security);
    std::string host = to_lower_ascii(origin.host);
    if (!requested)
        return host;
    if (requested->empty())
        return make_reply_error(ReplyError::Security);
    std::string rp = to_lower_ascii(*requested);
    if (rp == host)
        return rp;

    // An address has no parent names: "2.3.4" is not a domain above "1.2.3.4", so only the
    // address itself may be named.
    if (is_ip_address_host(host))
        return make_reply_error(ReplyError::Security);

    if (host.size() <= rp.size() || !host.ends_with(rp) || host[host.size() - rp.size() - 1] != '.')
        return make_reply_error(ReplyError::Security);

    // The suffix length counts a final dot of the name.
    size_t suffix = public_suffix_length(rp);
    if (suffix < 1 || rp.size() < suffix + 2)
        return make_reply_error(ReplyError::Security);
    return rp;
}

} // namespace trov::passkey
