/*
 * Places, paints, picks and drags the handle at a bubble's tail tip. Painting and picking both
 * take the point from one function, which ignores the object's rotation, so callers work in the
 * unturned frame. Dragging instead takes the real pointer, undoes the rotation itself and writes
 * the tail back into the page.
 */
#include "canvas/tail_handle.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "display/shapes.h"

namespace hm {

namespace {

constexpr Rgba kTailHandle{255, 200, 0, 255};
constexpr Rgba kTailOutline{0, 120, 215, 255};

const Shape* bubble_of(const Obj& o) {
    const auto* s = std::get_if<Shape>(&o.kind);
    return s && s->kind == ShapeKind::Bubble ? s : nullptr;
}

}  // namespace

std::optional<Vec2> tail_handle_point(const PageMapping& map, const Obj& o) {
    const Shape* s = bubble_of(o);
    if (!s) return std::nullopt;
    const Pt tip = bubble_tail_tip(*s, o.rect);
    return map.to_screen(Vec2{tip.x, tip.y});
}

void paint_tail_handle(Painter& painter, const PageMapping& map, const Obj& o) {
    const std::optional<Vec2> p = tail_handle_point(map, o);
    if (!p) return;
    const float h = HANDLE_SIZE * 0.75f;
    const std::array<Vec2, 4> diamond{Vec2{p->x, p->y - h}, Vec2{p->x + h, p->y}, Vec2{p->x, p->y + h},
                                      Vec2{p->x - h, p->y}};
    painter.fill_polygon(diamond, kTailHandle);
    painter.stroke_polygon(diamond, kTailOutline, 1.0f);
}

bool on_tail_handle(const PageMapping& map, const Obj& o, Vec2 local) {
    const std::optional<Vec2> p = tail_handle_point(map, o);
    if (!p) return false;
    const float reach = HANDLE_SIZE;
    // Sum of both offsets, so the picked area is a diamond like the painted one, but a third
    // larger.
    return std::fabs(local.x - p->x) + std::fabs(local.y - p->y) <= reach;
}

bool drag_tail(Page& page, std::uint64_t id, const PageMapping& map, Vec2 pointer) {
    const auto at = find_object(page, id);
    if (!at) return false;
    Obj& o = page.objs[*at];
    auto* s = std::get_if<Shape>(&o.kind);
    // A zero width or height would make the divisions below meaningless.
    if (!s || s->kind != ShapeKind::Bubble || o.rect.w == 0 || o.rect.h == 0) return false;
    const ScreenRect frame = map.to_screen(o.rect);
    const Vec2 local = map.to_page(turn_about(pointer, frame.center(), -o.rotation));
    const float limit = SHAPE_LIMITS.max_tail;
    // The tail is kept as shares of the rectangle from its corner: with x 10 and width 40, a
    // pointer at 70 gives 1.5 before clamping.
    const std::array<float, 2> tail{std::clamp((local.x - o.rect.x) / o.rect.w, -limit, limit),
                                    std::clamp((local.y - o.rect.y) / o.rect.h, -limit, limit)};
    // NaN gets through the clamp, so it is stopped here.
    if (!std::isfinite(tail[0]) || !std::isfinite(tail[1]) || tail == s->tail) return false;
    s->tail = tail;
    return true;
}

}  // namespace hm
