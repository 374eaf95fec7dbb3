// What a face offers vertical text: its vertical alternates (GSUB 'vert', or
// 'vrt2' when it has no 'vert'), its vertical advances and origins (vhea and
// vmtx), and, for drawers that can only draw a character's horizontal glyph,
// how that glyph must be turned and moved to stand where the alternate does.
// Read once per face and kept beside the face cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fonts/fonts.h"

namespace hm {

// How a character's horizontal glyph stands in for its vertical alternate:
// turned a quarter clockwise or not, then moved by (dx, dy) em (y up, as in
// the font).
struct AlternateLook {
    bool turned = false;
    float dx = 0, dy = 0;
};

class VerticalFace {
public:
    // The vertical alternate of a glyph, or the glyph itself. Inline: a
    // column looks up every character.
    std::uint16_t alternate(std::uint16_t glyph) const {
        const std::uint16_t i = glyph < index_.size() ? index_[glyph] : 0;
        return i ? alternates_[i - 1u].to : glyph;
    }
    // How the horizontal glyph `from` stands in for its alternate (nothing to
    // do for a glyph without one).
    AlternateLook look(std::uint16_t from) const {
        const std::uint16_t i = from < index_.size() ? index_[from] : 0;
        return i ? alternates_[i - 1u].look : AlternateLook{};
    }
    // Vertical advance in em; 1 when the face has no vertical metrics.
    float advance_em(std::uint16_t glyph) const {
        if (advances_.empty()) return 1.0f;
        const std::uint16_t a = glyph < advances_.size() ? advances_[glyph] : advances_.back();
        return a > 0 ? a / units_per_em : 1.0f;
    }
    // Height of the vertical origin (the top of the glyph's cell) above the
    // baseline, in em. Without vertical metrics: the em box centred on the
    // ascender and descender.
    float origin_em(std::uint16_t glyph) const {
        return glyph < origins_.size() ? origins_[glyph] / units_per_em : em_top;
    }
    bool has_metrics() const { return !advances_.empty(); }
    std::size_t alternate_count() const { return alternates_.size(); }

    // What a glyph becomes in a column: its alternate (or itself) with that
    // glyph's vertical advance and origin in em. One lookup per character
    // instead of three.
    struct ColumnForm {
        std::uint16_t glyph = 0;
        float advance_em = 1.0f;
        float origin_em = 0;
    };
    ColumnForm column_form(std::uint16_t glyph) const {
        if (glyph < forms_.size()) return forms_[glyph];
        const std::uint16_t to = alternate(glyph);
        return {to, advance_em(to), origin_em(to)};
    }

    // Filled by read_vertical_face.
    struct Alternate {
        std::uint16_t from = 0, to = 0;
        AlternateLook look;
    };
    std::vector<Alternate> alternates_;  // sorted by `from`
    std::vector<std::uint16_t> index_;   // per glyph: 1 + its place in alternates_, 0 for none
    std::vector<std::uint16_t> advances_;  // per glyph, font units; empty without vmtx
    std::vector<std::int16_t> origins_;    // per glyph: top bearing + top of the outline
    std::vector<ColumnForm> forms_;        // per glyph of the face, from the tables above
    float units_per_em = 1000.0f;
    float em_top = 0.88f;  // origin without vertical metrics, em
};

using VerticalFacePtr = std::shared_ptr<const VerticalFace>;

// Reads a face's vertical tables; never fails (a damaged or missing table
// reads as absent).
VerticalFacePtr read_vertical_face(const LoadedFace& face);

// The same, cached per face for the life of the face.
const VerticalFace& vertical_face(const FacePtr& face);

}  // namespace hm
