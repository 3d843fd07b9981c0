#include "shell/window_features.h"

#include "base/text.h"

#include <cstdlib>

namespace trov::shell {

namespace {

// The number a feature value starts with, as browsers read it; none when it has none.
std::optional<double> leading_number(std::string_view value)
{
    std::string text(trim_ascii(value));
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return std::nullopt;
    return number;
}

} // namespace

WindowFeatures parse_window_features(std::string_view features)
{
    WindowFeatures out;
    size_t start = 0;
    while (start < features.size()) {
        size_t end = features.find(',', start);
        if (end == std::string_view::npos)
            end = features.size();
        std::string_view item = features.substr(start, end - start);
        start = end + 1;
        size_t equals = item.find('=');
        std::string key = to_lower_ascii(trim_ascii(item.substr(0, equals)));
        std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        auto number = leading_number(value);
        if (!number)
            continue;
        if (key == "width" || key == "innerwidth")
            out.width = number;
        else if (key == "height" || key == "innerheight")
            out.height = number;
        else if (key == "left" || key == "screenx")
            out.x = number;
        else if (key == "top" || key == "screeny")
            out.y = number;
    }
    if (out.width && *out.width <= 0)
        out.width.reset();
    if (out.height && *out.height <= 0)
        out.height.reset();
    return out;
}

} // namespace trov::shell
