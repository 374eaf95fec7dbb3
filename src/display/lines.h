// Dashed and dotted strokes and the ends of lines (arrowheads, dots), as
// geometry both back ends share: the PDF writer gives the dash pattern to
// the PDF, the canvas draws the pieces this cuts.
#pragma once

#include <array>
#include <vector>

#include "display/display.h"
#include "model/document.h"

namespace hm {

// The on and off lengths of a dash pattern in points (dots: on is 0, drawn
// with round caps).
std::array<float, 2> dash_pattern(const Stroke& s);

// The pieces a dashed stroke of `path` draws, in the path's space; each
// subpath starts the pattern again, as PDF does. A dotted stroke gives one
// point per dot.
std::vector<std::vector<Pt>> dash_pieces(const Path& path, const Stroke& s);

// Whether a line is drawn by the items of line_items() rather than as one
// plain segment.
inline bool line_has_extras(const Line& l) {
    return l.stroke.dash != LineDash::Solid || l.start != LineEnd::None || l.end != LineEnd::None;
}

// A line as path items: the segment, shortened under an arrowhead so the
// head's point lands on the end, then each end's head or dot filled in the
// line's colour.
void line_items(const Line& l, const R& r, float page_h, std::vector<PathItem>& out);

// An arrowhead's length and half width for a line `width` wide.
inline float arrow_length(float width) { return 3.0f * width + 6.0f; }
inline float arrow_half_width(float width) { return 1.5f * width + 3.0f; }

}  // namespace hm
