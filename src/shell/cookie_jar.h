#pragma once

// The cookie store of the web context that the shell's windows share, as extensions reach it:
// read, written and watched. Cookies follow the store's own form: a domain that starts with "."
// is a domain cookie, one without is the cookie of that host only.

#include "base/result.h"
#include "shell/cookie.h"

#include <functional>
#include <string>
#include <vector>

namespace trov::shell {

class CookieJar {
public:
    virtual ~CookieJar() = default;
    using CookiesDone = std::function<void(Result<std::vector<Cookie>>)>;
    virtual void all(CookiesDone) = 0;
    // The cookies the store would send to this address, HttpOnly ones included.
    virtual void for_url(const std::string& url, CookiesDone) = 0;
    // Adds the cookie, in place of the one of the same name, domain and path.
    virtual void add(const Cookie&, std::function<void(Status)> done) = 0;
    virtual void remove(const Cookie&, std::function<void(Status)> done) = 0;
    // Runs `changed` on the main loop whenever cookies of the store changed, from now on.
    virtual void watch(std::function<void()> changed) = 0;
};

} // namespace trov::shell
