// Pieces of font embedding that are worth checking on their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf_export/writer.h"

namespace hm {

// Six capital letters from the FNV-1a hash of the face's cache key.
std::string subset_tag(std::string_view cache_key);

// The ToUnicode CMap for a used-glyph list (new id = index).
std::string to_unicode_cmap(const std::vector<UsedGlyph>& used);

// What the descriptor and the widths need, in font units.
struct FontMetrics {
    float units_per_em = 1000;
    std::int16_t bbox[4] = {0, 0, 0, 0};  // head xMin, yMin, xMax, yMax
    float ascender = 0;
    float descender = 0;
    std::optional<float> cap_height;
    std::vector<float> advances;  // one per requested glyph
};

// Fails when the face cannot be parsed.
Result<FontMetrics> parse_font_metrics(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                       const std::vector<std::uint16_t>& glyphs);

}  // namespace hm
