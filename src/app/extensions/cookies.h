#pragma once

// The cookies namespace (cookies.cpp): the cookies of the shell's windows, for extensions that
// hold the "cookies" permission and a host permission for the cookie's address, in the browsers'
// form ({name, value, domain, hostOnly, path, secure, httpOnly, sameSite, session,
// expirationDate, storeId}), with onChanged.

#include "app/extensions/api_table.h"
#include "base/url.h"
#include "shell/cookie.h"

#include <optional>
#include <string>
#include <vector>

namespace trov::extensions {

std::span<const Method> cookie_methods();
// Starts watching the store for an extension that may read cookies.
void cookies_loaded(Host&, LoadedExtension&);

// The browsers' form of a cookie of the store.
nlohmann::json cookie_json(const shell::Cookie&, const std::string& store_id);

// The address a cookie belongs to, whose host permission an extension needs to see it:
// https for a secure cookie, else http, with the cookie's domain and path.
std::string cookie_address(const shell::Cookie&);

// Whether a cookie passes the filters of getAll ({url, name, domain, path, secure, session}); a
// url takes the cookies that would be sent to it.
bool cookie_selected(const shell::Cookie&, const nlohmann::json& details);

// Whether the cookie goes with a request to this address.
bool cookie_sent_to(const shell::Cookie&, const Url&);

// The cookie that cookies.set asks for, or the browser's error.
Result<shell::Cookie> cookie_to_set(const nlohmann::json& details);

// What changed between two readings of the store, as onChanged tells it: {removed, cookie,
// cause}, with the cookie still in the store's form. A cookie replaced by one of the same name,
// domain and path is removed with cause "overwrite" and then added with cause "explicit"; one
// gone past its expiry (`now`, seconds since 1970) is removed with cause "expired".
struct CookieChange {
    bool removed = false;
    shell::Cookie cookie;
    std::string cause;
};
std::vector<CookieChange> cookie_changes(const std::vector<shell::Cookie>& before, const std::vector<shell::Cookie>& after, int64_t now);

} // namespace trov::extensions
