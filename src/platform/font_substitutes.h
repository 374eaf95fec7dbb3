// What the system's font configuration would draw a family name with: its
// substitution rules (aliases, metric-compatible faces, generic fallbacks)
// and its sort, best first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

struct FontSubstitute {
    std::vector<std::string> families;  // every family name the face carries
    std::size_t missing = 0;            // characters of the asked text it has no glyph for
};

// Faces for a family name, best first, each with the number of distinct
// characters of `text` it cannot draw (white space and controls are not
// counted). fontconfig's substitution and sort where there is fontconfig;
// an empty list elsewhere.
std::vector<FontSubstitute> font_substitutes(const std::string& family, std::u32string_view text);

}  // namespace hm
