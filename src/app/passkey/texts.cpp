/*
 * Builds the texts of the passkey ceremonies from small per-language tables indexed by row(),
 * where row 0 is English and rows 1 and 2 are the two Chinese forms, and puts the relying party id
 * into the first "{}" of a pattern. verification_text builds its sentence from
 * passkey_prompt_text, so the prompt and the dialog say the same thing. saved_at formats a
 * creation time with ICU, using the zone offset the C library reports. picker_labels combines
 * passkey_label with a date function supplied by the caller to tell apart candidates whose labels
 * are equal.
 */
#include "app/passkey/texts.h"

#include "app/language.h"
#include "shell/dialog.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

namespace trov::passkey {

namespace {

// The row of a text table for a language; anything unknown reads as English.
size_t row(uint8_t language)
{
    // Languages 0, 1 and 2 map to their own rows, and any other value, such as 7, falls back to
    // row 0. Every table below therefore has exactly three entries, in that order.
    return language <= 2 ? language : 0;
}

std::string with_rp_id(std::string_view pattern, std::string_view rp_id)
{
    std::string out(pattern);
    // Only the first "{}" is replaced, and a pattern without one comes back unchanged. Braces
    // inside rp_id are never read as a placeholder, because the search ran before the replacement.
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, rp_id);
    return out;
}

constexpr std::string_view save_prompts[] = {"save a passkey for {}", "为 {} 存储通行密钥", "為 {} 儲存通行密鑰"};
constexpr std::string_view sign_in_prompts[] = {"sign in to {}", "登录 {}", "登入 {}"};
constexpr std::string_view ok_buttons[] = {"OK", "好", "好"};
constexpr std::string_view continue_buttons[] = {"Continue", "继续", "繼續"};
constexpr std::string_view cancel_buttons[] = {"Cancel", "取消", "取消"};

} // namespace

std::string passkey_prompt_text(PromptPurpose purpose, std::string_view rp_id, uint8_t language)
{
    // Both tables have the same array type, so the conditional can bind a reference to either one
    // and index it by row.
    const auto& table = purpose == PromptPurpose::Save ? save_prompts : sign_in_prompts;
    return with_rp_id(table[row(language)], rp_id);
}

NoticeText missing_passkey_notice(std::string_view rp_id, uint8_t language)
{
    static constexpr std::string_view messages[] = {
        "No Passkey for {}", "这个应用里没有 {} 的通行密钥", "這個應用程式裡沒有 {} 的通行密鑰"};
    // This desktop has no keychain of the system's own; passkeys kept anywhere else (a browser, a
    // phone, a password manager) cannot answer here.
    static constexpr std::string_view details[] = {
        "Passkeys saved elsewhere can't be used in this app. Sign in another way, then add a passkey in the site's settings.",
        "其他地方保存的通行密钥在这里用不了，可以先用其他方式登录，再到网站设置里添加通行密钥。",
        "其他地方儲存的通行密鑰在這裡無法使用，可以先用其他方式登入，再到網站設定裡加入通行密鑰。",
    };
    size_t r = row(language);
    // The values follow NoticeText's field order: message, detail, button. Only the message gets
    // the rp id.
    return {with_rp_id(messages[r], rp_id), std::string(details[r]), std::string(ok_buttons[r])};
}

NoticeText existing_passkey_notice(std::string_view rp_id, uint8_t language)
{
    static constexpr std::string_view messages[] = {
        "This App Already Has a Passkey for {}", "这个应用里已经有 {} 的通行密钥", "這個應用程式裡已經有 {} 的通行密鑰"};
    size_t r = row(language);
    // An empty detail means the notice shows none.
    return {with_rp_id(messages[r], rp_id), "", std::string(ok_buttons[r])};
}

VerificationText verification_text(PromptPurpose purpose, std::string_view rp_id, std::string_view product_name, uint8_t language, bool retry)
{
    static constexpr std::string_view titles[][3] = {
        {"Save a Passkey", "存储通行密钥", "儲存通行密鑰"},
        {"Sign In with a Passkey", "使用通行密钥登录", "使用通行密鑰登入"},
    };
    // The prompt text is the reason in a sentence of the system's: it starts in lower case and
    // names no one, so the sentence names the application that asks.
    static constexpr std::string_view wants[][2] = {{" wants to ", "."}, {" 想要", "。"}, {" 想要", "。"}};
    static constexpr std::string_view unnamed[] = {"This app", "此应用", "此應用程式"};
    static constexpr std::string_view messages[] = {
        "Enter your login password to allow this.", "输入登录密码以允许此操作。", "輸入登入密碼以允許此操作。"};
    static constexpr std::string_view retries[] = {
        "The password was not correct. Try again.", "密码不正确，请再试一次。", "密碼不正確，請再試一次。"};
    static constexpr std::string_view labels[] = {"Password:", "密码：", "密碼："};
    size_t r = row(language);
    // Example: product name "Foo", English, Save and rp id example.com give "Foo wants to save a
    // passkey for example.com." An empty product name puts "This app" in its place.
    std::string sentence = std::string(product_name.empty() ? unnamed[r] : product_name) + std::string(wants[r][0])
        + passkey_prompt_text(purpose, rp_id, language) + std::string(wants[r][1]);
    // The title row is chosen by purpose first and language second. Setting retry swaps the
    // instruction line for the wrong-password line and keeps the sentence above it.
    return {std::string(titles[purpose == PromptPurpose::Save ? 0 : 1][r]), sentence + "\n" + std::string(retry ? retries[r] : messages[r]),
        std::string(labels[r]), std::string(continue_buttons[r]), std::string(cancel_buttons[r])};
}

PickerText picker_text(std::string_view rp_id, uint8_t language)
{
    static constexpr std::string_view titles[] = {"Sign In to {}", "登录 {}", "登入 {}"};
    size_t r = row(language);
    return {with_rp_id(titles[r], rp_id), std::string(continue_buttons[r]), std::string(cancel_buttons[r])};
}

std::string passkey_label(const Passkey& passkey)
{
    // Empty fields are skipped in this order, so a passkey with neither name falls back to its rp
    // id.
    if (!passkey.user_name.empty())
        return passkey.user_name;
    if (!passkey.display_name.empty())
        return passkey.display_name;
    return passkey.rp_id;
}

std::string date_locale(const GetEnv& getenv, uint8_t language)
{
    // A time locale set in the environment wins, whatever language the texts are in.
    if (auto chosen = time_locale(getenv))
        return *chosen;
    static constexpr const char* usual[] = {"en_US", "zh_CN", "zh_TW"};
    // The fallback uses the same row as the texts, so language 2 gives zh_TW and an unknown
    // language gives en_US.
    return usual[row(language)];
}

std::string saved_at(uint64_t created_seconds, const std::string& locale)
{
    // The offset of the user's time zone at that moment, as the C library sees it (TZ, summer
    // time included); the formatter's own idea of the zone is read once per process.
    std::time_t when = std::time_t(created_seconds);
    std::tm local {};
    // When localtime_r cannot represent the time, the result is empty, like any other date that
    // cannot be written.
    if (!localtime_r(&when, &local))
        return {};
    // tm_gmtoff is in seconds east of UTC. For example, 19800 becomes 330 minutes and "GMT+05:30",
    // and -18000 becomes -300 and "GMT-05:00".
    long offset_minutes = local.tm_gmtoff / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "GMT%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60, std::labs(offset_minutes) % 60);
    // The zone id is ASCII, so widening each byte gives valid UTF-16 for ICU.
    std::u16string zone_id(zone, zone + std::strlen(zone));

    UErrorCode status = U_ZERO_ERROR;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    uloc_canonicalize(locale.c_str(), canonical, sizeof canonical, &status);
    // A locale name that did not fit the buffer, or that canonicalizes to nothing, is treated as
    // unusable instead of being passed on cut short.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || canonical[0] == 0)
        return {};
    status = U_ZERO_ERROR;
    // The time style is UDAT_SHORT and the date style UDAT_MEDIUM. The explicit zone id makes the
    // formatter use the offset computed above instead of its own zone.
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_MEDIUM, canonical, zone_id.data(), int32_t(zone_id.size()), nullptr, 0, &status);
    if (U_FAILURE(status))
        return {};
    UChar text[128];
    // ICU takes milliseconds since the epoch as a double.
    int32_t length = udat_format(format, double(created_seconds) * 1000.0, text, int32_t(std::size(text)), nullptr, &status);
    // The formatter is closed before the status check, so it is released on failure as well.
    udat_close(format);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    char utf8[512];
    int32_t utf8_length = 0;
    // At most 128 UTF-16 units need at most 384 UTF-8 bytes, so the 512-byte buffer fits them.
    // Truncation is still treated as failure.
    u_strToUTF8(utf8, int32_t(sizeof utf8), &utf8_length, text, length, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return std::string(utf8, size_t(utf8_length));
}

std::vector<std::string> picker_labels(const std::vector<Passkey>& candidates, const std::function<std::string(const Passkey&)>& date)
{
    std::map<std::string, size_t> counts;
    std::vector<std::string> labels;
    for (const auto& candidate : candidates)
        ++counts[labels.emplace_back(passkey_label(candidate))];
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Example: labels "ana", "ana" and "bob" give counts of 2 and 1, so only the two "ana"
        // labels get a date.
        bool shared = counts[labels[i]] > 1;
        // Names come from pages: shown as plain text, on one line, and never so long that the
        // date after them is lost.
        labels[i] = shell::readable_text(labels[i], picker_name_limit);
        if (shared)
            labels[i] += " \xC2\xB7 " + date(candidates[i]);
    }
    return labels;
}

} // namespace trov::passkey
