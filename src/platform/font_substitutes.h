// What the system's font configuration would draw a family name with: its
// substitution rules (aliases, metric-compatible faces, generic fallbacks)
// and its sort, best first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// One face of a font file, as the font configuration names it.
struct FontFileFace {
    std::filesystem::path path;
    std::uint32_t index = 0;
};

// The faces that would draw `ch` for the family name when that family lacks
// it, best first: fontconfig's sort for the family (Japanese preferred, bold
// or regular weight), keeping the faces whose character set has `ch`. Empty
// where there is no fontconfig (Windows asks the registry's own faces).
std::vector<FontFileFace> font_fallback_faces(const std::string& family, bool bold, char32_t ch);

}  // namespace hm
