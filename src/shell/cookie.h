#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace trov::shell {

struct CookieSession {
    bool operator==(const CookieSession&) const = default;
};
// None, a session cookie, or the expiry time in whole seconds since 1970.
using CookieExpiry = std::variant<std::monostate, CookieSession, int64_t>;

// A cookie of a web view's store.
struct Cookie {
    std::string name;
    std::string value;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool secure = false;
    CookieExpiry expiry;
    bool http_only = false;
    // The SameSite attribute: "None", "Lax", "Strict", or empty when the cookie gave none.
    std::string same_site;
};

} // namespace trov::shell
