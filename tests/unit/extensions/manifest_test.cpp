/*
 * Tests manifest loading and the turning of content script entries into engine content items.
 * `load_extension` reads a manifest, its locale catalogues and the files it names from an
 * ExtensionsFolder, and returns either an extension or an error with a message. The tests compare
 * its fields, or a prefix of the message. `extension_content` then turns a LoadedExtension, whose
 * `page_host` and `base_url` the tests set by hand, into an ordered list of items. `summarize`
 * flattens each item to one line, so a whole layout is checked as a single vector of strings.
 */
#include "app/extensions/content.h"
#include "app/extensions/manifest.h"
#include "extension_folders.h"

#include <gtest/gtest.h>

using namespace trov::extensions;
using trov::testing::ExtensionsFolder;

namespace {

// One line per content item: its kind, frames, time, the patterns the engine decides it by, and
// whether it decides in the frame by the frame's creator (a condition on its first line).
std::vector<std::string> summarize(const trov::shell::ExtensionContent& content)
{
    std::vector<std::string> summary;
    for (const auto& item : content.items) {
        // For example, a style sheet for top frames at document start, allowed on `a` and blocked
        // on `b`, reads "css top start +a -b".
        std::string line = item.kind == trov::shell::ContentItem::Kind::StyleSheet ? "css" : "js";
        line += item.all_frames ? " all" : " top";
        line += item.at_document_end ? " end" : " start";
        for (const auto& pattern : item.allow)
            line += " +" + pattern;
        for (const auto& pattern : item.block)
            line += " -" + pattern;
        // The marker counts only when the call sits on the first line. If the source has no
        // newline, `find('\n')` is npos, so any occurrence of the call counts. If the call is
        // absent, its npos is never less than the other position.
        if (item.source.starts_with("if (") && item.source.find("__trovContentMatchesCreator(") < item.source.find('\n'))
            line += " (decides by its creator)";
        summary.push_back(line);
    }
    return summary;
}

TEST(LoadExtension, ReadsContentScriptsPermissionsAndPages)
{
    ExtensionsFolder folder;
    // The name is a message key, and both permission lists mix API names with host patterns, which
    // the loader must split apart.
    auto path = folder.add("ext", R"({"manifest_version": 2, "name": "__MSG_name__", "default_locale": "en", "version": "3.1",
        "permissions": ["storage", "*://*.example.com/*", "<all_urls>"], "optional_permissions": ["tabs", "https://opt.example/*"],
        "browser_action": {"default_popup": "popup.html"}, "options_ui": {"page": "options.html"},
        "background": {"scripts": ["a.js", "b.js"]},
        "content_scripts": [{"matches": ["https://*/*"], "exclude_matches": ["https://x.example/*"], "include_globs": ["*a*"],
            "js": ["one.js", "/two.js"], "css": ["s.css"], "run_at": "document_start", "all_frames": true}],
        "web_accessible_resources": ["/img/*"]})");
    // Every script and style file is given a comment naming itself, so later checks can tell which
    // file text was read.
    for (const char* file : {"a.js", "b.js", "one.js", "two.js", "s.css"})
        folder.file(std::string("ext/") + file, std::string("// ") + file);
    // Keys differ only in case across the catalogues. The de_AT catalogue is the most specific one
    // for the user language "de-AT".
    folder.file("ext/_locales/en/messages.json", R"({"Name": {"message": "English"}, "only_en": {"message": "E"}})");
    folder.file("ext/_locales/de/messages.json", R"({"NAME": {"message": "Deutsch"}})");
    folder.file("ext/_locales/de_AT/messages.json", R"({"name": {"message": "Österreichisch"}})");

    auto extension = load_extension(path, "ext", "de-AT");
    ASSERT_TRUE(extension.ok()) << extension.error().message;
    EXPECT_EQ(extension->manifest_version, 2);
    // The name resolves from the default locale's catalogue, not from the de_AT one that
    // `messages` prefers below.
    EXPECT_EQ(extension->name, "English");
    EXPECT_EQ(extension->version, "3.1");
    // The API names stay in `permissions`, and the patterns go to `host_permissions` in manifest
    // order, so `<all_urls>` is second.
    EXPECT_EQ(extension->permissions, std::vector<std::string>{"storage"});
    EXPECT_EQ(extension->optional_permissions, std::vector<std::string>{"tabs"});
    ASSERT_EQ(extension->host_permissions.size(), 2u);
    EXPECT_EQ(extension->host_permissions[1].text(), "<all_urls>");
    EXPECT_EQ(extension->optional_host_permissions.front().text(), "https://opt.example/*");
    EXPECT_EQ(extension->popup, "popup.html");
    EXPECT_EQ(extension->options_page, "options.html");
    EXPECT_EQ(extension->background.kind, Background::Kind::Scripts);
    EXPECT_EQ(extension->background.paths, (std::vector<std::string>{"a.js", "b.js"}));
    EXPECT_EQ(extension->web_accessible, std::vector<std::string>{"img/*"});
    ASSERT_EQ(extension->content_scripts.size(), 1u);
    const auto& script = extension->content_scripts[0];
    EXPECT_EQ(script.js.size(), 2u);
    EXPECT_EQ(script.js[1].path, "two.js");
    // Each script entry carries the file's text as well as its path.
    EXPECT_EQ(script.js[1].text, "// two.js");
    EXPECT_EQ(script.run_at, RunAt::DocumentStart);
    EXPECT_TRUE(script.all_frames);
    // The catalogue of the user's language over the default one, keys without case.
    EXPECT_EQ(extension->messages["name"]["message"], "Österreichisch");
    // A key found only in the default catalogue is still available through the merged catalogue.
    EXPECT_EQ(extension->messages["only_en"]["message"], "E");
    EXPECT_EQ(extension->requested_patterns().size(), 3u);
}

TEST(LoadExtension, SaysWhatCannotBeRead)
{
    struct Case {
        std::string manifest;
        std::string error;
    };
    // Each expected message is compared as a prefix. Entries ending in ": " therefore leave the
    // parser's or file system's reason unchecked.
    const std::vector<Case> cases{
        {"{,}", "manifest.json: "},
        {"[]", "manifest.json does not hold an object"},
        {R"({"manifest_version": 4})", "Unsupported 'manifest_version': only versions 2 and 3 are supported"},
        {R"({"manifest_version": "3"})", "Unsupported 'manifest_version'"},
        {R"({"manifest_version": 3, "content_scripts": [{"js": ["a.js"]}]})", "Required value 'content_scripts[0].matches' is missing or empty"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["nope"]}]})", "Invalid match pattern 'nope': missing scheme separator"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "run_at": "later"}]})", "Invalid value for 'content_scripts[0].run_at'"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "js": ["missing.js"]}]})",
            "Could not load the content script file 'missing.js': "},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "js": ["https://cdn.example/x.js"]}]})",
            "The content script file 'https://cdn.example/x.js' is not a file of the extension"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "css": ["../x.css"]}]})",
            "The style sheet file '../x.css' is not a file of the extension"},
        {R"({"manifest_version": 3, "background": {"service_worker": "../sw.js"}})", "Could not load the background file '../sw.js'"},
        {R"({"manifest_version": 3, "permissions": "storage"})", "Invalid value for 'permissions': expected a list of texts"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "match_about_blank": "yes"}]})",
            "Invalid value for 'content_scripts[0].match_about_blank'"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "match_origin_as_fallback": 1}]})",
            "Invalid value for 'content_scripts[0].match_origin_as_fallback'"},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["https://a.example/*", "https://b.example/app/*"], "match_origin_as_fallback": true}]})",
            "The path component for scripts with 'content_scripts[0].match_origin_as_fallback' must be '*'"},
    };
    for (const auto& c : cases) {
        ExtensionsFolder folder;
        auto path = folder.add("ext", c.manifest);
        // These files sit at the folder root, outside "ext". So the "../" cases name files that do
        // exist and must fail because they lie outside the extension.
        folder.file("x.css", "p {}");
        folder.file("sw.js", "");
        auto extension = load_extension(path, "ext", "en");
        ASSERT_FALSE(extension.ok()) << c.manifest;
        EXPECT_EQ(extension.error().message.substr(0, c.error.size()), c.error) << extension.error().message;
    }
}

TEST(ExtensionContent, ExactPatternsGoToTheEngineOthersDecideInThePage)
{
    ExtensionsFolder folder;
    auto path = folder.add("ext", R"({"manifest_version": 3, "name": "E", "content_scripts": [
        {"matches": ["https://*.example.com/*"], "exclude_matches": ["https://no.example.com/*"], "css": ["s.css"], "js": ["a.js"]},
        {"matches": ["http://127.0.0.1:8080/*"], "js": ["b.js"], "css": ["t.css"], "run_at": "document_start", "all_frames": true}]})");
    for (const char* file : {"a.js", "b.js", "s.css", "t.css"})
        folder.file(std::string("ext/") + file, std::string("/* ") + file + " */");
    LoadedExtension loaded;
    loaded.extension = *load_extension(path, "ext", "en");
    loaded.page_host = "ext";
    loaded.base_url = "webkit-extension://ext/";
    auto content = extension_content(loaded, "en");
    // Both the world and the channel names are derived from `page_host` "ext".
    EXPECT_EQ(content.world, "trov-extension-ext");
    EXPECT_EQ(content.channel, "trovExtension-ext");

    // There are seven items in all: two shared by every entry, three for the first entry (its
    // style loader, its style, and its end script), and two for the second.
    EXPECT_EQ(summarize(content), (std::vector<std::string>{
                           // The API and the page-side matcher, wherever any script may run.
                           "js all start +https://*.example.com/* +http://127.0.0.1/*",
                           "js all start +https://*.example.com/* +http://127.0.0.1/*",
                           // The first entry: the engine decides.
                           "js top start +https://*.example.com/* -https://no.example.com/*",
                           "css top start +https://*.example.com/* -https://no.example.com/*",
                           "js top end +https://*.example.com/* -https://no.example.com/*",
                           // The second entry has a port: its style and script decide in the page.
                           "js all start +http://127.0.0.1/*",
                           "js all start +http://127.0.0.1/*",
                       }));
    // Item 0 carries the API setup, tagged with kind "content".
    EXPECT_NE(content.items[0].source.find("\"kind\":\"content\""), std::string::npos);
    EXPECT_NE(content.items[2].source.find("adoptedStyleSheets"), std::string::npos);
    EXPECT_EQ(content.items[3].source, "/* s.css */");
    // The script the engine decides for carries no page-side matcher call.
    EXPECT_EQ(content.items[4].source.find("__trovContentMatches"), std::string::npos);
    // The matcher receives the entry's patterns as JSON. The keys are in alphabetical order, and
    // empty lists are kept.
    EXPECT_NE(content.items[5].source.find("__trovContentMatches({\"exclude_globs\":[],\"exclude_matches\":[],\"include_globs\":[],\"matches\":[{"),
        std::string::npos);
    EXPECT_NE(content.items[5].source.find("/* t.css */"), std::string::npos);
    EXPECT_NE(content.items[6].source.find("/* b.js */"), std::string::npos);
    // `needs_page_guard` agrees with the layout: true only for the entry with a port.
    EXPECT_TRUE(needs_page_guard(loaded.extension.content_scripts[1]));
    EXPECT_FALSE(needs_page_guard(loaded.extension.content_scripts[0]));
}

// about:blank, about:srcdoc, data: and blob: frames have no address the engine could match: the
// entries that reach them by their creator's address go to every frame but those of ordinary
// pages, behind the matcher and the API, and decide there.
TEST(ExtensionContent, FramesMatchedByTheirCreatorDecideInTheFrame)
{
    // There are three entries: a plain one, an about:blank-matching one for all frames, and an
    // origin-fallback one for top frames at document start.
    ExtensionsFolder folder;
    auto path = folder.add("ext", R"({"manifest_version": 3, "name": "E", "content_scripts": [
        {"matches": ["https://*.example.com/*"], "js": ["a.js"]},
        {"matches": ["https://*.example.com/app/*"], "css": ["s.css"], "js": ["b.js"], "match_about_blank": true, "all_frames": true},
        {"matches": ["https://*.example.org/*"], "js": ["c.js"], "run_at": "document_start", "match_origin_as_fallback": true}]})");
    for (const char* file : {"a.js", "b.js", "c.js", "s.css"})
        folder.file(std::string("ext/") + file, std::string("/* ") + file + " */");
    LoadedExtension loaded;
    loaded.extension = *load_extension(path, "ext", "en");
    ASSERT_TRUE(loaded.extension.content_scripts[1].match_about_blank);
    ASSERT_TRUE(loaded.extension.content_scripts[2].match_origin_as_fallback);
    loaded.page_host = "ext";
    loaded.base_url = "webkit-extension://ext/";
    auto content = extension_content(loaded, "en");

    EXPECT_EQ(summarize(content), (std::vector<std::string>{
                           "js all start +https://*.example.com/* +https://*.example.com/app/* +https://*.example.org/*",
                           // The matcher, then the API for the frames of any entry that its creator decides.
                           "js all start -*://*/* -file:///*",
                           "js all start -*://*/* -file:///* (decides by its creator)",
                           "js top end +https://*.example.com/*",
                           "js all start +https://*.example.com/app/*",
                           "css all start +https://*.example.com/app/*",
                           "js all end +https://*.example.com/app/*",
                           "js all start -*://*/* -file:///* (decides by its creator)",
                           "js all end -*://*/* -file:///* (decides by its creator)",
                           "js top start +https://*.example.org/*",
                           "js top start -*://*/* -file:///* (decides by its creator)",
                       }));
    // The matcher comes first, the API only where an entry runs.
    EXPECT_NE(content.items[1].source.find("__trovContentMatchesCreator"), std::string::npos);
    EXPECT_NE(content.items[2].source.find("\"kind\":\"content\""), std::string::npos);
    // The API item joins the entries' creator checks with `||`. One check ends with false before
    // the next begins, while item 10 shows the third entry's check ending with true.
    EXPECT_NE(content.items[2].source.find(", false) || __trovContentMatchesCreator("), std::string::npos);
    // Items 7 and 8 repeat the second entry's style and script for frames its creator decides.
    EXPECT_NE(content.items[7].source.find("/* s.css */"), std::string::npos);
    EXPECT_NE(content.items[8].source.find("/* b.js */"), std::string::npos);
    // The origin of the creator decides for the third entry.
    EXPECT_NE(content.items[10].source.find(", true)) throw"), std::string::npos);
    // The third entry's creator-deciding copy still carries the script's own text after the check.
    EXPECT_NE(content.items[10].source.find("/* c.js */"), std::string::npos);
}

} // namespace
