#pragma once

#include "shell/window.h"

#include <optional>
#include <string_view>

namespace trov::shell {

// Reads the features text of window.open ("width=500,height=600,left=10"): size from width or
// innerWidth and height or innerHeight, position from left or screenX and top or screenY. Values
// are made fit for a window (window_length, window_coordinate); others are left out.
WindowFeatures parse_window_features(std::string_view features);

// The largest window size and position the shell passes on: the X protocol keeps both in 16 bits,
// and every screen fits within.
inline constexpr double max_window_extent = 32767;

// A window's width or height from an untrusted number (a page, a state file): a whole number of
// pixels in 1..limit (limit at most max_window_extent); none for NaN, infinities, zero and
// negatives.
std::optional<double> window_length(double value, double limit = max_window_extent);

// A window's position from an untrusted number: a whole number of pixels within
// ±max_window_extent; none for NaN and infinities.
std::optional<double> window_coordinate(double value);

// Features whose size fits the screen: larger widths and heights are cut to the monitor's size
// in logical pixels (less 40 for the height, for the desktop's panels, as limit_to_monitor).
WindowFeatures fit_to_monitor(WindowFeatures, const std::optional<Monitor>&);

} // namespace trov::shell
