/*
 * Checks that read_download_file_params gives the same result from a document parsed by
 * nlohmann::json and from one parsed by the project's own json::parse. A record may be an object
 * with required url and filename and optional language, user_agent and page_url, or a positional
 * array of exactly five elements. Failing rows expect word-for-word identical error text from both
 * readers. A separate test shows that the strict reader refuses a key that appears twice.
 */
#include "app/downloads/params.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace trov {
namespace {

struct ParamsCase {
    const char* json;
    // The error text, or nullptr when reading succeeds.
    const char* error;
};

class DownloadParams : public ::testing::TestWithParam<ParamsCase> { };

// Every row is valid JSON, so nlohmann::json::parse does not throw here; the strict parse is
// asserted so that a reading failure is blamed on read_download_file_params.
TEST_P(DownloadParams, ReadsTheRecordFromBothReaders)
{
    const ParamsCase& c = GetParam();
    auto document = nlohmann::json::parse(c.json);
    auto strict_document = json::parse(c.json);
    ASSERT_TRUE(strict_document.ok());
    auto loose = read_download_file_params(document);
    auto strict = read_download_file_params(*strict_document);
    if (c.error) {
        ASSERT_FALSE(loose.ok());
        ASSERT_FALSE(strict.ok());
        EXPECT_EQ(loose.error().message, c.error);
        EXPECT_EQ(strict.error().message, c.error);
        return;
    }
    ASSERT_TRUE(loose.ok()) << loose.error().message;
    ASSERT_TRUE(strict.ok()) << strict.error().message;
    // Both results must give the same url and filename, and every row that succeeds uses these two
    // values.
    for (const auto* params : {&*loose, &*strict}) {
        EXPECT_EQ(params->url, "https://a.com/f.pdf");
        EXPECT_EQ(params->filename, "f.pdf");
    }
    // The optional fields are only compared between the readers, because they differ from row to
    // row.
    EXPECT_EQ(loose->language, strict->language);
    EXPECT_EQ(loose->user_agent, strict->user_agent);
    EXPECT_EQ(loose->page_url, strict->page_url);
}

// Unknown keys such as "extra" and an explicit null for an optional field are accepted, but null
// for url is a type error. The array row puts page_url fifth, and four or six elements are refused
// with different messages.
INSTANTIATE_TEST_SUITE_P(Table, DownloadParams,
    ::testing::Values(ParamsCase {R"({"url": "https://a.com/f.pdf", "filename": "f.pdf"})", nullptr},
        ParamsCase {R"({"url": "https://a.com/f.pdf", "filename": "f.pdf", "language": null, "extra": 5})", nullptr},
        ParamsCase {R"({"url": "https://a.com/f.pdf", "filename": "f.pdf", "language": "zh", "user_agent": "UA", "page_url": "https://a.com/"})", nullptr},
        ParamsCase {R"(["https://a.com/f.pdf", "f.pdf", null, null, "https://a.com/"])", nullptr},
        ParamsCase {R"({"filename": "f.pdf"})", "missing field `url`"},
        ParamsCase {R"({"url": "https://a.com/f.pdf"})", "missing field `filename`"},
        ParamsCase {R"({"url": 5, "filename": "f.pdf"})", "invalid type: integer `5`, expected a string"},
        ParamsCase {R"({"url": null, "filename": "f.pdf"})", "invalid type: null, expected a string"},
        ParamsCase {R"({"url": "u", "filename": "f", "language": true})", "invalid type: boolean `true`, expected a string"},
        ParamsCase {R"({"url": "u", "filename": "f", "page_url": {}})", "invalid type: map, expected a string"},
        ParamsCase {R"(["https://a.com/f.pdf", "f.pdf", null, null])", "invalid length 4, expected struct DownloadFileParams with 5 elements"},
        ParamsCase {R"(["u", "f", null, null, null, null])", "invalid length 6, expected fewer elements in array"},
        ParamsCase {R"("https://a.com/f.pdf")", "invalid type: string \"https://a.com/f.pdf\", expected struct DownloadFileParams"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.json); });

// Only the strict reader is checked here; the later "url" would otherwise replace the first, so
// the record must be refused outright.
TEST(DownloadParams, StrictReaderRefusesAKeyGivenTwice)
{
    const char* text = R"({"url": "https://a.com/a", "filename": "f", "url": "https://evil.test/"})";
    auto strict_document = json::parse(text);
    ASSERT_TRUE(strict_document.ok());
    auto strict = read_download_file_params(*strict_document);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().message, "duplicate field `url`");
}

} // namespace
} // namespace trov
