/*
 * Serves requests of the extension scheme: it splits an address into host and path, maps the path
 * to a file in the extension's folder or to a generated HTML page that loads background scripts,
 * and answers 404 to anything it refuses. extension_resource percent-decodes the path, makes it
 * relative, limits untrusted requests to web-accessible globs, and then reads the file.
 * background_page_path gives Scripts and ServiceWorker backgrounds the generated page's name, and
 * extension_resource answers that name with background_page_html only for trusted requests.
 */
#include "app/extensions/resources.h"

#include "app/extensions/extension_files.h"
#include "app/extensions/names.h"
#include "base/text.h"
#include "shell/assets.h"

namespace trov::extensions {

namespace {

shell::ExtensionResponse not_found()
{
    return {404, "text/plain", "Not Found"};
}

// With no web_accessible globs, no path is reachable from outside.
bool web_accessible(const Extension& extension, std::string_view path)
{
    for (const auto& glob : extension.web_accessible) {
        if (glob_matches(glob, path))
            return true;
    }
    return false;
}

// Escapes what could end or break a double-quoted attribute value; '>' and '\'' pass unchanged,
// since the value is always written inside double quotes. Example: "a&b.js" becomes "a&amp;b.js".
std::string html_attribute(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Background scripts and service workers use importScripts, which pages lack: it loads each
// script of the extension synchronously and runs it in the global scope.
constexpr std::string_view import_scripts = R"(<script>
self.importScripts = function () {
  for (const url of arguments) {
    const request = new XMLHttpRequest();
    request.open('GET', new URL(url, location.href).href, false);
    request.send();
    if (request.status !== 200) throw new Error('importScripts: cannot load ' + url);
    (0, eval)(request.responseText + '\n//# sourceURL=' + url);
  }
};
</script>
)";

} // namespace

std::optional<ResourceAddress> resource_address(std::string_view url)
{
    std::string prefix = std::string(extension_scheme) + "://";
    if (!url.starts_with(prefix))
        return std::nullopt;
    url.remove_prefix(prefix.size());
    // The host ends at the first '/', '?' or '#'; if there is none, substr with npos takes the
    // rest as the host.
    size_t slash = url.find_first_of("/?#");
    ResourceAddress address;
    address.host = to_lower_ascii(url.substr(0, slash));
    // A path exists only when the host is followed by '/', and its query and fragment are cut off.
    // Example: "<scheme>://AbC/x/y.js?v=1#t" gives host "abc" and path "/x/y.js".
    if (slash != std::string_view::npos && url[slash] == '/') {
        std::string_view path = url.substr(slash);
        address.path = std::string(path.substr(0, path.find_first_of("?#")));
    }
    // An address such as "<scheme>://abc" or "<scheme>://abc?q" gets the root path.
    if (address.path.empty())
        address.path = "/";
    return address;
}

std::optional<std::string> background_page_path(const Background& background)
{
    switch (background.kind) {
    case Background::Kind::None:
        return std::nullopt;
    case Background::Kind::Page:
        // A Page background is served from its first path; the script kinds share the generated
        // page's name.
        return background.paths.front();
    case Background::Kind::Scripts:
    case Background::Kind::ServiceWorker:
        return std::string(generated_background_page);
    }
    // Reached only by a kind value outside the listed cases.
    return std::nullopt;
}

std::string background_page_html(const Background& background)
{
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
    // The importScripts shim is placed before the worker's scripts so that they can call it as
    // they load.
    if (background.kind == Background::Kind::ServiceWorker)
        html += import_scripts;
    std::string type = background.module ? " type=\"module\"" : "";
    for (const auto& path : background.paths)
        html += "<script" + type + " src=\"/" + html_attribute(path) + "\"></script>\n";
    return html + "</body></html>\n";
}

shell::ExtensionResponse extension_resource(const Extension& extension, std::string_view path, bool trusted)
{
    // The path is decoded first, so an encoded backslash is seen and refused; a path that fails to
    // decode is refused as well.
    auto decoded = shell::percent_decode(path);
    if (!decoded.ok() || decoded->find('\\') != std::string::npos)
        return not_found();
    auto relative = relative_path(*decoded);
    // "/" alone, and every path that climbs, has a scheme or a backslash.
    if (!relative)
        return not_found();
    // The glob test runs on the decoded relative path.
    if (!trusted && !web_accessible(extension, *relative))
        return not_found();
    // The generated page is built only for a trusted request whose background really uses it; any
    // other request for that name falls through to reading a file of the same name.
    if (*relative == generated_background_page && trusted && background_page_path(extension.background) == *relative)
        return {200, "text/html", background_page_html(extension.background)};
    auto body = read_extension_file(extension.folder, *relative);
    if (!body.ok())
        return not_found();
    return {200, media_type_for(*relative), std::move(*body), !trusted};
}

} // namespace trov::extensions
