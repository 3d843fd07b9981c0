/*
 * Checks how a locale or language tag is sorted into a Chinese variant number, and how the
 * preferred language is picked from the environment. In the tables, 0 means a tag that is not
 * sorted as Chinese. 1 covers bare zh, Hans, CN and SG, and 2 covers Hant, TW, HK and MO. The
 * environment is passed through an injected GetEnv, so each case supplies its own variables.
 */
#include "app/language.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <map>

using namespace trov;

namespace {

struct TagCase {
    const char* tag;
    uint8_t variant;
};

class ChineseVariant : public ::testing::TestWithParam<TagCase> { };

TEST_P(ChineseVariant, SortsTheTag)
{
    EXPECT_EQ(chinese_variant_of(GetParam().tag), GetParam().variant) << GetParam().tag;
}

// Matching ignores case, and accepts '_' or '-' as separators. It tolerates a charset after '.'
// and a modifier after '@', and empty subtags as in "zh--tw". A region of HK outweighs a Hans
// script. "zh-Hantx" is not Hant, and "zhtw" and "yue-Hant-HK" do not count as zh.
INSTANTIATE_TEST_SUITE_P(Tags, ChineseVariant,
    ::testing::Values(TagCase{"zh-Hans-CN", 1}, TagCase{"zh", 1}, TagCase{"zh-SG", 1}, TagCase{"zh-Hant", 2}, TagCase{"zh-TW", 2},
        TagCase{"zh_TW", 2}, TagCase{"zh-HK", 2}, TagCase{"zh-MO", 2}, TagCase{"ZH-HANT-TW", 2}, TagCase{"zh-Hans-HK", 2},
        TagCase{"zh_CN.UTF-8", 1}, TagCase{"zh_TW.Big5", 2}, TagCase{"zh_HK.UTF-8@stroke", 2}, TagCase{"zh@hant", 2},
        TagCase{"zh--tw", 2}, TagCase{"zhtw", 0}, TagCase{"yue-Hant-HK", 0}, TagCase{"en-US", 0}, TagCase{"fr", 0}, TagCase{"", 0},
        TagCase{"zh-Hantx", 1}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.tag); });

struct EnvironmentCase {
    std::map<std::string, std::string> environment;
    std::optional<std::string> language;
    uint8_t variant;
};

class PreferredLanguage : public ::testing::TestWithParam<EnvironmentCase> { };

// The C library's order: LC_ALL, LC_MESSAGES, LANG name the locale; LANGUAGE comes first unless
// that locale is C.
TEST_P(PreferredLanguage, FollowsTheCLibrary)
{
    const auto& c = GetParam();
    // Looks the name up in the case's map, and an absent name reads as unset. It captures the case
    // by reference, which stays valid while both calls below run.
    GetEnv getenv = [&](const char* name) -> std::optional<std::string> {
        auto it = c.environment.find(name);
        return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(first_preferred_language(getenv), c.language);
    EXPECT_EQ(system_chinese_variant(getenv), c.variant);
}

// With LANGUAGE "zh_TW:zh_CN:en", the first entry "zh_TW" wins and gives 2. In ":zh_CN" the empty
// first entry is skipped. LANGUAGE alone, with no locale variable set, yields nothing.
INSTANTIATE_TEST_SUITE_P(Environments, PreferredLanguage,
    ::testing::Values(EnvironmentCase{{}, std::nullopt, 0}, EnvironmentCase{{{"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8", 1},
        EnvironmentCase{{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, "zh_TW.UTF-8", 2},
        EnvironmentCase{{{"LANG", "zh_TW.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, "fr_FR.UTF-8", 0},
        EnvironmentCase{{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_TW:zh_CN:en"}}, "zh_TW", 2},
        EnvironmentCase{{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", ":zh_CN"}}, "zh_CN", 1},
        // LANGUAGE has no say while the locale is C.
        EnvironmentCase{{{"LANG", "C"}, {"LANGUAGE", "zh_TW"}}, std::nullopt, 0},
        EnvironmentCase{{{"LC_ALL", "POSIX"}, {"LANG", "zh_CN.UTF-8"}}, std::nullopt, 0},
        EnvironmentCase{{{"LANGUAGE", "zh_TW"}}, std::nullopt, 0},
        // Empty values count as unset.
        EnvironmentCase{{{"LC_ALL", ""}, {"LANG", "zh_HK.UTF-8"}, {"LANGUAGE", ""}}, "zh_HK.UTF-8", 2}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.language.value_or("none")); });

} // namespace
