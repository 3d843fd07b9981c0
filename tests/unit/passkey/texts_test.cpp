#include "app/passkey/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace trov;
using namespace trov::passkey;

namespace {

Passkey named(std::string user_name, std::string display_name, uint64_t created = 0)
{
    return Passkey {"id", "example.com", "handle", std::move(user_name), std::move(display_name), "key", created};
}

TEST(PasskeyTexts, PromptsInEachLanguage)
{
    struct Case {
        PromptPurpose purpose;
        uint8_t language;
        const char* text;
    };
    const Case cases[] = {
        {PromptPurpose::Save, 0, "save a passkey for example.com"},
        {PromptPurpose::Save, 1, "为 example.com 存储通行密钥"},
        {PromptPurpose::Save, 2, "為 example.com 儲存通行密鑰"},
        {PromptPurpose::SignIn, 0, "sign in to example.com"},
        {PromptPurpose::SignIn, 1, "登录 example.com"},
        {PromptPurpose::SignIn, 2, "登入 example.com"},
        {PromptPurpose::SignIn, 9, "sign in to example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passkey_prompt_text(c.purpose, "example.com", c.language), c.text);
    EXPECT_EQ(picker_text("example.com", 2).title, "登入 example.com");
    EXPECT_EQ(picker_text("example.com", 1).accept, "继续");
    EXPECT_EQ(verification_text(PromptPurpose::Save, "example.com", 1, true).message, "密码不正确，请再试一次。");
}

TEST(PasskeyTexts, PickerLabelsTellEqualNamesApartByTheirDate)
{
    auto date = [](const Passkey& p) { return "day " + std::to_string(p.created); };
    struct Case {
        const char* name;
        std::vector<Passkey> candidates;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"two equal names and a third", {named("ada", "", 2), named("ada", "Ada", 1), named("grace", "", 3)},
            {"ada \xC2\xB7 day 2", "ada \xC2\xB7 day 1", "grace"}},
        {"display name, then the rp id", {named("", "Ada Lovelace"), named("", "")}, {"Ada Lovelace", "example.com"}},
        {"a display name equal to another's user name", {named("ada", ""), named("", "ada", 5)}, {"ada \xC2\xB7 day 0", "ada \xC2\xB7 day 5"}},
        {"names that differ only in case", {named("Ada", ""), named("ada", "")}, {"Ada", "ada"}},
        {"markup stays text", {named("<b>ada</b> & co", "")}, {"<b>ada</b> & co"}},
        {"line breaks and controls are dropped", {named("ada\nlovelace\x1b[31m", "")}, {"ada"  "\xE2\x80\xA6"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picker_labels(c.candidates, date), c.labels) << c.name;
}

TEST(PasskeyTexts, VeryLongNamesAreCutButKeepTheirDate)
{
    std::string long_name(500, 'a');
    auto labels = picker_labels({named(long_name, "", 1), named(long_name, "", 2)}, [](const Passkey& p) { return std::to_string(p.created); });
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], std::string(picker_name_limit, 'a') + "\xE2\x80\xA6 \xC2\xB7 1");
    EXPECT_EQ(labels[1], std::string(picker_name_limit, 'a') + "\xE2\x80\xA6 \xC2\xB7 2");
}

TEST(PasskeyTexts, SavedAtInTheUsersTimeZone)
{
    const char* before = std::getenv("TZ");
    std::string kept = before ? before : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2024-01-05 15:07:00 UTC, and a morning time.
    EXPECT_EQ(saved_at(1704467220, 0), "Jan 5, 2024 at 3:07 PM");
    EXPECT_EQ(saved_at(1704467220, 1), "2024年1月5日 15:07");
    EXPECT_EQ(saved_at(1704413220, 0), "Jan 5, 2024 at 12:07 AM");
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    EXPECT_EQ(saved_at(1704467220, 2), "2024年1月6日 00:07");
    if (before)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
