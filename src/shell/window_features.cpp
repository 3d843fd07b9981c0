/*
 * Reads the feature strings of window.open into WindowFeatures and bounds window lengths and
 * coordinates. parse_window_features splits the text on commas, takes each value's leading number
 * with leading_number, and passes it through window_length or window_coordinate. fit_to_monitor
 * then caps width and height to the primary monitor in logical pixels.
 */
#include "shell/window_features.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace trov::shell {

namespace {

// The number a feature value starts with, as browsers read it; none when it has none. Read the
// same way whatever the locale.
std::optional<double> leading_number(std::string_view value)
{
    std::string_view text = trim_ascii(value);
    // A leading '+' is dropped, because std::from_chars does not accept one.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double number = 0;
    // std::from_chars reads only the leading number, so "300px" gives 300.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end == text.data())
        return std::nullopt;
    // Out of range: a huge number or one too close to zero, not a missing one.
    if (ec == std::errc::result_out_of_range) {
        std::string_view read = text.substr(0, size_t(end - text.data()));
        size_t exponent = read.find_first_of("eE");
        // For example, "1e-400" gives 0, "1e400" gives the largest double and "-1e400" its
        // negative.
        if (exponent != std::string_view::npos && read.substr(exponent + 1).starts_with('-'))
            return 0.0;
        return read.starts_with('-') ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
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
        // Past the last comma, start runs beyond the end and the loop stops; empty items have no
        // number and are skipped.
        start = end + 1;
        size_t equals = item.find('=');
        std::string key = to_lower_ascii(trim_ascii(item.substr(0, equals)));
        // An item without '=' uses the whole item as its key and an empty value, so it is skipped.
        std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        auto number = leading_number(value);
        if (!number)
            continue;
        // A later key overrides an earlier one, even with none: "width=500,width=0" leaves width
        // empty.
        if (key == "width" || key == "innerwidth")
            out.width = window_length(*number);
        else if (key == "height" || key == "innerheight")
            out.height = window_length(*number);
        else if (key == "left" || key == "screenx")
            out.x = window_coordinate(*number);
        else if (key == "top" || key == "screeny")
            out.y = window_coordinate(*number);
    }
    return out;
}

std::optional<double> window_length(double value, double limit)
{
    if (!std::isfinite(value) || !std::isfinite(limit))
        return std::nullopt;
    // The limit is clamped to the range from 1 to max_window_extent and floored, so a limit of 0.4
    // becomes 1.
    limit = std::floor(std::clamp(limit, 1.0, max_window_extent));
    // Below one pixel is no size at all.
    if (value < 1)
        return std::nullopt;
    // For example, a value of 2560.7 with a limit of 1920 gives 1920.
    return std::min(std::floor(value), limit);
}

std::optional<double> window_coordinate(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Truncates toward zero after clamping, so -3.7 becomes -3.
    return std::trunc(std::clamp(value, -max_window_extent, max_window_extent));
}

WindowFeatures fit_to_monitor(WindowFeatures features, const std::optional<Monitor>& monitor)
{
    if (!monitor || !std::isfinite(monitor->scale) || monitor->scale <= 0)
        return features;
    // Physical pixels become logical ones: 2880x1800 at scale 2 gives a width of 1440 and a height
    // of 900 - 40 = 860.
    double width = monitor->size.width / monitor->scale;
    double height = monitor->size.height / monitor->scale - 40;
    // A limit below one pixel leaves that length as the page gave it.
    if (features.width && width >= 1)
        features.width = window_length(*features.width, width);
    if (features.height && height >= 1)
        features.height = window_length(*features.height, height);
    return features;
}

} // namespace trov::shell
