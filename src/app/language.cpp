/*
 * Reads the POSIX locale environment to tell whether the user's language is Chinese, and in which
 * script, and which locale governs time formats. Every lookup goes through a GetEnv function. The
 * app can supply its own through LanguageSource state; otherwise the process environment is read.
 * An empty variable counts as unset for the language, and C or POSIX means no preference.
 */
#include "app/language.h"

#include "base/text.h"

namespace trov {

uint8_t chinese_variant_of(std::string_view tag)
{
    // Splits the lowercased tag at -, _, . and @: "zh_TW.UTF-8" gives zh then tw, so Traditional;
    // "zh-Hans-CN" gives Simplified; "zhx" or an empty tag gives NotChinese.
    std::string lowered = to_lower_ascii(tag);
    std::string_view rest = lowered;
    bool first = true;
    while (true) {
        size_t end = rest.find_first_of("-_.@");
        std::string_view part = rest.substr(0, end);
        if (first) {
            if (part != "zh")
                return NotChinese;
            first = false;
        } else if (part == "hant" || part == "tw" || part == "hk" || part == "mo") {
            return TraditionalChinese;
        }
        if (end == std::string_view::npos)
            return SimplifiedChinese;
        rest.remove_prefix(end + 1);
    }
}

std::optional<std::string> first_preferred_language(const GetEnv& getenv)
{
    auto set = [&](const char* name) -> std::optional<std::string> {
        // An absent function, an unset variable and an empty value all give nullopt.
        auto value = getenv ? getenv(name) : std::nullopt;
        if (value && value->empty())
            return std::nullopt;
        return value;
    };
    std::optional<std::string> locale = set("LC_ALL");
    if (!locale)
        locale = set("LC_MESSAGES");
    if (!locale)
        locale = set("LANG");
    // Without a locale, or with exactly C or POSIX, LANGUAGE is not consulted.
    if (!locale || *locale == "C" || *locale == "POSIX")
        return std::nullopt;
    // The first non-empty entry of the colon list wins: ":zh_TW:en" gives "zh_TW"; a list of
    // nothing but colons falls back to the locale.
    if (auto list = set("LANGUAGE")) {
        std::string_view entries = *list;
        while (!entries.empty()) {
            size_t end = entries.find(':');
            std::string_view entry = entries.substr(0, end);
            if (!entry.empty())
                return std::string(entry);
            if (end == std::string_view::npos)
                break;
            entries.remove_prefix(end + 1);
        }
    }
    return locale;
}

std::optional<std::string> time_locale(const GetEnv& getenv)
{
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        auto value = getenv ? getenv(name) : std::nullopt;
        if (!value || value->empty())
            continue;
        // The codeset and modifier are cut only for the C test, so "C.UTF-8" counts as C, while a
        // kept value is returned whole.
        std::string_view base = std::string_view(*value).substr(0, value->find_first_of(".@"));
        if (base == "C" || base == "POSIX")
            return std::nullopt;
        // The first non-empty variable decides; a C value does not fall through to later ones.
        return value;
    }
    return std::nullopt;
}

uint8_t system_chinese_variant(const GetEnv& getenv)
{
    auto language = first_preferred_language(getenv);
    return language ? chinese_variant_of(*language) : uint8_t(NotChinese);
}

uint8_t user_language(shell::App& app)
{
    auto source = app.state<LanguageSource>();
    // A LanguageSource whose getenv is empty is treated as absent.
    return system_chinese_variant(source && source->getenv ? source->getenv : GetEnv(process_environment));
}

} // namespace trov
