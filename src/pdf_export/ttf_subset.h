// A small TrueType (glyf outline) subsetter that keeps the caller's glyph
// order: glyph i of the result is requested glyph i. Glyphs that composite
// glyphs refer to are appended after the requested ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// The standalone font program (glyf, loca, head, hhea, hmtx, maxp and, when
// present, cvt, fpgm, prep), or an error whose text describes the problem.
Result<ByteVec> subset_truetype(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                const std::vector<std::uint16_t>& glyphs);

// Raw table of one face of a font file (.ttf or .ttc); empty when missing.
// Fails on a file that is not a TrueType/OpenType font.
struct SfntTable {
    std::span<const std::uint8_t> data;
    bool present = false;
};
Result<SfntTable> find_sfnt_table(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                  const char tag[4]);

}  // namespace hm
