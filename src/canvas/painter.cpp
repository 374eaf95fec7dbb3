/*
 * Draws shapes, pictures and text into an ImGui draw list and, when a record is attached, appends
 * a PaintOp for each with the caller's own coordinates. The drawing methods share one order:
 * return early on zero alpha, draw, then record, so a skipped shape leaves no op either.
 * note_glyph only records. Several shapes are built in the list's shared path, which must be empty
 * on entry and is emptied again by the closing fill or stroke.
 */
#include "canvas/painter.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

std::vector<Vec2> two(Vec2 a, Vec2 b) { return {a, b}; }

// Enough segments that the outline strays at most a tenth of a pixel from
// the true circle, as a PDF viewer draws it (ImGui's own choice allows 0.3).
int circle_segments(float radius) {
    // Below this radius the acos argument would turn negative and then leave its domain; a NaN
    // radius also ends up here.
    if (!(radius > 0.1f)) return 12;
    // Solves radius × (1 − cos(pi / n)) = 0.1 for n: a radius of 50 gives acos(0.998), about
    // 0.0633, and so 50 segments.
    const float n = std::ceil(3.14159265f / std::acos(1.0f - 0.1f / radius));
    // For a huge radius the ratio rounds to 1, acos gives 0 and n is infinite, which takes the
    // upper limit.
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 12.0f, 512.0f)) : 512;
}

PaintOp make_op(PaintOp::Kind kind, std::vector<Vec2> points, Rgba colour) {
    PaintOp op;
    op.kind = kind;
    op.points = std::move(points);
    op.colour = colour;
    return op;
}

}  // namespace

void Painter::fill_rect(const ScreenRect& r, Rgba c, float rounding) {
    if (c.a == 0) return;
    list_->AddRectFilled(to_imgui(r.min), to_imgui(r.max), to_imgui(c), rounding);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::FillRect, two(r.min, r.max), c);
    op.radius = rounding;
    record_->push_back(std::move(op));
}

void Painter::stroke_rect(const ScreenRect& r, Rgba c, float width, float rounding) {
    if (c.a == 0) return;
    // Rounded corners cannot be made of straight pixel bands, so this case is stroked as an
    // anti-aliased path.
    if (rounding > 0.0f) {
        list_->PathRect(to_imgui(r.min), to_imgui(r.max), rounding);
        list_->PathStroke(to_imgui(c), ImDrawFlags_Closed, width);
    } else {
        // Each edge becomes a band of whole pixels, at least one wide.
        const float half = width * 0.5f, px = 1.0f / pixels_;
        auto band = [&](float centre, float& lo, float& hi) {
            lo = to_pixel_edge(centre - half);
            // When both sides snap to the same pixel edge the band would vanish; it is widened to
            // one pixel, which is 0.5 units when pixels_ is 2.
            hi = std::max(to_pixel_edge(centre + half), lo + px);
        };
        float l0, l1, r0, r1, t0, t1, b0, b1;
        band(r.min.x, l0, l1);
        band(r.max.x, r0, r1);
        band(r.min.y, t0, t1);
        band(r.max.y, b0, b1);
        const ImU32 col = to_imgui(c);
        // Opposite bands touch or overlap, for example 10 to 12 and 11 to 13, so one rectangle
        // from 10 to 13 replaces them and a translucent colour is not laid down twice.
        if (l1 >= r0 || t1 >= b0) {
            list_->AddRectFilled(ImVec2(l0, t0), ImVec2(r1, b1), col);  // nothing left inside
        } else {
            // The top and bottom bands take the corners, and the side bands run only between them,
            // so no pixel is covered twice.
            list_->AddRectFilled(ImVec2(l0, t0), ImVec2(r1, t1), col);
            list_->AddRectFilled(ImVec2(l0, b0), ImVec2(r1, b1), col);
            list_->AddRectFilled(ImVec2(l0, t1), ImVec2(l1, b0), col);
            list_->AddRectFilled(ImVec2(r0, t1), ImVec2(r1, b0), col);
        }
    }
    if (!record_) return;
    // The op keeps the rectangle as given, not the snapped bands.
    PaintOp op = make_op(PaintOp::Kind::StrokeRect, two(r.min, r.max), c);
    op.width = width;
    op.radius = rounding;
    record_->push_back(std::move(op));
}

// Leaves the edges to AddRect, which insets them by half a pixel, instead of snapping them as
// stroke_rect does. Both record the same kind, so the record does not tell them apart.
void Painter::outline_rect(const ScreenRect& r, Rgba c, float width, float rounding) {
    if (c.a == 0) return;
    list_->AddRect(to_imgui(r.min), to_imgui(r.max), to_imgui(c), rounding, 0, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokeRect, two(r.min, r.max), c);
    op.width = width;
    op.radius = rounding;
    record_->push_back(std::move(op));
}

void Painter::fill_circle(Vec2 c, float radius, Rgba col, bool exact) {
    if (col.a == 0) return;
    // A count of 0 lets ImGui choose the segments from the radius.
    list_->AddCircleFilled(to_imgui(c), radius, to_imgui(col), exact ? circle_segments(radius) : 0);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::FillCircle, {c}, col);
    op.radius = radius;
    record_->push_back(std::move(op));
}

void Painter::stroke_circle(Vec2 c, float radius, Rgba col, float width, bool exact) {
    if (col.a == 0) return;
    list_->AddCircle(to_imgui(c), radius, to_imgui(col), exact ? circle_segments(radius) : 0, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokeCircle, {c}, col);
    op.width = width;
    op.radius = radius;
    record_->push_back(std::move(op));
}

void Painter::fill_polygon(std::span<const Vec2> pts, Rgba c) {
    // Checked before any point is added, so a refused polygon leaves nothing in the shared path
    // for the next shape to pick up.
    if (c.a == 0 || pts.size() < 3) return;
    for (Vec2 p : pts) list_->PathLineTo(to_imgui(p));
    // The points must form a convex outline; this fill does not handle hollows.
    list_->PathFillConvex(to_imgui(c));
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::FillPolygon, {pts.begin(), pts.end()}, c);
    record_->push_back(std::move(op));
}

void Painter::stroke_polygon(std::span<const Vec2> pts, Rgba c, float width) {
    if (c.a == 0 || pts.size() < 2) return;
    for (Vec2 p : pts) list_->PathLineTo(to_imgui(p));
    list_->PathStroke(to_imgui(c), ImDrawFlags_Closed, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokePolygon, {pts.begin(), pts.end()}, c);
    op.width = width;
    record_->push_back(std::move(op));
}

void Painter::line(Vec2 a, Vec2 b, Rgba c, float width) {
    if (c.a == 0) return;
    // AddLine would shift the segment by half a pixel; a path keeps it where
    // the PDF draws it.
    list_->PathLineTo(to_imgui(a));
    list_->PathLineTo(to_imgui(b));
    list_->PathStroke(to_imgui(c), 0, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Line, two(a, b), c);
    op.width = width;
    record_->push_back(std::move(op));
}

void Painter::round_capped_line(Vec2 a, Vec2 b, Rgba c, float width) {
    if (c.a == 0) return;
    const float half = width * 0.5f;
    // For a line of no length atan2(0, 0) is 0, and the two half circles below make a full dot.
    const float angle = std::atan2(b.y - a.y, b.x - a.x);
    constexpr float quarter = 1.5707963f;
    // One convex outline, so a translucent colour is laid down once.
    list_->PathArcTo(to_imgui(b), half, angle - quarter, angle + quarter);
    // The fill joins the two arcs along the line's long sides. From (0, 0) to (10, 0) at width 4,
    // the first arc runs from (10, -2) round to (10, 2) and this one from (0, 2) back to (0, -2).
    list_->PathArcTo(to_imgui(a), half, angle + quarter, angle + 3.0f * quarter);
    list_->PathFillConvex(to_imgui(c));
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Line, two(a, b), c);
    op.width = width;
    record_->push_back(std::move(op));
}

void Painter::image(ImTextureRef tex, const ScreenRect& r, Rgba tint) {
    if (tint.a == 0) return;
    list_->AddImage(tex, to_imgui(r.min), to_imgui(r.max), ImVec2(0, 0), ImVec2(1, 1), to_imgui(tint));
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Image, two(r.min, r.max), tint);
    // Only the pointer is kept, without ownership; it is null when the reference was made from a
    // bare texture ID.
    op.texture = tex._TexData;
    record_->push_back(std::move(op));
}

void Painter::image(ImTextureRef tex, const ScreenRect& r, Rgba tint, Vec2 uv0, Vec2 uv1, PictureMask mask,
                    float rounding) {
    if (tint.a == 0) return;
    const ImU32 col = to_imgui(tint);
    // The mask outlines use sorted corners, since a flip on one axis would reverse the winding and
    // put the anti-aliasing fringe on the wrong side.
    const ImVec2 lo(std::min(r.min.x, r.max.x), std::min(r.min.y, r.max.y)), hi(std::max(r.min.x, r.max.x), std::max(r.min.y, r.max.y));
    // A picture drawn flipped (its rect's corners swapped) keeps its texture the right way.
    const ImVec2 a = to_imgui(r.min), b = to_imgui(r.max);
    switch (mask) {
        case PictureMask::Rect:
            list_->AddImage(tex, a, b, to_imgui(uv0), to_imgui(uv1), col);
            break;
        case PictureMask::RoundRect:
        case PictureMask::Ellipse: {
            list_->PushTexture(tex);
            // Marks the first vertex of this fill, so that the shading below touches no earlier
            // shape.
            const int from = list_->VtxBuffer.Size;
            if (mask == PictureMask::RoundRect) {
                list_->PathRect(lo, hi, rounding);
            } else {
                const Vec2 c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
                for (Vec2 p : ellipse_polygon(c, (hi.x - lo.x) / 2, (hi.y - lo.y) / 2)) list_->PathLineTo(to_imgui(p));
            }
            list_->PathFillConvex(col);
            // The fill gave its vertices the white pixel's uv, so this must come after it.
            // Positions from a to b map onto uv0 to uv1: between x = 10 and 110 with uv 0 to 1, a
            // vertex at 60 gets 0.5. Clamping holds the fringe just outside the rectangle to the
            // edge of that range.
            ImGui::ShadeVertsLinearUV(list_, from, list_->VtxBuffer.Size, a, b, to_imgui(uv0), to_imgui(uv1), true);
            list_->PopTexture();
            break;
        }
    }
    if (!record_) return;
    // The mask, its rounding and the uv range are not recorded.
    PaintOp op = make_op(PaintOp::Kind::Image, two(r.min, r.max), tint);
    op.texture = tex._TexData;
    record_->push_back(std::move(op));
}

void Painter::text(ImFont* font, float size, Vec2 left_top, Rgba c, std::string_view s) {
    if (c.a == 0 || s.empty()) return;
    list_->AddText(font, size, to_imgui(left_top), to_imgui(c), s.data(), s.data() + s.size());
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Text, {left_top}, c);
    op.size = size;
    // Copied, because the record may outlive the caller's view.
    op.text = std::string(s);
    record_->push_back(std::move(op));
}

// Draws nothing, and unlike the drawing methods it records a glyph of zero alpha too.
void Painter::note_glyph(Vec2 origin, float size, Rgba c, char32_t ch, bool bold) {
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Glyph, {origin}, c);
    op.size = size;
    op.ch = ch;
    op.bold = bold;
    record_->push_back(std::move(op));
}

}  // namespace hm
