/*
 * Checks that download messages come out in English or Chinese depending on a language tag or the
 * environment, and that toast_script turns a message into a script call. PicksTheLanguage runs a
 * table of language tags and environment maps through get_download_message_with_lang.
 * EveryKindHasBothTexts pins both texts for every message kind. DownloadToast checks that message
 * text is escaped into a string literal, with the optional action as a second argument.
 */
#include "app/downloads/messages.h"
#include "app/downloads/toasts.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <map>

namespace trov {
namespace {

constexpr const char* english_failed = "Download failed~";
constexpr const char* chinese_failed = "下载失败~";

// One row of the language table; an explicit language, when given, is checked before any
// environment variable.
struct LanguageCase {
    std::optional<std::string> language;
    std::map<std::string, std::string> environment;
    const char* expected;
};

class DownloadMessages : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(DownloadMessages, PicksTheLanguage)
{
    const LanguageCase& c = GetParam();
    // Serves the row's map as the environment, so the host process's own variables never affect
    // the result.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = c.environment.find(name);
        return it == c.environment.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(get_download_message_with_lang(DownloadMessage::Failed, c.language, lookup), c.expected);
}

// The rows show the rules. Any tag beginning "zh" or ending "-CN" or "-HK" picks Chinese, but
// matching is case-sensitive, so "ZH" and "en-cn" get English. A present LANG, even empty, decides
// before LC_ALL; the row whose LANG holds a single high byte is passed over so LC_ALL decides;
// LANGUAGE "zh_TW" alone picks Chinese.
INSTANTIATE_TEST_SUITE_P(Table, DownloadMessages,
    ::testing::Values(LanguageCase {"zh-Hant-TW", {}, chinese_failed},
        LanguageCase {"en-CN", {}, chinese_failed},
        LanguageCase {"zh", {}, chinese_failed},
        LanguageCase {"de-HK", {}, chinese_failed},
        LanguageCase {"en-US", {{"LANG", "zh_CN.UTF-8"}}, english_failed},
        LanguageCase {"fr", {}, english_failed},
        LanguageCase {"ZH", {}, english_failed},
        LanguageCase {"en-cn", {}, english_failed},
        LanguageCase {std::nullopt, {}, english_failed},
        LanguageCase {std::nullopt, {{"LC_ALL", "zh_CN.UTF-8"}}, chinese_failed},
        LanguageCase {std::nullopt, {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, english_failed},
        LanguageCase {std::nullopt, {{"LANG", ""}, {"LC_ALL", "zh_CN.UTF-8"}}, english_failed},
        LanguageCase {std::nullopt, {{"LANG", "\xFF"}, {"LC_ALL", "zh_CN.UTF-8"}}, chinese_failed},
        LanguageCase {std::nullopt, {{"LANGUAGE", "zh_TW"}}, chinese_failed}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.language.value_or(info.param.environment.empty() ? "none" : info.param.environment.begin()->second)); });

TEST(DownloadMessages, EveryKindHasBothTexts)
{
    // With every variable absent, only the language argument decides which text comes back.
    auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    const std::pair<DownloadMessage, std::pair<const char*, const char*>> expected[] = {
        {DownloadMessage::Started, {"Start downloading~", "开始下载中~"}},
        {DownloadMessage::Saved, {"Download successful, saved to download directory~", "下载成功，已保存到下载目录~"}},
        {DownloadMessage::SavedClickToShow, {"Download successful, click to show in folder~", "下载成功，点击在文件夹中显示~"}},
        {DownloadMessage::Failed, {"Download failed~", "下载失败~"}},
        {DownloadMessage::CannotSave, {"Cannot save to the download directory~", "无法保存到下载目录~"}},
    };
    for (const auto& [kind, texts] : expected) {
        EXPECT_EQ(get_download_message_with_lang(kind, "en", none), texts.first);
        EXPECT_EQ(get_download_message_with_lang(kind, "zh-CN", none), texts.second);
    }
}

// One toast row: the message, the optional action name, and the exact script expected.
struct ToastCase {
    std::string message;
    std::optional<std::string_view> action;
    std::string script;
};

class DownloadToast : public ::testing::TestWithParam<ToastCase> { };

TEST_P(DownloadToast, WritesTextAsStringLiterals)
{
    EXPECT_EQ(toast_script(GetParam().message, GetParam().action), GetParam().script);
}

// Quotes, backslashes and newlines in the message are escaped, so the text cannot end the literal
// early; "</script>" is left as is, and a stray byte becomes replacement bytes.
INSTANTIATE_TEST_SUITE_P(Table, DownloadToast,
    ::testing::Values(ToastCase {"Download failed~", std::nullopt, "trovToast(\"Download failed~\");"},
        ToastCase {"下载成功，点击在文件夹中显示~", reveal_download_action, "trovToast(\"下载成功，点击在文件夹中显示~\", \"reveal_download\");"},
        ToastCase {"\"); alert(1); (\"", std::nullopt, "trovToast(\"\\\"); alert(1); (\\\"\");"},
        ToastCase {"a\\b\nc</script>", std::nullopt, "trovToast(\"a\\\\b\\nc</script>\");"},
        ToastCase {"bad \xFF byte", std::nullopt, "trovToast(\"bad \xEF\xBF\xBD byte\");"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.script); });

} // namespace
} // namespace trov
