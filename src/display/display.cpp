#include "display/display.h"

#include "display/lines.h"
#include "display/qr.h"
#include "display/shapes.h"

#include <algorithm>
#include <cmath>

namespace hm {

Matrix then(const Matrix& m, const Matrix& n) {
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

Matrix turning(const R& r, float degrees, float page_h) {
    if (degrees == 0.0f) return Matrix{};
    // Quarter turns exact, so the writer's three decimals show 0 and 1.
    float c, s;
    if (degrees == 90.0f) c = 0, s = 1;
    else if (degrees == 180.0f) c = -1, s = 0;
    else if (degrees == 270.0f) c = 0, s = -1;
    else {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        c = static_cast<float>(std::cos(a));
        s = static_cast<float>(std::sin(a));
    }
    // Clockwise on the page is clockwise on paper too; with y up that is
    // the negative angle: (x, y) → (c·x + s·y, −s·x + c·y) about the centre.
    const float cx = r.x + r.w / 2, cy = page_h - (r.y + r.h / 2);
    return Matrix{c, -s, s, c, cx - c * cx - s * cy, cy + s * cx - c * cy};
}

namespace {

R normalized_box(R r) {
    if (r.w < 0) r.x += r.w, r.w = -r.w;
    if (r.h < 0) r.y += r.h, r.h = -r.h;
    return r;
}

}  // namespace

float picture_corner_radius(const R& r) { return std::min(std::fabs(r.w), std::fabs(r.h)) / 8; }

std::array<Pt, 2> linear_gradient_ends(const Gradient& g, const R& box) {
    const R b = normalized_box(box);
    const double a = double(g.angle) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    // Half the line: far enough that both far corners lie on its ends' normals.
    const float half = std::fabs(b.w / 2 * c) + std::fabs(b.h / 2 * s);
    const float cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    return {Pt{cx - c * half, cy - s * half}, Pt{cx + c * half, cy + s * half}};
}

GradientSpan gradient_span(const Gradient& g, const R& box) {
    const R b = normalized_box(box);
    GradientSpan s;
    if (g.kind == GradientKind::Radial) {
        const float rx = b.w / 2, ry = b.h / 2;
        s.radial = true;
        s.origin = Pt{b.x + rx, b.y + ry};
        // A box of no width or height: everything lies at the end.
        s.ux = rx > 0 ? 1 / rx : INFINITY;
        s.uy = ry > 0 ? 1 / ry : INFINITY;
        return s;
    }
    const auto [p0, p1] = linear_gradient_ends(g, b);
    const float vx = p1.x - p0.x, vy = p1.y - p0.y, len2 = vx * vx + vy * vy;
    s.origin = p0;
    if (len2 > 0) s.ux = vx / len2, s.uy = vy / len2;
    return s;
}

float gradient_position(const Gradient& g, const R& box, Pt p) {
    const float t = gradient_span(g, box).at(p);
    return std::isnan(t) ? 1.0f : t;
}

Path rect_path(const R& r, float page_h) {
    Path p;
    p.rect(r.x, page_h - (r.y + r.h), r.w, r.h);
    return p;
}

namespace {

// Quarter circles as cubics: the control points sit this far along the
// tangents, in radii (4/3·(√2 − 1)); the round rectangle's corners use the
// distance from the corner instead.
constexpr float kCircle = 0.5522848f;
constexpr float kCornerFromEdge = 0.44771522f;

Path round_rect_path(const R& r, float radius, float page_h) {
    const float bottom = page_h - (r.y + r.h), top = page_h - r.y;
    const float left = r.x, right = r.x + r.w;
    float rad = std::min(radius, r.w / 2);
    rad = std::min(rad, r.h / 2);
    rad = std::max(rad, 0.0f);
    if (!(rad > 0.01f)) return rect_path(r, page_h);
    const float k = kCornerFromEdge * rad;
    Path p;
    p.move({left + rad, bottom});
    p.line({right - rad, bottom});
    p.cubic({right - k, bottom}, {right, bottom + k}, {right, bottom + rad});
    p.line({right, top - rad});
    p.cubic({right, top - k}, {right - k, top}, {right - rad, top});
    p.line({left + rad, top});
    p.cubic({left + k, top}, {left, top - k}, {left, top - rad});
    p.line({left, bottom + rad});
    p.cubic({left, bottom + k}, {left + k, bottom}, {left + rad, bottom});
    p.close();
    return p;
}

Path ellipse_path(const R& r, float page_h) {
    const float rx = r.w / 2, ry = r.h / 2;
    const float cx = r.x + rx, cy = page_h - (r.y + ry);
    const float k = kCircle;
    Path p;
    p.move({cx + rx, cy});
    p.cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    p.cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    p.cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    p.cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    p.close();
    return p;
}

// A new path item at the end of the list, made in place.
inline PathItem& new_path(ObjectDrawing& out) {
    return *std::get_if<PathItem>(&out.items.emplace_back(std::in_place_type<PathItem>).what);
}

void shape_item(PathItem& item, const Shape& s, const R& r, float page_h, bool paths) {
    // A dashed outline is cut from the path by each back end, and a
    // gradient is clipped to it.
    if (s.fill && s.gradient) {
        item.gradient = &*s.gradient;
        item.gradient_box = r;
        paths = true;
    }
    paths = paths || (s.stroke && s.stroke->dash != LineDash::Solid);
    item.fill = s.fill;
    item.stroke = s.stroke;
    item.rect = r;
    item.radius = s.radius;
    switch (s.kind) {
        case ShapeKind::Rect:
            item.figure = Figure::Rect;
            if (paths) item.path = rect_path(r, page_h);
            break;
        case ShapeKind::RoundRect:
            item.figure = Figure::RoundRect;
            if (paths) item.path = round_rect_path(r, s.radius, page_h);
            break;
        case ShapeKind::Ellipse:
            item.figure = Figure::Ellipse;
            if (paths) item.path = ellipse_path(r, page_h);
            break;
        case ShapeKind::Star:
        case ShapeKind::Triangle:
        case ShapeKind::Polygon:
        case ShapeKind::Arrow:
        case ShapeKind::Bubble:
            item.path = shape_outline(s, r, page_h);  // every back end draws it as a path
            break;
    }
}

// The shape's silhouette, fill and outline in the shadow's colour, moved
// right and down by the shadow's offset.
void shadow_item(PathItem& item, const Shape& s, const R& r, float page_h, bool paths) {
    Shape silhouette = s;
    silhouette.gradient.reset();
    const Rgba c = s.shadow->color;
    if (silhouette.fill) silhouette.fill = c;
    if (silhouette.stroke) silhouette.stroke->color = c;
    const R moved{r.x + s.shadow->dx, r.y + s.shadow->dy, r.w, r.h};
    shape_item(item, silhouette, moved, page_h, paths);
}

// A picture's outline (its mask's) filled in the shadow's colour, moved
// right and down by the shadow's offset.
void picture_shadow_item(PathItem& item, const Picture& p, const R& r, float page_h) {
    const R moved{r.x + p.shadow->dx, r.y + p.shadow->dy, r.w, r.h};
    item.fill = p.shadow->color;
    item.rect = moved;
    item.radius = picture_corner_radius(r);
    switch (p.mask) {
        case PictureMask::Rect:
            item.figure = Figure::Rect;
            item.path = rect_path(moved, page_h);
            break;
        case PictureMask::RoundRect:
            item.figure = Figure::RoundRect;
            item.path = round_rect_path(moved, item.radius, page_h);
            break;
        case PictureMask::Ellipse:
            item.figure = Figure::Ellipse;
            item.path = ellipse_path(moved, page_h);
            break;
    }
}

void line_item(PathItem& item, const Line& l, const R& r, float page_h, bool paths) {
    item.stroke = l.stroke;
    item.figure = Figure::Segment;
    item.rect = r;
    item.dir = l.dir;
    if (!paths) return;
    if (l.dir == LineDir::Down) {
        item.path.move({r.x, page_h - r.y});
        item.path.line({r.x + r.w, page_h - (r.y + r.h)});
    } else {
        item.path.move({r.x, page_h - (r.y + r.h)});
        item.path.line({r.x + r.w, page_h - r.y});
    }
}

template <class Item>
void add(ObjectDrawing& out, Item item) {
    out.items.emplace_back(std::move(item));
}

void add_line_items(ObjectDrawing& out, const Line& l, const R& r, float page_h) {
    std::vector<PathItem> items;
    line_items(l, r, page_h, items);
    for (PathItem& item : items) add(out, std::move(item));
}

// A dashed stroke is cut by each back end from the path, figure or not.
bool dashed(const std::optional<Stroke>& s) { return s && s->dash != LineDash::Solid; }

}  // namespace

void paint_object(const Obj& obj, float page_h, const TextLayouter& layouter, ObjectDrawing& out, bool paths) {
    out.id = obj.id;
    out.matrix = obj.rotation == 0.0f ? Matrix{} : turning(obj.rect, obj.rotation, page_h);
    if (out.clip) out.clip.reset();
    out.items.clear();
    const R& r = obj.rect;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, TextBox>) {
                // The frame first, when it has a fill or a border (a border
                // of no width still sets its alpha in the PDF).
                if (kind.fill || kind.stroke) {
                    PathItem& frame = new_path(out);
                    frame.fill = kind.fill;
                    frame.stroke = kind.stroke;
                    frame.figure = Figure::Rect;
                    frame.rect = r;
                    if (kind.fill && kind.gradient) {
                        frame.gradient = &*kind.gradient;
                        frame.gradient_box = r;
                    }
                    if (paths || dashed(kind.stroke) || frame.gradient) frame.path = rect_path(r, page_h);
                }
                if (layouter) add(out, GlyphsItem{layouter(kind, r), &kind, r, kind.color});
            } else if constexpr (std::is_same_v<K, Shape>) {
                if (kind.shadow) shadow_item(new_path(out), kind, r, page_h, paths);
                shape_item(new_path(out), kind, r, page_h, paths);
            } else if constexpr (std::is_same_v<K, Line>) {
                if (line_has_extras(kind)) add_line_items(out, kind, r, page_h);
                else line_item(new_path(out), kind, r, page_h, paths);
            } else if constexpr (std::is_same_v<K, Qr>) {
                add(out, qr_item(kind, r, page_h));
            } else if constexpr (std::is_same_v<K, Group>) {
                // Drawn as its children (paint_page), never as itself.
            } else {
                if (kind.shadow) picture_shadow_item(new_path(out), kind, r, page_h);
                ImageItem im{&kind.image, r, kind.opacity};
                im.crop = crop_or_whole(kind);
                im.mask = kind.mask;
                if (kind.crop || kind.mask != PictureMask::Rect) {
                    switch (kind.mask) {
                        case PictureMask::Rect: im.clip = rect_path(r, page_h); break;
                        case PictureMask::RoundRect: im.clip = round_rect_path(r, picture_corner_radius(r), page_h); break;
                        case PictureMask::Ellipse: im.clip = ellipse_path(r, page_h); break;
                    }
                }
                add(out, std::move(im));
            }
        },
        obj.kind);
}

ObjectDrawing paint_object(const Obj& obj, float page_h, const TextLayouter& layouter) {
    ObjectDrawing out;
    paint_object(obj, page_h, layouter, out, true);
    return out;
}

namespace {

// An object, or a group's children each under its own matrix and then the
// group's (`outer`, of the groups around it).
void paint_into(const Obj& obj, float page_h, const TextLayouter& layouter, const Matrix& outer,
                std::vector<ObjectDrawing>& out) {
    if (obj.hidden) return;
    if (const auto* g = std::get_if<Group>(&obj.kind)) {
        const Matrix m = obj.rotation == 0.0f ? outer : then(turning(obj.rect, obj.rotation, page_h), outer);
        for (const Obj& c : g->objs) paint_into(c, page_h, layouter, m, out);
        return;
    }
    ObjectDrawing d = paint_object(obj, page_h, layouter);
    if (!outer.identity()) d.matrix = then(d.matrix, outer);
    out.push_back(std::move(d));
}

}  // namespace

std::vector<ObjectDrawing> paint_page(const Page& page, const TextLayouter& layouter) {
    std::vector<ObjectDrawing> out;
    out.reserve(page.objs.size());
    for (const Obj& obj : page.objs) paint_into(obj, page.h, layouter, Matrix{}, out);
    return out;
}

}  // namespace hm
