// A text box's shadow and outlines on screen: the glyphs drawn again in the
// effect's colour, an outline as copies moved around two rings of its width
// (the union comes out as the glyph grown by the width, as the PDF's stroke
// of twice the width under the fill does).
#pragma once

#include "canvas/text.h"
#include "display/display.h"

namespace hm {

void draw_text_effects(Painter& painter, CanvasHost& host, const GlyphsItem& g, Vec2 origin, float zoom,
                       const ScreenRect& clip);

}  // namespace hm
