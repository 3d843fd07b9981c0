/*
 * Connects the shell's CookieJar to WebKitCookieManager. Each request finds the manager through
 * the context callback, converts the shell's Cookie to a libsoup cookie or back, and starts an
 * asynchronous WebKit call. The completion callback is boxed on the heap and passed as user data.
 * The finish functions take that box back, read the result and call the callback once. watch holds
 * a reference to the manager it connected to, and the destructor disconnects from it and releases
 * it.
 */
#include "shell/gtk/gtk_cookie_jar.h"

#include <memory>

namespace trov::shell::gtk {

namespace {

// Takes ownership of `list` and frees it along with its cookies, so the caller must not touch it
// afterwards. A missing domain or path leaves that field unset.
std::vector<Cookie> to_cookies(GList* list)
{
    std::vector<Cookie> cookies;
    for (GList* item = list; item; item = item->next) {
        auto* soup = static_cast<SoupCookie*>(item->data);
        Cookie cookie;
        cookie.name = soup_cookie_get_name(soup);
        cookie.value = soup_cookie_get_value(soup);
        if (const char* domain = soup_cookie_get_domain(soup))
            cookie.domain = domain;
        if (const char* path = soup_cookie_get_path(soup))
            cookie.path = path;
        cookie.secure = soup_cookie_get_secure(soup);
        cookie.http_only = soup_cookie_get_http_only(soup);
        // A policy outside these three cases leaves same_site at the Cookie's default.
        switch (soup_cookie_get_same_site_policy(soup)) {
        case SOUP_SAME_SITE_POLICY_NONE:
            cookie.same_site = "None";
            break;
        case SOUP_SAME_SITE_POLICY_LAX:
            cookie.same_site = "Lax";
            break;
        case SOUP_SAME_SITE_POLICY_STRICT:
            cookie.same_site = "Strict";
            break;
        }
        // A cookie without an expiry is a session cookie; otherwise the expiry is kept as Unix
        // seconds.
        if (GDateTime* expires = soup_cookie_get_expires(soup))
            cookie.expiry = int64_t(g_date_time_to_unix(expires));
        else
            cookie.expiry = CookieSession{};
        cookies.push_back(std::move(cookie));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    return cookies;
}

void finish_cookies(GObject* source, GAsyncResult* result, gpointer data, bool all)
{
    // Owning the boxed callback here frees it on every return path, whether or not there was an
    // error.
    std::unique_ptr<CookieJar::CookiesDone> done(static_cast<CookieJar::CookiesDone*>(data));
    GError* error = nullptr;
    auto* manager = WEBKIT_COOKIE_MANAGER(source);
    GList* list = all ? webkit_cookie_manager_get_all_cookies_finish(manager, result, &error)
                      : webkit_cookie_manager_get_cookies_finish(manager, result, &error);
    if (error) {
        (*done)(make_error(error->message));
        g_error_free(error);
        return;
    }
    (*done)(to_cookies(list));
}

SoupCookie* to_soup(const Cookie& cookie)
{
    // An absent domain becomes the empty string and an absent path "/". The max age of -1 makes a
    // session cookie unless an expiry is set below.
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.value_or("").c_str(),
        cookie.path.value_or("/").c_str(), -1);
    if (auto* expiry = std::get_if<int64_t>(&cookie.expiry)) {
        GDateTime* expires = g_date_time_new_from_unix_utc(*expiry);
        soup_cookie_set_expires(soup, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_secure(soup, cookie.secure);
    soup_cookie_set_http_only(soup, cookie.http_only);
    // Any same_site value other than "None" or "Strict" is sent as Lax.
    if (cookie.same_site == "None")
        soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
    else if (cookie.same_site == "Strict")
        soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
    else
        soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
    return soup;
}

using StatusDone = std::function<void(Status)>;

void finish_change(GObject* source, GAsyncResult* result, gpointer data, bool added)
{
    std::unique_ptr<StatusDone> done(static_cast<StatusDone*>(data));
    GError* error = nullptr;
    auto* manager = WEBKIT_COOKIE_MANAGER(source);
    bool ok = added ? webkit_cookie_manager_add_cookie_finish(manager, result, &error)
                    : webkit_cookie_manager_delete_cookie_finish(manager, result, &error);
    if (!ok) {
        (*done)(make_error(error ? error->message : "the cookie store refused the change"));
        g_clear_error(&error);
        return;
    }
    (*done)({});
}

} // namespace

void read_cookies(WebKitCookieManager* manager, const std::optional<std::string>& url, CookieJar::CookiesDone done)
{
    // The callback stays on the heap until finish_cookies takes it back. The captureless lambdas
    // convert to the plain function pointer GIO expects, and each fixes `all` for its branch.
    auto* boxed = new CookieJar::CookiesDone(std::move(done));
    if (url) {
        webkit_cookie_manager_get_cookies(manager, url->c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) { finish_cookies(source, result, data, false); }, boxed);
    } else {
        webkit_cookie_manager_get_all_cookies(manager, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) { finish_cookies(source, result, data, true); }, boxed);
    }
}

GtkCookieJar::GtkCookieJar(std::function<WebKitWebContext*()> context)
    : m_context(std::move(context))
{
}

GtkCookieJar::~GtkCookieJar()
{
    // m_watched is set only after watch has taken a reference, so this disconnect and unref pair
    // with that reference.
    if (m_watched) {
        g_signal_handler_disconnect(m_watched, m_handler);
        g_object_unref(m_watched);
    }
}

WebKitCookieManager* GtkCookieJar::manager()
{
    // The context may not exist yet; callers answer "there is no cookie store" when this returns
    // null.
    WebKitWebContext* context = m_context();
    return context ? webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context)) : nullptr;
}

void GtkCookieJar::all(CookiesDone done)
{
    if (auto* store = manager())
        read_cookies(store, std::nullopt, std::move(done));
    else
        done(make_error("there is no cookie store"));
}

void GtkCookieJar::for_url(const std::string& url, CookiesDone done)
{
    if (auto* store = manager())
        read_cookies(store, url, std::move(done));
    else
        done(make_error("there is no cookie store"));
}

void GtkCookieJar::add(const Cookie& cookie, std::function<void(Status)> done)
{
    auto* store = manager();
    if (!store)
        return done(make_error("there is no cookie store"));
    SoupCookie* soup = to_soup(cookie);
    webkit_cookie_manager_add_cookie(store, soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { finish_change(source, result, data, true); }, new StatusDone(std::move(done)));
    soup_cookie_free(soup);
}

void GtkCookieJar::remove(const Cookie& cookie, std::function<void(Status)> done)
{
    auto* store = manager();
    if (!store)
        return done(make_error("there is no cookie store"));
    SoupCookie* soup = to_soup(cookie);
    webkit_cookie_manager_delete_cookie(store, soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { finish_change(source, result, data, false); }, new StatusDone(std::move(done)));
    soup_cookie_free(soup);
}

void GtkCookieJar::watch(std::function<void()> changed)
{
    // A later call replaces the handler but keeps the existing connection, so the signal is
    // connected at most once. If there is no manager yet, the handler is kept and a later call
    // tries to connect again.
    m_changed = std::move(changed);
    if (m_watched)
        return;
    m_watched = manager();
    if (!m_watched)
        return;
    g_object_ref(m_watched);
    // The unary plus turns the lambda into a function pointer for G_CALLBACK. `this` is the user
    // data, so the connection must end, as the destructor does, before the jar goes away.
    m_handler = g_signal_connect(m_watched, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer data) {
        auto* jar = static_cast<GtkCookieJar*>(data);
        if (jar->m_changed)
            jar->m_changed();
    }), this);
}

} // namespace trov::shell::gtk
