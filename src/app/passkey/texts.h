#pragma once

// What the passkey ceremonies say to the user, in English, Simplified Chinese and Traditional
// Chinese (the rows of `ChineseVariant`), and the labels of the account picker.

#include "base/environment.h"
#include "passkey/store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trov::passkey {

enum class PromptPurpose { Save, SignIn };

// "save a passkey for {}" / "sign in to {}" and their Chinese forms, with the rp id.
std::string passkey_prompt_text(PromptPurpose, std::string_view rp_id, uint8_t language);

struct NoticeText {
    std::string message;
    // Empty for none.
    std::string detail;
    std::string button;
};

// The notice of a sign-in that finds no passkey of this application for the relying party.
NoticeText missing_passkey_notice(std::string_view rp_id, uint8_t language);
// The notice of a creation for an account that already has a passkey here.
NoticeText existing_passkey_notice(std::string_view rp_id, uint8_t language);

struct VerificationText {
    // What the dialog is for ("Save a Passkey"), which tells it apart from the account picker.
    std::string title;
    // The prompt text as the reason in a sentence of the application ("Vimbo Tarnel wants to
    // save a passkey for example.com."), then what the user does.
    std::string message;
    std::string password_label;
    std::string accept;
    std::string cancel;
};

// The dialog that asks for the user's login password on behalf of the application named
// `product_name`; `retry` after a wrong one.
VerificationText verification_text(PromptPurpose, std::string_view rp_id, std::string_view product_name, uint8_t language, bool retry);

struct PickerText {
    std::string title;
    std::string accept;
    std::string cancel;
};

PickerText picker_text(std::string_view rp_id, uint8_t language);

// The passkey's own label: its user name, else its display name, else its rp id.
std::string passkey_label(const Passkey&);

// The locale whose regional format the picker's dates follow: the user's choice for dates and
// times (LC_ALL, else LC_TIME, else LANG), else the usual one of the texts' language.
std::string date_locale(const GetEnv&, uint8_t language);

// The date and time a passkey was saved, in the user's time zone (TZ, read at every call), as a
// medium date and a short time in the regional format of `locale` (a locale name such as
// "de_DE.UTF-8"): "Jan 5, 2024, 3:07 PM" in en_US, "05.01.2024, 15:07" in de_DE,
// "2024年1月5日 15:07" in zh_CN. Empty when the date cannot be written.
std::string saved_at(uint64_t created_seconds, const std::string& locale);

// Names longer than this many characters are cut in the picker, so that the date that tells
// two equal names apart stays visible.
inline constexpr size_t picker_name_limit = 64;

// One label per candidate, in candidate order: the passkey's label, cut to a readable length,
// and, when another candidate has the same label, " · " and the date it was saved.
std::vector<std::string> picker_labels(const std::vector<Passkey>& candidates, const std::function<std::string(const Passkey&)>& date);

} // namespace trov::passkey
