/*
 * Tests for turning an extension's pages into addresses and for serving its files under the
 * webkit-extension scheme. page_address resolves a manifest page against the extension's base URL,
 * or refuses it. extension_resource answers a request path with a status, a media type, a body and
 * whether the response is shared across origins; what it serves depends on whether the requester
 * is trusted. resource_address splits a scheme URL into host and path.
 */
#include "app/extensions/extension_files.h"
#include "app/extensions/resources.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov::extensions;
using trov::testing::ExtensionsFolder;

namespace {

// Relative pages are resolved under the base with "." segments removed. Spaces, non-ASCII bytes
// and "%" are percent-encoded, and a query and fragment pass through. A page with a scheme, one
// that climbs above the root, one with a backslash, and an empty or "/" page give no address.
// "//evil.example/x" is read as a path on the extension, not as another host.
TEST(PageAddress, StaysOnTheExtensionsOriginAndEncodesItsPath)
{
    const std::string base = "webkit-extension://myext/";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"popup.html", "webkit-extension://myext/popup.html"},
        {"/settings/index.html", "webkit-extension://myext/settings/index.html"},
        {"./a/./b.html", "webkit-extension://myext/a/b.html"},
        {"options page.html", "webkit-extension://myext/options%20page.html"},
        {"r\xc3\xa9glages.html", "webkit-extension://myext/r%C3%A9glages.html"},
        {"popup.html?tab=2#top", "webkit-extension://myext/popup.html?tab=2#top"},
        {"100%.html", "webkit-extension://myext/100%25.html"},
        {"https://example.com/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,x", std::nullopt},
        {"//evil.example/x", "webkit-extension://myext/evil.example/x"},
        {"../options.html", std::nullopt},
        {"a/../../b.html", std::nullopt},
        {"a\\b.html", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [page, address] : cases)
        EXPECT_EQ(page_address(base, page), address) << page;
}

TEST(ExtensionResource, ServesOnlyFilesInsideTheExtension)
{
    ExtensionsFolder folder;
    auto path = folder.add("ext", "{}");
    folder.file("ext/popup.html", "<p>popup</p>");
    folder.file("ext/dir/app.js", "1");
    folder.file("ext/shared/logo.svg", "<svg/>");
    folder.file("secret.txt", "secret");
    // secret.txt sits outside the extension folder and is reachable only through this link;
    // alias.html below links to a file inside it.
    std::filesystem::create_symlink(folder.path() / "secret.txt", path / "leak.txt");
    std::filesystem::create_symlink(path / "popup.html", path / "alias.html");
    Extension extension;
    extension.id = "ext";
    extension.folder = path;
    // An untrusted requester may fetch only paths that match this pattern.
    extension.web_accessible = {"shared/*"};

    struct Case {
        const char* path;
        bool trusted;
        int status;
        const char* type;
    };
    // Escapes are decoded before lookup, so "%61pp.js" serves app.js. Encoded dots, slashes,
    // backslashes and NUL, a malformed escape, a directory and the root all give 404. A link is
    // served only when its target lies inside the folder.
    const Case cases[] = {
        {"/popup.html", true, 200, "text/html"},
        {"/dir/app.js", true, 200, "text/javascript"},
        {"/dir/%61pp.js", true, 200, "text/javascript"},
        {"/alias.html", true, 200, "text/html"},
        {"/shared/logo.svg", false, 200, "image/svg+xml"},
        {"/shared/logo.svg", true, 200, "image/svg+xml"},
        // Web pages reach only what the extension shares.
        {"/popup.html", false, 404, "text/plain"},
        {"/leak.txt", true, 404, "text/plain"},
        {"/../secret.txt", true, 404, "text/plain"},
        {"/%2e%2e/secret.txt", true, 404, "text/plain"},
        {"/dir/..%2F..%2Fsecret.txt", true, 404, "text/plain"},
        {"/dir%5C..%5C..%5Csecret.txt", true, 404, "text/plain"},
        {"/popup.html%00.js", true, 404, "text/plain"},
        {"/%zz", true, 404, "text/plain"},
        {"/", true, 404, "text/plain"},
        {"/dir", true, 404, "text/plain"},
        {"/missing.html", true, 404, "text/plain"},
        {"/manifest.json", true, 200, "application/json"},
    };
    for (const auto& c : cases) {
        auto response = extension_resource(extension, c.path, c.trusted);
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.media_type, c.type) << c.path;
        // Readable by every origin only where it was served to another one.
        EXPECT_EQ(response.shared, response.status == 200 && !c.trusted) << c.path;
        if (response.status == 404) {
            // A refused request must not echo the contents of the file outside the extension.
            EXPECT_EQ(response.body.find("secret"), std::string::npos);
        }
    }
}

TEST(ExtensionResource, BackgroundScriptsRunInAGeneratedPage)
{
    ExtensionsFolder folder;
    Extension extension;
    extension.folder = folder.add("ext", "{}");
    extension.background = {Background::Kind::Scripts, {"a.js", "lib/b \"x\".js"}, false};
    // For Scripts the page lists each script as a tag, with quotes in a path escaped as &quot;.
    // Untrusted requests for the page get 404.
    auto page = extension_resource(extension, "/_generated_background_page.html", true);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/a.js\"></script>\n<script src=\"/lib/b &quot;x&quot;.js\"></script>"), std::string::npos);
    EXPECT_EQ(page.body.find("importScripts"), std::string::npos);
    EXPECT_EQ(extension_resource(extension, "/_generated_background_page.html", false).status, 404);

    extension.background = {Background::Kind::ServiceWorker, {"sw.js"}, true};
    // For a module service worker the page adds a self.importScripts shim and loads the worker as
    // a module.
    page = extension_resource(extension, "/_generated_background_page.html", true);
    EXPECT_NE(page.body.find("self.importScripts"), std::string::npos);
    EXPECT_NE(page.body.find("<script type=\"module\" src=\"/sw.js\"></script>"), std::string::npos);

    // An extension with a background page of its own gets no generated one.
    extension.background = {Background::Kind::Page, {"bg.html"}, false};
    EXPECT_EQ(background_page_path(extension.background), "bg.html");
    EXPECT_EQ(extension_resource(extension, "/_generated_background_page.html", true).status, 404);
}

TEST(ExtensionResource, AddressesOfTheScheme)
{
    // The host is lowercased, the query and fragment are dropped, and escapes in the path are kept
    // as they are. A URL without a path gets "/", and another scheme gives no address.
    auto address = resource_address("webkit-extension://MyExt/dir/a%20b.js?x=1#y");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, "myext");
    EXPECT_EQ(address->path, "/dir/a%20b.js");
    EXPECT_EQ(resource_address("webkit-extension://myext")->path, "/");
    EXPECT_FALSE(resource_address("https://myext/a.js"));
}

} // namespace
