#pragma once

// The extension layer on WebKitGTK, which has no extension framework of its own: the extension
// scheme on the shared web context, the content of every extension in the content manager of
// every tab, extension pages in web views of their own, and the message channels between their
// scripts and the host. It translates; the host decides.

#include "shell/app.h"
#include "shell/gtk/gtk_content_filters.h"
#include "shell/gtk/gtk_cookie_jar.h"
#include "shell/gtk/gtk_page_menus.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trov::shell::gtk {

class GtkExtensionController;

class GtkExtensionPlatform final : public ExtensionPlatform {
public:
    // `context_for` answers the platform's web context for an incognito flag, made on first use;
    // `filter_store` the folder of the compiled content filters.
    GtkExtensionPlatform(std::function<WebKitWebContext*(bool incognito)> context_for, std::function<std::string()> filter_store);
    Result<std::shared_ptr<ExtensionController>> create_controller(bool incognito, ExtensionEvents&) override;

private:
    std::function<WebKitWebContext*(bool)> m_context_for;
    std::function<std::string()> m_filter_store;
    std::weak_ptr<GtkExtensionController> m_controller;
};

class GtkExtensionController final : public ExtensionController, public std::enable_shared_from_this<GtkExtensionController> {
public:
    GtkExtensionController(bool incognito, ExtensionEvents&, std::function<WebKitWebContext*(bool)> context_for,
        std::function<std::string()> filter_store);
    ~GtkExtensionController() override;

    static GtkExtensionController* from(const std::shared_ptr<ExtensionController>&);

    bool is_incognito() const override { return m_incognito; }
    void add_content(const ExtensionContent&) override;
    std::shared_ptr<ExtensionTab> tab_for(Window&) override;
    Result<std::shared_ptr<ExtensionPage>> open_page(const ExtensionPageSpec&) override;
    ContentFilters* content_filters() override { return &m_filters; }
    CookieJar* cookie_jar() override { return &m_cookies; }
    PageMenus* page_menus() override { return &m_menus; }

    // The web context of every web view built with the controller; serves the extension scheme.
    WebKitWebContext* context();
    // Makes a new shell web view a tab: its content manager gets every extension's content.
    void attach(WebKitWebView*);
    // Makes a popup a tab of its own when its opener is one.
    static void attach_popup(WebKitWebView* popup, WebKitWebView* opener);
    // Tells the top frame of every extension's world in the tab the token of its new document.
    void tell_token(WebKitWebView*, const std::string& token);

    ExtensionEvents& events() { return m_events; }

private:
    void make_tab(WebKitWebView*);
    void install(WebKitUserContentManager*, const ExtensionContent&);

    bool m_incognito;
    ExtensionEvents& m_events;
    std::function<WebKitWebContext*(bool)> m_context_for;
    WebKitWebContext* m_context = nullptr;
    std::vector<ExtensionContent> m_contents;
    GtkContentFilters m_filters;
    GtkCookieJar m_cookies;
    GtkPageMenus m_menus;
    // The content managers of the tabs, held weakly.
    std::vector<GWeakRef*> m_managers;
    // The extension pages opened, held weakly: a new page shares the web process of the first
    // that still lives.
    std::vector<std::weak_ptr<ExtensionPage>> m_pages;
};

} // namespace trov::shell::gtk
