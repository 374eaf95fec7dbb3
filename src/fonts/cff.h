// The Compact Font Format (the 'CFF ' table of an OpenType face with
// PostScript outlines): its INDEX and DICT structures, the parts the loader
// checks and the embedder rebuilds, and a walk over a glyph's charstring
// that tells an inked glyph from a blank or broken one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// An INDEX: `count` items whose offsets were checked when it was read.
struct CffIndex {
    ByteSpan whole;                     // the INDEX's own bytes, header included
    std::vector<std::uint32_t> starts;  // count + 1 offsets into `data`
    ByteSpan data;

    std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
    ByteSpan item(std::size_t i) const { return data.subspan(starts[i], starts[i + 1] - starts[i]); }
};

// One DICT entry: the operator (12 x as 1200 + x), its operands read as
// numbers, and its bytes as they stand (operands and operator).
struct CffDictEntry {
    int op = 0;
    std::vector<double> operands;
    ByteSpan raw;
};
using CffDict = std::vector<CffDictEntry>;

// The entry for `op`, or null.
const CffDictEntry* cff_find(const CffDict& dict, int op);

// A Font DICT of a CID-keyed font (or the Top DICT of a name-keyed one)
// with its Private DICT and local subroutines.
struct CffFontDict {
    CffDict dict;
    CffDict private_dict;
    std::optional<CffIndex> local_subrs;
};

// DICT operators the loader and the embedder use.
namespace cff_op {
inline constexpr int CHARSET = 15, ENCODING = 16, CHARSTRINGS = 17, PRIVATE = 18, SUBRS = 19;
inline constexpr int CHARSTRING_TYPE = 1206, ROS = 1230, CID_COUNT = 1234, FD_ARRAY = 1236, FD_SELECT = 1237;
}  // namespace cff_op

struct CffFont {
    ByteSpan bytes;
    CffIndex names, top_dicts, strings, global_subrs, charstrings;
    CffDict top;
    bool cid_keyed = false;
    std::vector<CffFontDict> fonts;      // the FDArray; one entry for a name-keyed font
    std::vector<std::uint8_t> fd_of_glyph;  // per glyph; empty for a name-keyed font

    const CffFontDict& font_of(std::size_t glyph) const {
        return fonts[glyph < fd_of_glyph.size() ? fd_of_glyph[glyph] : 0];
    }
};

// Parses a CFF table: header, the four INDEXes, the Top DICT, CharStrings,
// the FDArray and FDSelect of a CID-keyed font, the Private DICTs and local
// subroutines. Fails (Damaged or Unsupported) on anything out of range.
Result<CffFont> parse_cff(ByteSpan bytes);

// What a glyph's charstring draws, found by running it with its
// subroutines: BROKEN for a call out of range, nesting deeper than the
// format allows, a charstring that runs off its end, or more work than any
// real glyph takes.
enum class CffGlyph { Inked, Blank, Broken };
CffGlyph check_cff_glyph(const CffFont& font, std::uint16_t glyph);

// The bias added to a subroutine number, by the INDEX's count.
int cff_subr_bias(std::size_t count);

// Writers for rebuilt tables.
void cff_push_int5(ByteVec& out, std::int32_t v);  // 29 + 4 bytes: a fixed size for offsets
void cff_push_index(ByteVec& out, const std::vector<ByteSpan>& items);

}  // namespace hm
