// i18n.detectLanguage through the Compact Language Detector 2.

#include "app/extensions/i18n_api.h"

#include "app/extensions/api_args.h"

#include <cld2/public/compact_lang_det.h>

namespace trov::extensions {

namespace {

void detect(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"i18n.detectLanguage", {{"text", string_shape()}}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    responder.resolve(detect_language(args[0].get<std::string>()));
}

const Method methods[] = {
    {"i18n.detectLanguage", From::Anywhere, false, "", detect},
};

} // namespace

nlohmann::json detect_language(const std::string& text)
{
    // The detector leaves these as they were for a text it refuses (one that is not UTF-8).
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int bytes = 0;
    int valid = 0;
    bool reliable = false;
    // The detector reads at most an int's length; what a page hands over is far shorter.
    const int length = int(std::min<size_t>(text.size(), 1 << 20));
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), length, true, nullptr, 0, languages, percents, scores, nullptr, &bytes, &reliable, &valid);
    nlohmann::json found = nlohmann::json::array();
    for (int i = 0; i < 3; ++i) {
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0)
            continue;
        found.push_back({{"language", CLD2::LanguageCode(languages[i])}, {"percentage", percents[i]}});
    }
    return {{"isReliable", reliable && !found.empty()}, {"languages", found}};
}

std::span<const Method> i18n_methods()
{
    return methods;
}

} // namespace trov::extensions
