/*
 * Helpers for the extension engine tests: ExtensionPackage builds a package from the embedded
 * fixture whose configuration opens a given address, extensions_folder fills a fresh folder with
 * fixture extensions, settled turns a page promise into an "ok:" or "error:" string, and the view
 * finders locate an extension page's web view among the GTK toplevel windows. ExtensionPackage
 * cannot be copied, and its package's configuration and extensions folder are set from the
 * struct's own string members after they are built. wait_for_extension_page builds on
 * find_extension_view, which in turn walks each toplevel window through find_view_in.
 */
#include "extension_support.h"

#include <gtest/gtest.h>

namespace trov::engine {

ExtensionPackage::ExtensionPackage(const std::string& url, const std::filesystem::path& extensions, const nlohmann::json& window_changes,
    const nlohmann::json& app_changes)
    : extensions_dir(extensions.string())
    , package(embedded_package())
{
    // Parsed as ordered_json so that the dump keeps the embedded configuration's key order; the
    // changes then overwrite or add keys, first in window 0 and then at the top level, so a key
    // named in both places lands in each.
    auto document = nlohmann::ordered_json::parse(embedded_package().trov_config);
    document["windows"][0]["url"] = url;
    document["windows"][0]["url_type"] = "web";
    for (auto& [key, value] : window_changes.items())
        document["windows"][0][key] = value;
    for (auto& [key, value] : app_changes.items())
        document[key] = value;
    trov_config = document.dump(2);
    package.trov_config = trov_config;
    package.extensions_dir = extensions_dir;
}

std::filesystem::path extensions_folder(const std::filesystem::path& root, std::initializer_list<const char*> names)
{
    auto folder = root / "extensions";
    // Removing the folder first keeps extensions copied by an earlier test under the same root
    // from loading alongside the named ones.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : names)
        std::filesystem::copy(std::filesystem::path(TROV_EXTENSION_FIXTURES) / name, folder / name, std::filesystem::copy_options::recursive);
    return folder;
}

std::string settled(WebKitWebView* view, const std::string& call)
{
    // Null when the promise did not settle in time.
    auto answer = page_call(view, call);
    // Parsing without exceptions: text that is not JSON becomes a discarded value, which is not a
    // string, so it reads as "none" just like a missing answer.
    auto value = answer ? nlohmann::json::parse(*answer, nullptr, false) : nlohmann::json();
    return value.is_string() ? value.get<std::string>() : "none";
}

namespace {

WebKitWebView* find_view_in(GtkWidget* widget, const std::string& prefix)
{
    // Only web views and single-child GtkBin containers are searched, so a view inside a
    // multi-child container is never found.
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
        return uri && std::string_view(uri).starts_with(prefix) ? WEBKIT_WEB_VIEW(widget) : nullptr;
    }
    if (GTK_IS_BIN(widget)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        return child ? find_view_in(child, prefix) : nullptr;
    }
    return nullptr;
}

} // namespace

WebKitWebView* find_extension_view(const std::string& prefix)
{
    GList* toplevels = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    // The loop stops at the first toplevel holding a match; the list from
    // gtk_window_list_toplevels is freed while the windows themselves stay.
    for (GList* item = toplevels; item && !found; item = item->next)
        found = find_view_in(GTK_WIDGET(item->data), prefix);
    g_list_free(toplevels);
    return found;
}

WebKitWebView* wait_for_extension_page(const std::string& prefix)
{
    WebKitWebView* view = nullptr;
    // The view names its address before the document is there; ask the document.
    std::string check = "location.href.startsWith(" + nlohmann::json(prefix).dump() + ") && document.readyState === 'complete'";
    // The view is looked up again on each poll, since it may not exist yet on the first tries; a
    // timeout answers null rather than a half-loaded view.
    bool ready = wait_until([&] {
        view = find_extension_view(prefix);
        return view && run_script(view, check) == "true";
    });
    return ready ? view : nullptr;
}

} // namespace trov::engine
