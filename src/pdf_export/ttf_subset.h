// A small TrueType (glyf outline) subsetter that keeps the caller's glyph
// order: glyph i of the result is requested glyph i. Glyphs that composite
// glyphs refer to are appended after the requested ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// Whether the subset keeps the TrueType instructions (cvt, fpgm, prep and
// each glyph's own). Only faces whose outlines need them to be drawn right
// ("tricky" faces) keep them; elsewhere viewers draw the same without them.
enum class Hinting { Drop, Keep };

// The standalone font program (glyf, loca, head, hhea, hmtx, maxp and, when
// hinting is kept and present, cvt, fpgm, prep), or an error whose text
// describes the problem.
Result<ByteVec> subset_truetype(ByteSpan file, std::uint32_t face_index, const std::vector<std::uint16_t>& glyphs,
                                Hinting hinting = Hinting::Drop);

}  // namespace hm
