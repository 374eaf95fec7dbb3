#include "display/shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hm {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCornerFromEdge = 0.44771522f;  // as the rounded rectangle's corners

// Builds an outline in model page space (y down) and flips it on the way.
struct Outline {
    Path path;
    float page_h;
    bool started = false;
    Pt paper(Pt p) const { return {p.x, page_h - p.y}; }
    void to(Pt p) {
        const Pt q = paper(p);
        if (!started) path.move(q), started = true;
        else if (!(q == path.pts.back())) path.line(q);  // a stretch of no length breaks the join
    }
    void cubic(Pt c1, Pt c2, Pt p) { path.cubic(paper(c1), paper(c2), paper(p)); }
    void close() {
        if (started) path.close();
    }
};

// Points on a unit figure fitted to the rectangle: the shape fills its box
// the way the box was drawn, whatever its count of points.
void fitted_polygon(Outline& o, const std::vector<Pt>& unit, const R& r) {
    float x0 = unit[0].x, x1 = x0, y0 = unit[0].y, y1 = y0;
    for (Pt p : unit) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const float sx = x1 > x0 ? r.w / (x1 - x0) : 0, sy = y1 > y0 ? r.h / (y1 - y0) : 0;
    for (Pt p : unit) o.to({r.x + (p.x - x0) * sx, r.y + (p.y - y0) * sy});
    o.close();
}

// Vertex k of n around the unit circle, the first at the top (y down).
Pt around(int k, int n, float radius) {
    const double a = -kPi / 2 + 2.0 * kPi * k / n;
    return {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a))};
}

void star(Outline& o, const Shape& s, const R& r) {
    const int n = std::clamp(s.points, SHAPE_LIMITS.min_points, SHAPE_LIMITS.max_points);
    const float inner = std::clamp(s.inner, SHAPE_LIMITS.min_inner, SHAPE_LIMITS.max_inner);
    std::vector<Pt> unit;
    unit.reserve(static_cast<std::size_t>(2 * n));
    for (int k = 0; k < 2 * n; ++k) unit.push_back(around(k, 2 * n, k % 2 ? inner : 1.0f));
    fitted_polygon(o, unit, r);
}

void polygon(Outline& o, const Shape& s, const R& r) {
    const int n = std::clamp(s.sides, SHAPE_LIMITS.min_sides, SHAPE_LIMITS.max_sides);
    std::vector<Pt> unit;
    unit.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) unit.push_back(around(k, n, 1.0f));
    fitted_polygon(o, unit, r);
}

void triangle(Outline& o, const Shape& s, const R& r) {
    const float apex = std::clamp(s.apex, SHAPE_LIMITS.min_apex, SHAPE_LIMITS.max_apex);
    o.to({r.x + apex * r.w, r.y});
    o.to({r.x + r.w, r.y + r.h});
    o.to({r.x, r.y + r.h});
    o.close();
}

void arrow(Outline& o, const Shape& s, const R& r) {
    const float head = std::clamp(s.head, SHAPE_LIMITS.min_head, SHAPE_LIMITS.max_head) * r.w;
    const float half = std::clamp(s.shaft, SHAPE_LIMITS.min_shaft, SHAPE_LIMITS.max_shaft) * r.h / 2;
    const float cy = r.y + r.h / 2, neck = r.x + r.w - head;
    for (Pt p : {Pt{r.x, cy - half}, Pt{neck, cy - half}, Pt{neck, r.y}, Pt{r.x + r.w, cy}, Pt{neck, r.y + r.h},
                 Pt{neck, cy + half}, Pt{r.x, cy + half}})
        o.to(p);
    o.close();
}

// A rounded rectangle whose outline leaves for the tip on the side the tip
// faces, the tail's base on the straight part of that side.
void round_rect_bubble(Outline& o, const Shape& s, const R& r, bool tail) {
    const float w = std::fabs(r.w), h = std::fabs(r.h);
    const float x0 = std::min(r.x, r.x + r.w), y0 = std::min(r.y, r.y + r.h), x1 = x0 + w, y1 = y0 + h;
    const float rad = std::clamp(s.radius, 0.0f, std::min(w, h) / 2);
    const float k = kCornerFromEdge * rad;
    const Pt tip = bubble_tail_tip(s, r);
    const float cx = x0 + w / 2, cy = y0 + h / 2;
    // The side: where the line from the centre to the tip leaves the box.
    int side = -1;  // 0 top, 1 right, 2 bottom, 3 left
    float along = 0;  // where on that side the base is centred
    float base = 0;   // the base's half width
    if (tail) {
        const float dx = tip.x - cx, dy = tip.y - cy;
        const bool vertical = std::fabs(dy) * w >= std::fabs(dx) * h;
        if (vertical) {
            side = dy < 0 ? 0 : 2;
            base = std::max(0.0f, std::min(w * 0.12f, (w - 2 * rad) / 2));
            const float t = dy != 0 ? (h / 2) / std::fabs(dy) : 0;
            along = std::clamp(cx + dx * t, x0 + rad + base, x1 - rad - base);
        } else {
            side = dx > 0 ? 1 : 3;
            base = std::max(0.0f, std::min(h * 0.12f, (h - 2 * rad) / 2));
            const float t = dx != 0 ? (w / 2) / std::fabs(dx) : 0;
            along = std::clamp(cy + dy * t, y0 + rad + base, y1 - rad - base);
        }
    }
    o.to({x0, y0 + rad});
    if (rad > 0) o.cubic({x0, y0 + k}, {x0 + k, y0}, {x0 + rad, y0});
    if (side == 0) o.to({along - base, y0}), o.to(tip), o.to({along + base, y0});
    o.to({x1 - rad, y0});
    if (rad > 0) o.cubic({x1 - k, y0}, {x1, y0 + k}, {x1, y0 + rad});
    if (side == 1) o.to({x1, along - base}), o.to(tip), o.to({x1, along + base});
    o.to({x1, y1 - rad});
    if (rad > 0) o.cubic({x1, y1 - k}, {x1 - k, y1}, {x1 - rad, y1});
    if (side == 2) o.to({along + base, y1}), o.to(tip), o.to({along - base, y1});
    o.to({x0 + rad, y1});
    if (rad > 0) o.cubic({x0 + k, y1}, {x0, y1 - k}, {x0, y1 - rad});
    if (side == 3) o.to({x0, along + base}), o.to(tip), o.to({x0, along - base});
    o.close();  // the left side's last stretch
}

// An ellipse opened by a wedge towards the tip: arcs as cubics of at most a
// quarter turn each.
void ellipse_bubble(Outline& o, const Shape& s, const R& r, bool tail) {
    const float rx = r.w / 2, ry = r.h / 2, cx = r.x + rx, cy = r.y + ry;
    auto at = [&](float t) { return Pt{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    auto slope = [&](float t) { return Pt{-rx * std::sin(t), ry * std::cos(t)}; };
    const Pt tip = bubble_tail_tip(s, r);
    float from = 0, span = 2 * kPi;
    if (tail) {
        const float dx = rx != 0 ? (tip.x - cx) / rx : 0, dy = ry != 0 ? (tip.y - cy) / ry : 0;
        const float facing = std::atan2(dy, dx), wedge = 0.22f;
        from = facing + wedge;
        span = 2 * kPi - 2 * wedge;
    }
    const int pieces = static_cast<int>(std::ceil(span / (kPi / 2) - 1e-4f));
    const float step = span / pieces, kk = 4.0f / 3.0f * std::tan(step / 4);
    o.to(at(from));
    for (int i = 0; i < pieces; ++i) {
        const float t0 = from + step * i, t1 = t0 + step;
        const Pt p0 = at(t0), p1 = at(t1), d0 = slope(t0), d1 = slope(t1);
        o.cubic({p0.x + kk * d0.x, p0.y + kk * d0.y}, {p1.x - kk * d1.x, p1.y - kk * d1.y}, p1);
    }
    if (tail) o.to(tip);
    o.close();
}

}  // namespace

bool bubble_has_tail(const Shape& s, const R& r) {
    const Pt tip = bubble_tail_tip(s, r);
    if (!std::isfinite(tip.x) || !std::isfinite(tip.y)) return false;
    const float rx = r.w / 2, ry = r.h / 2;
    if (s.body == BubbleBody::Ellipse) {
        if (rx == 0 || ry == 0) return false;
        const float dx = (tip.x - (r.x + rx)) / rx, dy = (tip.y - (r.y + ry)) / ry;
        return dx * dx + dy * dy > 1.0f;
    }
    return s.tail[0] < 0 || s.tail[0] > 1 || s.tail[1] < 0 || s.tail[1] > 1;
}

Path shape_outline(const Shape& s, const R& r, float page_h) {
    Outline o{{}, page_h};
    switch (s.kind) {
        case ShapeKind::Star: star(o, s, r); break;
        case ShapeKind::Triangle: triangle(o, s, r); break;
        case ShapeKind::Polygon: polygon(o, s, r); break;
        case ShapeKind::Arrow: arrow(o, s, r); break;
        case ShapeKind::Bubble:
            if (s.body == BubbleBody::Ellipse) ellipse_bubble(o, s, r, bubble_has_tail(s, r));
            else round_rect_bubble(o, s, r, bubble_has_tail(s, r));
            break;
        case ShapeKind::Rect:
        case ShapeKind::RoundRect:
        case ShapeKind::Ellipse: break;  // drawn as figures of their own
    }
    return std::move(o.path);
}

}  // namespace hm
