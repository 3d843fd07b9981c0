#pragma once

// The i18n methods that the host answers (i18n_api.cpp): detectLanguage, by the Compact Language
// Detector 2, the detector browsers used for it.

#include "app/extensions/api_table.h"

namespace trov::extensions {

std::span<const Method> i18n_methods();

// {isReliable, languages: [{language, percentage}]} for a text, at most three languages, the
// likeliest first; none for a text too short or unclear to tell.
nlohmann::json detect_language(const std::string& text);

} // namespace trov::extensions
