/*
 * Draws a text's shadow and outlines by stamping the whole layout many times, shifted around
 * rings, with draw_text_layout. The shadow goes down first and the outlines over it from widest to
 * narrowest, so each narrower one covers the middle of those before. The unshifted glyphs in the
 * text's own colour are not drawn here.
 */
#include "canvas/text_effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hm {

namespace {

// The glyphs grown by `radius` screen points: copies on a ring of that
// radius and one of half of it, so strokes thinner than the radius leave
// no gap inside.
void grown(Painter& painter, CanvasHost& host, const TextLayout& layout, Vec2 origin, float zoom, Rgba colour,
           float radius, const ScreenRect& clip) {
    if (!(radius > 0)) return;
    // The number of copies follows the radius within limits: 10 gives 25 on the outer ring and 12
    // on the inner, while 4 gives 10, raised to 12.
    const int outer = std::clamp(static_cast<int>(std::ceil(radius * 2.5f)), 12, 48);
    for (float ring : {radius, radius * 0.5f}) {
        const int n = ring == radius ? outer : std::max(8, outer / 2);
        for (int k = 0; k < n; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
            draw_text_layout(painter, host, layout, Vec2{origin.x + ring * std::cos(a), origin.y + ring * std::sin(a)},
                             zoom, colour, clip);
        }
    }
}

}  // namespace

void draw_text_effects(Painter& painter, CanvasHost& host, const GlyphsItem& g, Vec2 origin, float zoom,
                       const ScreenRect& clip) {
    const TextBox& box = *g.box;
    // Sorted as a copy, leaving the box's order alone; outlines of equal width keep that order.
    std::vector<TextOutline> outlines = box.outline;
    std::stable_sort(outlines.begin(), outlines.end(),
                     [](const TextOutline& a, const TextOutline& b) { return a.width > b.width; });
    if (box.shadow) {
        const TextShadow& s = *box.shadow;
        const Vec2 moved{origin.x + s.dx * zoom, origin.y + s.dy * zoom};
        const float widest = outlines.empty() ? 0.0f : outlines.front().width;
        grown(painter, host, g.layout, moved, zoom, s.color, widest * zoom, clip);
        // The rings leave out the centre, and draw nothing at radius 0, so the shadow needs this
        // unshifted copy.
        draw_text_layout(painter, host, g.layout, moved, zoom, s.color, clip);
    }
    for (const TextOutline& o : outlines) grown(painter, host, g.layout, origin, zoom, o.color, o.width * zoom, clip);
}

}  // namespace hm
