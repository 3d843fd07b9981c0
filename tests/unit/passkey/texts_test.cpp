/*
 * Checks the passkey texts in three language codes: 0 English, 1 Simplified Chinese and 2
 * Traditional Chinese, with an unknown code falling back to English. These include the prompt
 * lines, the account picker's texts and the verification dialog's title and message. Further cases
 * cover how picker labels tell equal names apart and cut long ones, and how a saved time is
 * formatted for a locale under the process's TZ. The last test checks which locale dates follow,
 * from the environment or from the language. TimeZone changes TZ for one test and restores it
 * afterwards.
 */
#include "app/passkey/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

using namespace trov;
using namespace trov::passkey;

namespace {

// Only the names and creation time vary. The rp id is example.com, which is also what a label
// falls back to when both names are empty.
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
    // The row with language 9 shows that an unknown code falls back to the English text.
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
    // The picker's title is the same text as the sign-in prompt in that language.
    EXPECT_EQ(picker_text("example.com", 2).title, "登入 example.com");
    EXPECT_EQ(picker_text("example.com", 1).accept, "继续");
}

// The prompt text is the reason in a sentence that names the application, under a title of
// its own, which no account picker has.
TEST(PasskeyTexts, VerificationDialogInEachLanguage)
{
    struct Case {
        PromptPurpose purpose;
        uint8_t language;
        bool retry;
        const char* title;
        const char* message;
    };
    // With retry true, the second sentence becomes the wrong-password line instead of the request
    // for the password.
    const Case cases[] = {
        {PromptPurpose::Save, 0, false, "Save a Passkey",
            "Vimbo Tarnel wants to save a passkey for example.com.\nEnter your login password to allow this."},
        {PromptPurpose::SignIn, 0, true, "Sign In with a Passkey",
            "Vimbo Tarnel wants to sign in to example.com.\nThe password was not correct. Try again."},
        {PromptPurpose::Save, 1, false, "存储通行密钥", "Vimbo Tarnel 想要为 example.com 存储通行密钥。\n输入登录密码以允许此操作。"},
        {PromptPurpose::SignIn, 1, true, "使用通行密钥登录", "Vimbo Tarnel 想要登录 example.com。\n密码不正确，请再试一次。"},
        {PromptPurpose::Save, 2, false, "儲存通行密鑰", "Vimbo Tarnel 想要為 example.com 儲存通行密鑰。\n輸入登入密碼以允許此操作。"},
        {PromptPurpose::SignIn, 2, true, "使用通行密鑰登入", "Vimbo Tarnel 想要登入 example.com。\n密碼不正確，請再試一次。"},
    };
    for (const auto& c : cases) {
        auto text = verification_text(c.purpose, "example.com", "Vimbo Tarnel", c.language, c.retry);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.message, c.message);
        // No verification title may equal the picker title in the same language, so the two
        // dialogs cannot be mistaken.
        EXPECT_NE(text.title, picker_text("example.com", c.language).title);
    }
    // An empty application name turns the English sentence's subject into "This app".
    EXPECT_EQ(verification_text(PromptPurpose::SignIn, "example.com", "", 0, false).message,
        "This app wants to sign in to example.com.\nEnter your login password to allow this.");
    // The title does not depend on the application name.
    EXPECT_EQ(verification_text(PromptPurpose::Save, "example.com", "", 1, false).title, "存储通行密钥");
}

TEST(PasskeyTexts, PickerLabelsTellEqualNamesApartByTheirDate)
{
    // The date text is supplied by the test, so labels show "day N" from the passkey's created
    // value.
    auto date = [](const Passkey& p) { return "day " + std::to_string(p.created); };
    struct Case {
        const char* name;
        std::vector<Passkey> candidates;
        std::vector<std::string> labels;
    };
    // The user name is chosen over the display name, and the rp id is used when both are empty.
    // Labels compare case-sensitively after that choice. So "ada" as one passkey's display name
    // and another's user name still clashes, and both get the separator and date, while "Ada" and
    // "ada" do not. Text before a line break is kept and the cut mark added.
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
    // Two equal 500-character names are both cut to picker_name_limit characters and the cut mark.
    // Being equal, each still gets the separator and its date.
    auto labels = picker_labels({named(long_name, "", 1), named(long_name, "", 2)}, [](const Passkey& p) { return std::to_string(p.created); });
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], std::string(picker_name_limit, 'a') + "\xE2\x80\xA6 \xC2\xB7 1");
    EXPECT_EQ(labels[1], std::string(picker_name_limit, 'a') + "\xE2\x80\xA6 \xC2\xB7 2");
}

// Sets TZ for one test and puts it back.
class TimeZone {
public:
    // An unset TZ stays nullopt, so the destructor unsets TZ rather than setting it to an empty
    // value, which would mean something else.
    TimeZone()
    {
        if (const char* before = std::getenv("TZ"))
            m_kept = before;
    }
    // tzset makes the C time functions pick up the restored zone; without it they would keep the
    // last zone set.
    ~TimeZone()
    {
        if (m_kept)
            ::setenv("TZ", m_kept->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // TZ is read only when tzset runs, so setting the variable alone would leave the old zone in
    // force.
    void set(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> m_kept;
};

TEST(PasskeyTexts, SavedAtInTheUsersRegionalFormatAndTimeZone)
{
    // Declared before the cases, so TZ is put back when the test ends, whatever zone the last case
    // set.
    TimeZone zone;
    // 2024-01-05 15:07:00 UTC, and 2024-07-05 15:07:00 UTC in summer.
    constexpr uint64_t winter = 1704467220;
    // Against the winter Berlin case (16:07), the summer one gives 17:07, showing that the zone's
    // summer offset applies to the instant given.
    constexpr uint64_t summer = 1720192020;
    struct Case {
        const char* zone;
        const char* locale;
        uint64_t when;
        const char* text;
    };
    // Tokyo moves the winter instant to the next day, 00:07 on 6 January. Kolkata's half-hour
    // offset gives 20:37. The @euro modifier formats like de_DE.UTF-8.
    const Case cases[] = {
        {"UTC", "en_US.UTF-8", winter, "Jan 5, 2024, 3:07\u202fPM"},
        {"UTC", "en_GB.UTF-8", winter, "5 Jan 2024, 15:07"},
        {"UTC", "de_DE.UTF-8", winter, "05.01.2024, 15:07"},
        {"UTC", "de_DE@euro", winter, "05.01.2024, 15:07"},
        {"UTC", "fr_FR.UTF-8", winter, "5 janv. 2024, 15:07"},
        {"UTC", "ja_JP.UTF-8", winter, "2024/01/05 15:07"},
        {"UTC", "zh_CN.UTF-8", winter, "2024年1月5日 15:07"},
        {"UTC", "zh_TW.UTF-8", winter, "2024年1月5日 下午3:07"},
        {"Asia/Tokyo", "zh_TW.UTF-8", winter, "2024年1月6日 凌晨12:07"},
        {"America/New_York", "en_US.UTF-8", winter, "Jan 5, 2024, 10:07\u202fAM"},
        {"Europe/Berlin", "de_DE.UTF-8", winter, "05.01.2024, 16:07"},
        {"Europe/Berlin", "de_DE.UTF-8", summer, "05.07.2024, 17:07"},
        {"Asia/Kolkata", "en_GB.UTF-8", winter, "5 Jan 2024, 20:37"},
    };
    for (const auto& c : cases) {
        // The zone is changed before each call because saved_at converts in the process's current
        // zone.
        zone.set(c.zone);
        EXPECT_EQ(saved_at(c.when, c.locale), c.text) << c.zone << " " << c.locale;
    }
}

TEST(PasskeyTexts, DatesFollowTheUsersChoiceForDatesElseTheLanguage)
{
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Env env;
        uint8_t language;
        const char* locale;
    };
    // LC_ALL wins over LC_TIME, which wins over LANG, and an empty value is skipped. When no
    // usable locale remains, dates follow the language code: 0 gives en_US, 1 gives zh_CN and 2
    // gives zh_TW. POSIX in LC_TIME stops the search instead of passing on to LANG.
    const Case cases[] = {
        {"the language's locale", {{"LANG", "de_DE.UTF-8"}}, 0, "de_DE.UTF-8"},
        {"dates of their own", {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, 0, "de_DE.UTF-8"},
        {"everything overridden", {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, 0, "fr_FR.UTF-8"},
        {"an empty value counts as unset", {{"LC_TIME", ""}, {"LANG", "ja_JP.UTF-8"}}, 0, "ja_JP.UTF-8"},
        {"nothing set, English texts", {}, 0, "en_US"},
        {"nothing set, Simplified Chinese texts", {}, 1, "zh_CN"},
        {"the C locale, Traditional Chinese texts", {{"LANG", "C.UTF-8"}}, 2, "zh_TW"},
        {"POSIX dates", {{"LC_TIME", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, 0, "en_US"},
    };
    for (const auto& c : cases) {
        // Answers only from the case's map, so the process's real environment has no effect on the
        // result.
        GetEnv getenv = [&](const char* name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(date_locale(getenv, c.language), c.locale) << c.name;
    }
}

} // namespace
