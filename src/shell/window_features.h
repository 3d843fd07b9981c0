#pragma once

#include "shell/window.h"

#include <string_view>

namespace trov::shell {

// Reads the features text of window.open ("width=500,height=600,left=10"): size from width or
// innerWidth and height or innerHeight, position from left or screenX and top or screenY.
WindowFeatures parse_window_features(std::string_view features);

} // namespace trov::shell
