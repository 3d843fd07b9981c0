#pragma once

// Names for the cases of parameterised tests, so that test lists and failures name a case
// instead of showing its bytes.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace trov::cases {

// The case's number, then the letters and digits of a text that tells the case apart, each other
// run of characters as one "_": (3, "a/b.txt") gives "3_a_b_txt".
inline std::string name(size_t index, std::string_view text)
{
    constexpr size_t longest = 48;
    std::string name = std::to_string(index);
    bool gap = true;
    for (unsigned char c : text) {
        if (name.size() >= longest)
            break;
        if (!std::isalnum(c)) {
            gap = true;
            continue;
        }
        if (gap)
            name += '_';
        name += char(c);
        gap = false;
    }
    return name;
}

} // namespace trov::cases
