#include "canvas/painter.h"

namespace hm {

namespace {

std::vector<Vec2> two(Vec2 a, Vec2 b) { return {a, b}; }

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
    list_->PathRect(to_imgui(r.min), to_imgui(r.max), rounding);
    list_->PathStroke(to_imgui(c), ImDrawFlags_Closed, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokeRect, two(r.min, r.max), c);
    op.width = width;
    op.radius = rounding;
    record_->push_back(std::move(op));
}

void Painter::outline_rect(const ScreenRect& r, Rgba c, float width, float rounding) {
    if (c.a == 0) return;
    list_->AddRect(to_imgui(r.min), to_imgui(r.max), to_imgui(c), rounding, 0, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokeRect, two(r.min, r.max), c);
    op.width = width;
    op.radius = rounding;
    record_->push_back(std::move(op));
}

void Painter::fill_circle(Vec2 c, float radius, Rgba col) {
    if (col.a == 0) return;
    list_->AddCircleFilled(to_imgui(c), radius, to_imgui(col));
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::FillCircle, {c}, col);
    op.radius = radius;
    record_->push_back(std::move(op));
}

void Painter::stroke_circle(Vec2 c, float radius, Rgba col, float width) {
    if (col.a == 0) return;
    list_->AddCircle(to_imgui(c), radius, to_imgui(col), 0, width);
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::StrokeCircle, {c}, col);
    op.width = width;
    op.radius = radius;
    record_->push_back(std::move(op));
}

void Painter::fill_polygon(std::span<const Vec2> pts, Rgba c) {
    if (c.a == 0 || pts.size() < 3) return;
    for (Vec2 p : pts) list_->PathLineTo(to_imgui(p));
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

void Painter::image(ImTextureRef tex, const ScreenRect& r, Rgba tint) {
    if (tint.a == 0) return;
    list_->AddImage(tex, to_imgui(r.min), to_imgui(r.max), ImVec2(0, 0), ImVec2(1, 1), to_imgui(tint));
    if (!record_) return;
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
    op.text = std::string(s);
    record_->push_back(std::move(op));
}

void Painter::note_glyph(Vec2 origin, float size, Rgba c, char32_t ch, bool bold) {
    if (!record_) return;
    PaintOp op = make_op(PaintOp::Kind::Glyph, {origin}, c);
    op.size = size;
    op.ch = ch;
    op.bold = bold;
    record_->push_back(std::move(op));
}

}  // namespace hm
