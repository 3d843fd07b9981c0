#pragma once

// The language of the shell's own native texts: English, Simplified Chinese or Traditional
// Chinese, from the user's first preferred language.

#include "app/login_item.h"
#include "shell/app.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

// Rows of the shell's text tables.
enum ChineseVariant : uint8_t {
    NotChinese = 0,
    SimplifiedChinese = 1,
    TraditionalChinese = 2,
};

// Sorts one language tag ("zh-Hant-TW", "zh_CN.UTF-8", "en-US") into the three variants.
uint8_t chinese_variant_of(std::string_view tag);

// The user's first preferred language as the C library chooses the language of messages:
// LC_ALL, else LC_MESSAGES, else LANG names the locale (the first that is set and not empty);
// when that locale is not "C" or "POSIX", the first entry of the colon-separated LANGUAGE list
// comes before it. None when no locale is set or it is "C" or "POSIX".
std::optional<std::string> first_preferred_language(const GetEnv&);

// The locale whose regional formats the user chose for dates and times, as the C library
// chooses it: LC_ALL, else LC_TIME, else LANG (the first that is set and not empty). None when
// none is set or it is the C or POSIX locale ("C", "C.UTF-8", "POSIX").
std::optional<std::string> time_locale(const GetEnv&);

// The variant of the first preferred language; read anew on every call.
uint8_t system_chinese_variant(const GetEnv&);

// Where the application reads the user's language from: the process environment, or a test's.
struct LanguageSource {
    GetEnv getenv;
};

// The variant of the user's language, from the application's language source (the process
// environment when it has none); read anew on every call.
uint8_t user_language(shell::App&);

} // namespace trov
