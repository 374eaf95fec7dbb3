// Subsets of faces with CFF outlines, as bare CID-keyed CFF font programs
// (a PDF CIDFontType0 font's /FontFile3 of /Subtype /CIDFontType0C).
// HarfBuzz's subsetter prunes the glyphs and subroutines; its result is then
// rebuilt in the caller's glyph order (through the plan's glyph mapping), so
// that CID i and glyph i of the program are requested glyph i, as in the
// TrueType subsets.
// A name-keyed CFF becomes CID-keyed (Adobe-Identity-0) on the way.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "fonts/cff.h"

namespace hm {

// The CFF program for `glyphs` (duplicates allowed: each gets a slot of its
// own) of face `face_index` of the file; an error whose text describes the
// problem.
Result<ByteVec> subset_cff(ByteSpan file, std::uint32_t face_index, const std::vector<std::uint16_t>& glyphs);

// The rebuilding step on its own: the CID-keyed program whose glyph i is
// glyph glyphs[i] of `font`.
Result<ByteVec> rebuild_cff_in_order(const CffFont& font, const std::vector<std::uint16_t>& glyphs);

}  // namespace hm
