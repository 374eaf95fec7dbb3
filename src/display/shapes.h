// The outlines of the drawn shapes beyond the rectangle and the ellipse:
// stars, triangles, regular polygons, block arrows and speech bubbles, each
// one closed outline that fills correctly with either rule.
#pragma once

#include "display/display.h"
#include "model/document.h"

namespace hm {

// The outline of `s` (of a kind other than Rect, RoundRect and Ellipse) in
// rectangle `r` of model page space, as a paper-space path.
Path shape_outline(const Shape& s, const R& r, float page_h);

// Whether a bubble of this shape and rectangle draws a tail: its tip lies
// outside the body.
bool bubble_has_tail(const Shape& s, const R& r);

// The tip of a bubble's tail in model page space.
inline Pt bubble_tail_tip(const Shape& s, const R& r) { return {r.x + s.tail[0] * r.w, r.y + s.tail[1] * r.h}; }

}  // namespace hm
