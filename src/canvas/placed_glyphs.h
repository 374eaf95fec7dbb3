// Glyphs that carry their own places (vertical columns, ruby) on the canvas:
// each drawn by its character at its pen point, turned or squeezed as the
// layout says. Vertical alternates are drawn as the character's horizontal
// glyph turned and moved to where the alternate stands, since the atlas
// holds glyphs by character.
#pragma once

#include "canvas/geometry.h"
#include "canvas/gpu.h"
#include "canvas/painter.h"
#include "layout/layout.h"

namespace hm {

// Draws one run whose glyphs have places; the frame's top-left corner is at
// `origin` on screen.
void draw_placed_run(Painter& painter, CanvasHost& host, const GlyphRun& run, Vec2 origin, float zoom, Rgba colour);

// Whether a line needs draw_placed_run for some of its glyphs.
bool line_has_places(const LayoutLine& line);

}  // namespace hm
