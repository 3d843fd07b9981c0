/*
 * Serves packaged web content out of one zstd-compressed blob described by a table of entries.
 * load drops any query or fragment from a request path, percent-decodes it, then folds "." and
 * ".." segments with confine_path before looking the result up with find. It then checks that the
 * entry's stored bytes lie inside the blob and decompresses them to exactly the recorded size.
 * packaged_response_headers builds the headers for such a response and does not use the store.
 */
#include "shell/assets.h"

#include "base/text.h"
#include "shell/shell_config.h"

#include <zstd.h>

#include <vector>

namespace trov::shell {

AssetStore::AssetStore(EmbeddedAssets assets)
    : m_assets(assets)
{
}

const EmbeddedAsset* AssetStore::find(std::string_view path) const
{
    // Linear scan over the entry table. An entry with an empty path never matches, and the
    // returned pointer points into the span held by m_assets.
    for (const auto& entry : m_assets.entries) {
        if (entry.path == path && !entry.path.empty())
            return &entry;
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> packaged_response_headers(const ShellConfig& config, std::string_view media_type)
{
    std::vector<std::pair<std::string, std::string>> headers {
        {"Content-Type", std::string(media_type)},
        {"X-Content-Type-Options", "nosniff"},
    };
    if (config.csp)
        headers.emplace_back("Content-Security-Policy", *config.csp);
    // Names are compared ignoring ASCII case, so a configured "content-type" cannot add a second
    // media type or a second sniffing header.
    for (const auto& [name, value] : config.headers) {
        if (!equals_ignoring_ascii_case(name, "Content-Type") && !equals_ignoring_ascii_case(name, "X-Content-Type-Options"))
            headers.emplace_back(name, value);
    }
    return headers;
}

Result<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' without two hex digits after it fails, e.g. a trailing "%4". "%2F" gives 2*16+15 =
        // 47, a '/', which confine_path then treats as a separator.
        int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return make_error("malformed percent escape", ErrorKind::InvalidInput);
        char decoded = char(high * 16 + low);
        if (decoded == '\0')
            return make_error("encoded NUL in path", ErrorKind::InvalidInput);
        out += decoded;
        i += 2;
    }
    return out;
}

Result<std::string> confine_path(std::string_view path)
{
    std::vector<std::string_view> segments;
    size_t start = 0;
    // The <= lets a final empty segment be read, and end+1 past the size ends the loop. E.g.
    // "a/./b/../c/" gives "a/c", while "../x" fails because there is nothing left to pop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (segments.empty())
                return make_error("path leaves the packaged content", ErrorKind::NotFound);
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (auto segment : segments) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

Result<Asset> AssetStore::load(std::string_view request_path) const
{
    // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the file name.
    auto query = request_path.find_first_of("?#");
    if (query != std::string_view::npos)
        request_path = request_path.substr(0, query);
    // Decoding comes before confining, so an encoded "..%2F" is folded like a plain "../".
    std::string decoded = TROV_TRY(percent_decode(request_path));
    std::string path = TROV_TRY(confine_path(decoded));
    if (path.empty())
        path = "index.html";
    const EmbeddedAsset* entry = find(path);
    if (!entry)
        return make_error("asset not found: " + path, ErrorKind::NotFound);
    if (entry->offset + entry->stored_size > m_assets.blob.size())
        return make_error("asset lies outside the packaged content: " + path, ErrorKind::InvalidData);

    Asset asset;
    asset.mime = std::string(entry->mime);
    asset.bytes.resize(entry->size);
    // The result must equal the recorded size exactly; otherwise a shorter stream would leave zero
    // bytes from the resize in the asset.
    size_t size = ZSTD_decompress(asset.bytes.data(), asset.bytes.size(), m_assets.blob.data() + entry->offset, entry->stored_size);
    if (ZSTD_isError(size) || size != entry->size)
        return make_error("asset cannot be decompressed: " + path, ErrorKind::InvalidData);
    return asset;
}

} // namespace trov::shell
