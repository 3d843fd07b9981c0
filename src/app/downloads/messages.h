#pragma once

// The download messages shown to the user as toasts, in English or Chinese.

#include "base/environment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov {

enum class DownloadMessage : uint8_t {
    Started = 0,
    Saved = 1,
    SavedClickToShow = 2,
    Failed = 3,
    CannotSave = 4,
};

// True for a language that begins with "zh" or contains "CN", "TW" or "HK".
bool is_chinese_language(std::string_view language);

// The message in the given language; without one, the first of LANG, LC_ALL, LC_MESSAGES and
// LANGUAGE that is set (and valid UTF-8) decides, and English is the default.
std::string get_download_message_with_lang(
    DownloadMessage, const std::optional<std::string>& language, const GetEnv& environment = process_environment);

} // namespace trov
