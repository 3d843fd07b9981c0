/*
 * Picks the English or Chinese text of a download message. An explicit language decides; otherwise
 * the first environment variable that is set and is valid UTF-8 decides, and English is the
 * default when nothing matches.
 */
#include "app/downloads/messages.h"

#include "base/text.h"

#include <array>
#include <cstdlib>

namespace trov {

namespace {

struct Texts {
    const char* english;
    const char* chinese;
};

// Indexed by the DownloadMessage value, so the rows must stay in the order of the enum's values 0
// to 4.
constexpr std::array<Texts, 5> table = {{
    {"Start downloading~", "开始下载中~"},
    {"Download successful, saved to download directory~", "下载成功，已保存到下载目录~"},
    {"Download successful, click to show in folder~", "下载成功，点击在文件夹中显示~"},
    {"Download failed~", "下载失败~"},
    {"Cannot save to the download directory~", "无法保存到下载目录~"},
}};

} // namespace

bool is_chinese_language(std::string_view language)
{
    // The matches are case-sensitive: "zh-Hans" and "en_CN" count as Chinese, while "ZH" and
    // "en_US.UTF-8" do not.
    return language.starts_with("zh") || language.find("CN") != std::string_view::npos || language.find("TW") != std::string_view::npos
        || language.find("HK") != std::string_view::npos;
}

std::string get_download_message_with_lang(DownloadMessage message, const std::optional<std::string>& language, const GetEnv& environment)
{
    bool chinese = false;
    if (language) {
        chinese = is_chinese_language(*language);
    } else {
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
            auto value = environment(name);
            if (!value || !is_valid_utf8(*value))
                continue;
            chinese = is_chinese_language(*value);
            break;
        }
    }
    // std::array::at throws std::out_of_range for a value above 4 rather than reading past the
    // table.
    const Texts& texts = table.at(static_cast<size_t>(message));
    return chinese ? texts.chinese : texts.english;
}

} // namespace trov
