#pragma once

// The cookie store of a web context on WebKitGTK: WebKitCookieManager, with libsoup's cookies.

#include "shell/cookie_jar.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace trov::shell::gtk {

// Reads the store's cookies: all of them, or those it sends to `url`.
void read_cookies(WebKitCookieManager*, const std::optional<std::string>& url, CookieJar::CookiesDone);

class GtkCookieJar final : public CookieJar {
public:
    // `context` answers the web context of the store, made on first use.
    explicit GtkCookieJar(std::function<WebKitWebContext*()> context);
    ~GtkCookieJar() override;
    GtkCookieJar(const GtkCookieJar&) = delete;
    GtkCookieJar& operator=(const GtkCookieJar&) = delete;

    void all(CookiesDone) override;
    void for_url(const std::string& url, CookiesDone) override;
    void add(const Cookie&, std::function<void(Status)> done) override;
    void remove(const Cookie&, std::function<void(Status)> done) override;
    void watch(std::function<void()> changed) override;

private:
    WebKitCookieManager* manager();

    std::function<WebKitWebContext*()> m_context;
    std::function<void()> m_changed;
    WebKitCookieManager* m_watched = nullptr;
    gulong m_handler = 0;
};

} // namespace trov::shell::gtk
