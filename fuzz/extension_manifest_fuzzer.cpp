// Feeds arbitrary bytes to the extension manifest reader, as a folder of the extensions folder
// may hold them: the bytes up to the first 0x1f are "manifest.json", the rest (when there is a
// 0x1f) the message catalogue "_locales/en/messages.json". The folder holds a few files for the
// manifest to name, and a file beside the folder that it must never reach. Checks what the host
// builds from an accepted manifest: the names, the pages, the files of its content scripts, and
// the scripts it adds to pages, whose page-side matcher must agree with the shell's own on the
// URL globs.

#include "app/extensions/content.h"
#include "app/extensions/discovery.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/manifest.h"
#include "base/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace trov;
using namespace trov::extensions;
namespace fs = std::filesystem;

namespace trov::extensions {

// The API namespaces with files of their own add their page scripts here; what they do with
// a loaded extension is not part of reading it.
std::string namespace_scripts()
{
    return {};
}

} // namespace trov::extensions

namespace {

constexpr std::string_view secret = "a file outside the extension";

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void write(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
}

// The extensions folder of this run, made once and removed at the end (after every static of
// the program is gone, so it is kept where no destructor reaches it).
const fs::path& extensions_folder()
{
    static const fs::path* folder = new fs::path([] {
        std::string pattern = (fs::temp_directory_path() / "manifest-fuzz-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        fs::path root(made);
        write(root / "secret.js", secret);
        write(root / "extensions" / "secret.js", secret);
        fs::path ext = root / "extensions" / "fuzzed";
        for (const char* file : {"a.js", "b.js", "sub/c.js", "bg.js", "s.css", "popup.html", "options.html"})
            write(ext / file, std::string("/* ") + file + " */");
        std::atexit([] { std::error_code ec; fs::remove_all(extensions_folder().parent_path(), ec); });
        return root / "extensions";
    }());
    return *folder;
}

bool is_plain_relative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (const auto& part : fs::path(std::string(path))) {
        if (part == "..")
            return false;
    }
    return true;
}

// The page decides globs with the regular expression the shell writes for them; the shell itself
// decides them (tabs.query titles) with its own matcher. Both must say the same.
void globs_agree(const std::string& glob)
{
    if (glob.size() > 48)
        return;
    std::regex page(glob_regex_source(glob, true), std::regex::ECMAScript);
    std::string filled = glob;
    for (char& c : filled) {
        if (c == '*' || c == '?')
            c = 'x';
    }
    for (const std::string& text : {glob, filled, std::string("https://example.com/a?b=c"), std::string()}) {
        if (!is_valid_utf8(text))
            continue;
        check(glob_matches(glob, text) == std::regex_match(text, page));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\x1f');
    const fs::path folder = extensions_folder() / "fuzzed";
    write(folder / "manifest.json", input.substr(0, split));
    std::error_code ec;
    fs::remove(folder / "_locales" / "en" / "messages.json", ec);
    if (split != std::string_view::npos)
        write(folder / "_locales" / "en" / "messages.json", input.substr(split + 1));

    // What the menu shows.
    for (const auto& record : installed(extensions_folder())) {
        check(record.id == "fuzzed");
        check(!record.name.empty() && is_valid_utf8(record.name));
        if (record.page)
            check(!record.page->empty() && record.page->front() != '/');
    }

    auto extension = load_extension(folder, "fuzzed", "en-US");
    if (!extension.ok())
        return 0;
    check(!extension->name.empty());
    check(extension->manifest_version == 2 || extension->manifest_version == 3);
    for (const auto& [key, entry] : extension->messages.items())
        check(key == to_lower_ascii(key) && entry.contains("message"));
    for (const auto& script : extension->content_scripts) {
        check(!script.matches.empty());
        for (const auto& file : script.js)
            check(is_plain_relative(file.path) && file.text != secret);
        for (const auto& file : script.css)
            check(is_plain_relative(file.path) && file.text != secret);
        if (script.match_origin_as_fallback) {
            for (const auto& pattern : script.matches)
                check(pattern.has_any_path());
        }
        for (const auto& globs : {script.include_globs, script.exclude_globs}) {
            for (const auto& glob : globs)
                globs_agree(glob);
        }
    }
    for (const auto& path : extension->background.paths)
        check(is_plain_relative(path));

    // The pages it may open, and the scripts the host adds for it.
    LoadedExtension loaded;
    loaded.extension = std::move(*extension);
    loaded.page_host = "fuzzed";
    loaded.base_url = "webkit-extension://fuzzed/";
    for (const auto& page : {loaded.extension.options_page, loaded.extension.popup}) {
        if (!page)
            continue;
        if (auto address = page_address(loaded.base_url, *page))
            check(address->starts_with(loaded.base_url) && is_valid_utf8(*address));
    }
    auto content = extension_content(loaded, "en-US");
    for (const auto& item : content.items)
        check(is_valid_utf8(item.source));
    (void)extension_api_script(loaded, false, "en-US");
    (void)cross_origin_patterns(loaded);
    return 0;
}
