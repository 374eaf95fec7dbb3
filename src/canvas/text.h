// Text boxes on the canvas in the faces the layout chose: every glyph at the
// layout's position on its line's baseline, at the box's size times the
// zoom, emboldened where the layout asks for it, as the PDF prints it.
#pragma once

#include "canvas/geometry.h"
#include "canvas/gpu.h"
#include "canvas/painter.h"
#include "layout/layout.h"

namespace hm {

// Glyph rasters are made at most this many pixels high; larger text is
// drawn magnified from them, so one huge headline cannot fill the atlas.
inline constexpr float MAX_GLYPH_RASTER = 512.0f;

// Draws `layout` with the frame's top-left corner at `origin` on screen;
// glyphs wholly outside `clip` are skipped.
void draw_text_layout(Painter& painter, CanvasHost& host, const TextLayout& layout, Vec2 origin, float zoom,
                      Rgba colour, const ScreenRect& clip);

}  // namespace hm
