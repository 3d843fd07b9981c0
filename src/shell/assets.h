#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trov::shell {

// One file of the packaged web content, compressed with zstd at build time.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view mime;
    uint64_t offset;
    uint64_t stored_size;
    uint64_t size;
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> entries;
    std::string_view blob;
};

// The application's icon at one square size, as PNG bytes carried in the program.
struct AppIcon {
    unsigned size = 0;
    std::string_view png;
};

struct Asset {
    std::string bytes;
    std::string mime;
};

// Serves the packaged web content by path, decompressing on request.
class AssetStore {
public:
    explicit AssetStore(EmbeddedAssets assets);

    // `request_path` is the path of a request to the asset scheme, still percent-encoded.
    // An empty path or "/" means "index.html". Paths that leave the content are not found.
    Result<Asset> load(std::string_view request_path) const;

    size_t size() const { return m_assets.entries.size(); }

private:
    const EmbeddedAsset* find(std::string_view path) const;

    EmbeddedAssets m_assets;
};

struct ShellConfig;

// The headers of a response of the packaged content, in order: its media type, which scripts
// see only through the headers, with sniffing off, then the configured content security policy
// and headers. A configured header never replaces the first two.
std::vector<std::pair<std::string, std::string>> packaged_response_headers(const ShellConfig&, std::string_view media_type);

// Decodes %XX escapes; fails on a malformed escape or an encoded NUL.
Result<std::string> percent_decode(std::string_view text);

// Resolves "." and ".." segments; fails when the path climbs above its root.
Result<std::string> confine_path(std::string_view path);

} // namespace trov::shell
