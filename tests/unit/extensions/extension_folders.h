#pragma once

// Extension folders written by the tests: a manifest and the files beside it.

#include "support/fake_platform.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace trov::testing {

inline void write_tree_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An extensions folder in a temporary folder of the test's own.
class ExtensionsFolder {
public:
    const std::filesystem::path& path() const { return m_root; }

    // Writes `name`/manifest.json and answers the extension's folder.
    std::filesystem::path add(const std::string& name, const std::string& manifest)
    {
        write_tree_file(m_root / name / "manifest.json", manifest);
        return m_root / name;
    }
    void file(const std::string& relative, const std::string& text) { write_tree_file(m_root / relative, text); }

private:
    TempDir m_dir;
    std::filesystem::path m_root = m_dir.path() / "extensions";
};

} // namespace trov::testing
