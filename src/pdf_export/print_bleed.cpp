// Bleed extension and trim marks of the print export: pure geometry.
#include <algorithm>
#include <cmath>
#include <variant>

#include "display/display.h"
#include "pdf_export/print.h"
#include "pdf_export/writer.h"

namespace hm {

namespace {

R normalized(R r) {
    if (r.w < 0) r.x += r.w, r.w = -r.w;
    if (r.h < 0) r.y += r.h, r.h = -r.h;
    return r;
}

struct Edges {
    bool left = false, right = false, top = false, bottom = false;
    bool any() const { return left || right || top || bottom; }
};

// Which page edges the rectangle reaches or crosses; none for a rectangle
// that lies wholly off the page.
Edges touched(const R& n, float w, float h) {
    Edges e;
    if (n.x > w || n.x + n.w < 0 || n.y > h || n.y + n.h < 0) return e;
    e.left = n.x <= kEdgeTouch;
    e.right = n.x + n.w >= w - kEdgeTouch;
    e.top = n.y <= kEdgeTouch;
    e.bottom = n.y + n.h >= h - kEdgeTouch;
    return e;
}

R grown(R n, const Edges& e, float b) {
    if (e.left) n.x -= b, n.w += b;
    if (e.right) n.w += b;
    if (e.top) n.y -= b, n.h += b;
    if (e.bottom) n.h += b;
    return n;
}

// A line lengthened at each end that lies on an edge, far enough along its
// own direction to move `b` past that edge.
std::optional<R> lengthened_line(const Obj& obj, const Line& line, float w, float h, float b) {
    const R& r = obj.rect;
    float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    if (line.dir == LineDir::Up) std::swap(y0, y1);
    const float len = std::hypot(x1 - x0, y1 - y0);
    if (!(len > 0)) return std::nullopt;
    const float dx = (x1 - x0) / len, dy = (y1 - y0) / len;
    // How far to go past an end at (x, y) when moving outward along (ox, oy).
    auto reach = [&](float x, float y, float ox, float oy) {
        float k = 0;
        if (x <= kEdgeTouch && ox < -1e-3f) k = std::max(k, b / -ox);
        if (x >= w - kEdgeTouch && ox > 1e-3f) k = std::max(k, b / ox);
        if (y <= kEdgeTouch && oy < -1e-3f) k = std::max(k, b / -oy);
        if (y >= h - kEdgeTouch && oy > 1e-3f) k = std::max(k, b / oy);
        return k;
    };
    const R n = normalized(r);
    if (n.x > w || n.x + n.w < 0 || n.y > h || n.y + n.h < 0) return std::nullopt;
    const float k0 = reach(x0, y0, -dx, -dy), k1 = reach(x1, y1, dx, dy);
    if (k0 == 0 && k1 == 0) return std::nullopt;
    x0 -= dx * k0, y0 -= dy * k0, x1 += dx * k1, y1 += dy * k1;
    // Back into the rectangle-and-direction form: Down runs top-left to
    // bottom-right, Up bottom-left to top-right.
    if (line.dir == LineDir::Up) std::swap(y0, y1);
    return R{x0, y0, x1 - x0, y1 - y0};
}

// A linear gradient for a fill grown from `original` to `grown` that shows
// over the original box what it showed there: its stops moved along the
// longer line, the colours at the new ends added. A radial one keeps its
// stops (its ellipse grows with the box).
std::optional<Gradient> regrown(const std::optional<Gradient>& g, const R& original, const R& grown) {
    if (!g || g->kind != GradientKind::Linear) return g;
    const GradientSpan before = gradient_span(*g, original);
    const auto [p0, p1] = linear_gradient_ends(*g, grown);
    const float start = before.at(p0), length = before.at(p1) - start;
    if (!(length > 0)) return g;
    Gradient out = *g;
    out.stops = {GradientStop{0, gradient_colour(*g, start)}};
    for (const GradientStop& stop : g->stops)
        if (const float u = (stop.at - start) / length; u > 0 && u < 1) out.stops.push_back({u, stop.color});
    out.stops.push_back({1, gradient_colour(*g, start + length)});
    return out;
}

bool quarter_turn(float rotation) { return rotation == 90.0f || rotation == 180.0f || rotation == 270.0f; }

// A shape or line turned by a quarter turn as the same figure unturned:
// rectangles, round rectangles and ellipses look alike turned half way
// round, and a quarter turn swaps their sides; a line keeps its ends.
Obj unturned(const Obj& obj) {
    Obj out = obj;
    out.rotation = 0;
    const R n = normalized(obj.rect);
    if (const auto* l = std::get_if<Line>(&obj.kind)) {
        const R& r = obj.rect;
        float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
        if (l->dir == LineDir::Up) std::swap(y0, y1);
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        auto turn = [&](float& x, float& y) {
            const float dx = x - cx, dy = y - cy;
            if (obj.rotation == 90.0f) x = cx - dy, y = cy + dx;
            else if (obj.rotation == 180.0f) x = cx - dx, y = cy - dy;
            else x = cx + dy, y = cy - dx;
        };
        turn(x0, y0);
        turn(x1, y1);
        Line line = *l;
        if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1), std::swap(line.start, line.end);
        line.dir = y1 >= y0 ? LineDir::Down : LineDir::Up;
        out.kind = line;
        out.rect = R{x0, std::min(y0, y1), x1 - x0, std::fabs(y1 - y0)};
        return out;
    }
    out.rect = turned_bounds(n, obj.rotation);
    // A linear gradient turns with the shape it no longer turns with.
    if (auto* s = std::get_if<Shape>(&out.kind); s && s->gradient && s->gradient->kind == GradientKind::Linear)
        s->gradient->angle = std::fmod(s->gradient->angle + obj.rotation, 360.0f);
    return out;
}

}  // namespace

std::vector<PrintItem> bleed_items(const Page& page, float b) {
    std::vector<PrintItem> items;
    items.reserve(page.objs.size());
    for (const Obj& turned : page.objs) {
        // Only quarter turns reach into the bleed; another turn stays as drawn.
        if (turned.rotation != 0.0f && !quarter_turn(turned.rotation)) {
            items.push_back({turned, std::nullopt});
            continue;
        }
        // Stars, arrows and the like point somewhere: only the figures that
        // look the same turned by a quarter are folded upright.
        const auto* shape = std::get_if<Shape>(&turned.kind);
        const bool symmetric = (shape && (shape->kind == ShapeKind::Rect || shape->kind == ShapeKind::RoundRect ||
                                          shape->kind == ShapeKind::Ellipse)) ||
                               std::holds_alternative<Line>(turned.kind);
        const Obj obj = turned.rotation != 0.0f && symmetric ? unturned(turned) : turned;
        // Text and pictures keep their turn; their bounds on the page decide.
        const R n = turned_bounds(normalized(obj.rect), obj.rotation);
        const Edges e = touched(n, page.w, page.h);
        if (!e.any()) {
            items.push_back({obj, std::nullopt});
            continue;
        }
        if (const auto* s = std::get_if<Shape>(&obj.kind); s && s->fill &&
                                                    (s->kind == ShapeKind::Rect || s->kind == ShapeKind::RoundRect)) {
            // The fill grows; a border stays where it was (fill then stroke
            // paints as the B operator does).
            Obj fill = obj;
            fill.rect = grown(n, e, b);
            std::get<Shape>(fill.kind).stroke.reset();
            std::get<Shape>(fill.kind).gradient = regrown(s->gradient, n, fill.rect);
            items.push_back({std::move(fill), std::nullopt});
            if (s->stroke && s->stroke->width > 0) {
                Obj border = obj;
                std::get<Shape>(border.kind).fill.reset();
                items.push_back({std::move(border), std::nullopt});
            }
        } else if (const auto* t = std::get_if<TextBox>(&obj.kind); t && t->fill) {
            Obj fill = obj;
            fill.rect = grown(n, e, b);
            fill.rotation = 0;
            fill.kind = Shape{ShapeKind::Rect, t->fill, std::nullopt, 0.0f};
            std::get<Shape>(fill.kind).gradient = regrown(t->gradient, n, fill.rect);
            items.push_back({std::move(fill), std::nullopt});
            Obj text = obj;
            std::get<TextBox>(text.kind).fill.reset();
            items.push_back({std::move(text), std::nullopt});
        } else if (const auto* l = std::get_if<Line>(&obj.kind)) {
            Obj longer = obj;
            if (auto r = lengthened_line(obj, *l, page.w, page.h, b)) longer.rect = *r;
            items.push_back({std::move(longer), std::nullopt});
        } else if (std::holds_alternative<Picture>(obj.kind) && n.w > 0 && n.h > 0) {
            // Scaled about the opposite edge (the centre on an axis where
            // both or neither side touch), aspect kept, clipped to the box
            // grown by the bleed.
            const R clip = grown(n, e, b);
            const float s = std::max(clip.w / n.w, clip.h / n.h);
            R placed{0, 0, n.w * s, n.h * s};
            auto place = [](bool near, bool far, float start, float size, float clip_start,
                            float clip_size, float placed_size) {
                if (near && far) return clip_start + (clip_size - placed_size) / 2;
                if (near) return start + size - placed_size;
                if (far) return start;
                return start + (size - placed_size) / 2;
            };
            placed.x = place(e.left, e.right, n.x, n.w, clip.x, clip.w, placed.w);
            placed.y = place(e.top, e.bottom, n.y, n.h, clip.y, clip.h, placed.h);
            Obj pic = obj;
            pic.rect = placed;
            // A quarter turn's rectangle has the placed bounds' sides swapped.
            if (obj.rotation == 90.0f || obj.rotation == 270.0f)
                pic.rect = R{placed.x + (placed.w - placed.h) / 2, placed.y + (placed.h - placed.w) / 2, placed.h, placed.w};
            items.push_back({std::move(pic), clip});
        } else {
            items.push_back({obj, std::nullopt});
        }
    }
    return items;
}

std::string trim_marks(float w, float h, float m, const std::string& reg) {
    const float b = kBleed, L = kMarkLength, hw = kMarkWidth / 2;
    std::string out = "q /" + reg + " CS 1 SCN " + format_pdf_number(kMarkWidth) + " w 0 J\n";
    auto seg = [&](float x0, float y0, float x1, float y1) {
        out += format_pdf_number(x0) + " " + format_pdf_number(y0) + " m " + format_pdf_number(x1) + " " +
               format_pdf_number(y1) + " l\n";
    };
    // Corners: a trim line and a bleed line each way, all beyond the bleed
    // box; the bleed lines meet at the bleed box's corner.
    for (int cx = 0; cx < 2; ++cx) {
        for (int cy = 0; cy < 2; ++cy) {
            const float dx = cx ? 1.0f : -1.0f, dy = cy ? 1.0f : -1.0f;
            const float tx = m + (cx ? w : 0), ty = m + (cy ? h : 0);
            const float bx = tx + dx * b, by = ty + dy * b;
            seg(bx, ty, bx + dx * L, ty);                    // trim, across
            seg(tx, by + dy * hw, bx + dx * L, by + dy * hw);  // bleed, across
            seg(tx, by, tx, by + dy * L);                    // trim, down
            seg(bx + dx * hw, ty, bx + dx * hw, by + dy * L);  // bleed, down
        }
    }
    // Centre marks: a line on the centre with a cross bar, on every side.
    const float mx = m + w / 2, my = m + h / 2;
    for (int side = 0; side < 2; ++side) {
        const float d = side ? 1.0f : -1.0f;
        const float ey = side ? m + h + b : m - b;  // bleed edge, top or bottom
        seg(mx, ey, mx, ey + d * L);
        seg(mx - L / 2, ey + d * L / 2, mx + L / 2, ey + d * L / 2);
        const float ex = side ? m + w + b : m - b;  // right or left
        seg(ex, my, ex + d * L, my);
        seg(ex + d * L / 2, my - L / 2, ex + d * L / 2, my + L / 2);
    }
    out += "S\nQ\n";
    return out;
}

}  // namespace hm
