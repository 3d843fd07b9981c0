/*
 * Builds an in-memory asset package for tests. Each added file is zstd-compressed at level 3 and
 * appended to one blob, with an entry that records its path, MIME type, offset in the blob,
 * compressed size and original size. assets() hands out views of these members, so later add calls
 * can invalidate them.
 */
#pragma once

#include "shell/assets.h"

#include <zstd.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trov::testing {

// A packaged content, compressed as the build does: two sample files, or only what the test adds.
class PackedContent {
public:
    explicit PackedContent(bool sample_files = true)
    {
        if (!sample_files)
            return;
        add("index.html", "text/html", "<p>home</p>");
        add("css/site.css", "text/css", "p { color: teal }");
    }
    shell::EmbeddedAssets assets() const { return {std::span(m_entries), m_blob}; }

    void add(std::string_view path, std::string_view mime, std::string_view content)
    {
        std::string compressed(ZSTD_compressBound(content.size()), '\0');
        // The buffer starts at ZSTD_compressBound so any frame fits, then shrinks to the byte
        // count ZSTD_compress reports.
        compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), content.data(), content.size(), 3));
        m_entries.push_back({path, mime, m_blob.size(), compressed.size(), content.size()});
        m_blob += compressed;
    }

private:
    std::vector<shell::EmbeddedAsset> m_entries;
    std::string m_blob;
};

} // namespace trov::testing
