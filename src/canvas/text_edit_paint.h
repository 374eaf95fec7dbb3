// The text box being edited, drawn from the layout of its edited text: the
// selection behind the glyphs, the glyphs, the composition's underlines
// (thick under the segment being converted) and the caret; the input
// method's candidate window is placed at the caret.
#pragma once

#include "canvas/gpu.h"
#include "canvas/painter.h"
#include "canvas/text_edit.h"

namespace hm {

// Draws `box` (its fill and frame done already) with its top-left corner at
// `r.min`, and returns the caret map it was drawn from.
CaretMap paint_edited_text(Painter& painter, CanvasHost& host, const TextBox& box, const R& frame, const ScreenRect& r,
                           float zoom, const TextEdit& edit, FaceAccess& fonts, const ScreenRect& clip);

// The caret on screen as a segment (across the line), in frame points.
struct CaretSegment {
    Vec2 a, b;
};
CaretSegment caret_segment(const CaretMap& map, std::size_t line, float along);

}  // namespace hm
