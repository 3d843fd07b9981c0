/*
 * Checks manifest and request paths so that they name files inside an extension folder, reads such
 * files, builds page addresses from them and picks a media type by file extension. relative_path
 * is the gate for page paths: page_address runs the path part of a page through it before
 * percent-encoding. read_extension_file repeats the check on the real file system, resolving links
 * with canonical and comparing whole components with is_within. The helpers in the anonymous
 * namespace keep no state.
 */
#include "app/extensions/extension_files.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <utility>

namespace trov::extensions {

namespace fs = std::filesystem;

namespace {

// True when the text begins with a URL-style scheme: a letter, then letters, digits, '+', '-' or
// '.', then a colon. "a1+b:x" counts, while ":x" and "1a:x" do not. "dir/x:y" is false because the
// '/' before the colon is no scheme character.
bool has_scheme(std::string_view text)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0]))
        return false;
    for (char c : text.substr(0, colon)) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Compares whole path components, not characters, so /ext/a is within /ext but /extra is not, and
// a path equal to outer counts as within. Both are canonical here, so no "." or ".." component is
// left for the comparison to miss.
bool is_within(const fs::path& inner, const fs::path& outer)
{
    auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return mismatch.first == outer.end();
}

// Keeps letters, digits and the characters listed as they are, '/' included. Every other byte,
// including each byte of a UTF-8 sequence, becomes %XX with upper-case hex digits: a space becomes
// %20 and 'é' (C3 A9) becomes %C3%A9.
std::string percent_encode_path(std::string_view path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Reading each byte as unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F.
    for (unsigned char c : path) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-._~!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos;
        if (safe) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace

// Splits on '/' and rebuilds the path from the non-empty segments other than ".", so "/a//./b/"
// becomes "a/b". A ".." anywhere rejects the whole path instead of being resolved. A text with no
// segment left, such as "" or "./", gives none.
std::optional<std::string> relative_path(std::string_view text)
{
    // A backslash can act as a separator on some platforms, and a NUL would end the name early in
    // C-level file calls.
    if (has_scheme(text) || text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string out;
    size_t start = 0;
    // Using <= visits the segment after the last '/', or the whole text when there is none; start
    // then becomes size() + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view segment = text.substr(start, end - start);
        if (segment == "..")
            return std::nullopt;
        if (!segment.empty() && segment != ".") {
            if (!out.empty())
                out += '/';
            out += segment;
        }
        start = end + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// Both the folder and the joined path go through canonical, which follows links and fails when any
// part is missing. The resolved file must then lie under the resolved folder and be a regular
// file. A link inside the folder that points elsewhere fails here, even though its name passes
// relative_path.
Result<std::string> read_extension_file(const fs::path& folder, std::string_view relative)
{
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec)
        return make_error("the extension folder is gone: " + ec.message(), ErrorKind::NotFound);
    fs::path target = fs::canonical(root / fs::path(std::string(relative)), ec);
    if (ec)
        return make_error(std::string(relative) + " is not in the extension", ErrorKind::NotFound);
    if (!is_within(target, root))
        return make_error(std::string(relative) + " leads out of the extension", ErrorKind::NotFound);
    if (!fs::is_regular_file(target, ec))
        return make_error(std::string(relative) + " is not a file", ErrorKind::NotFound);
    return read_file(target);
}

// Splits the page at the first '?' or '#'. The part before it must pass relative_path and is
// percent-encoded after base_url, which is prepended as given. The rest is appended nearly as
// written. For example, page "/a b.html?q=1 2#top" gives base_url + "a%20b.html?q=1%202#top".
std::optional<std::string> page_address(std::string_view base_url, std::string_view page)
{
    size_t tail = page.find_first_of("?#");
    std::string_view suffix = tail == std::string_view::npos ? std::string_view() : page.substr(tail);
    // When there is no '?' or '#', tail is npos, and std::min turns it into the whole page.
    auto path = relative_path(page.substr(0, std::min(tail, page.size())));
    if (!path)
        return std::nullopt;
    std::string address = std::string(base_url) + percent_encode_path(*path);
    for (unsigned char c : suffix) {
        // The query and fragment are kept as written, with what an address cannot hold encoded.
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
            static const char digits[] = "0123456789ABCDEF";
            address += '%';
            address += digits[c >> 4];
            address += digits[c & 15];
        } else {
            address += char(c);
        }
    }
    return address;
}

// Looks only at the text after the last '.' of the last path segment, lower-cased, so "A.PNG"
// gives image/png. "dir.d/file", "file", "file." and any extension missing from the table all fall
// back to application/octet-stream.
std::string media_type_for(std::string_view path)
{
    static const std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
    };
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension = to_lower_ascii(path.substr(dot + 1));
    for (const auto& [name, type] : types) {
        if (extension == name)
            return std::string(type);
    }
    return "application/octet-stream";
}

} // namespace trov::extensions
