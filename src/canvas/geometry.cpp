/*
 * Turns page coordinates into screen coordinates and back, and works out what the pointer's
 * position and drags mean for objects, handles, guides and the view. Functions here hold no state:
 * a drag passes its start rectangle and the total movement so far, and gets back a new rectangle,
 * or none when the result would be too small. Hit tests run in screen points, while moves, resizes
 * and snapping run in page points, with PageMapping between the two. Turned objects are handled by
 * turning the point or the movement back into the object's own frame, so the rest of the
 * arithmetic deals with upright rectangles.
 */
#include "canvas/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace hm {

ScreenRect PageMapping::to_screen(const R& r) const {
    const Vec2 a = to_screen(Vec2{r.x, r.y});
    const Vec2 b = to_screen(Vec2{r.x + r.w, r.y + r.h});
    // Ordering the corners matters because ScreenRect::contains finds nothing in a rectangle whose
    // min exceeds its max, as one of negative width would give.
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

ZoomResult zoom_step(float zoom, Vec2 pan, Vec2 centre, Vec2 anchor, float wheel_delta) {
    if (wheel_delta == 0.0f || !(zoom > 0.0f)) return {zoom, pan};
    const float f = wheel_delta > 0.0f ? ZOOM_IN_STEP : ZOOM_OUT_STEP;
    const float next = std::clamp(zoom * f, ZOOM_MIN, ZOOM_MAX);
    // The ratio really applied, after the clamp: at a zoom limit it is 1, so the pan stays put
    // instead of drifting with each wheel step. With zoom 1, no pan and the anchor 100 right of
    // the centre, one step in gives 1.1 and a pan of -10, and the page point at 100 lands on -10 +
    // 110 = 100 again.
    const float applied = next / zoom;
    const Vec2 origin{centre.x + pan.x, centre.y + pan.y};
    return {next,
            {pan.x - (applied - 1.0f) * (anchor.x - origin.x), pan.y - (applied - 1.0f) * (anchor.y - origin.y)}};
}

std::optional<float> parse_zoom_percent(std::string_view text) {
    // Full-width digits, point and per cent sign as an input method types
    // them become ASCII; spaces (the ideographic one too) go.
    std::string ascii;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t') continue;
        // substr stops at the end of the text, so a cut-off sequence merely fails to match; its
        // bytes are then copied and make the number unreadable below.
        if (c == 0xE3 && text.substr(i, 3) == "\u3000") {
            i += 2;
            continue;
        }
        // U+FF00 to U+FF3F are encoded as EF BC and a third byte: 90 to 99 are the digits, 85 the
        // per cent sign, 8E the full stop. Another character of this block refuses the whole text.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC) {
            const unsigned char d = static_cast<unsigned char>(text[i + 2]);
            if (d >= 0x90 && d <= 0x99) ascii += static_cast<char>('0' + (d - 0x90));
            else if (d == 0x85) ascii += '%';
            else if (d == 0x8E) ascii += '.';
            else return std::nullopt;
            i += 2;
            continue;
        }
        ascii += static_cast<char>(c);
    }
    // One sign at most is dropped; in "150%%" the second stays and fails the check that all the
    // text was read.
    if (!ascii.empty() && ascii.back() == '%') ascii.pop_back();
    // from_chars would also take "-5", ".5", "inf" and "nan"; asking for a leading digit keeps
    // them out.
    if (ascii.empty() || !(ascii[0] >= '0' && ascii[0] <= '9')) return std::nullopt;
    double percent = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), percent);
    // The number has to reach the end of the text, so "150x" is refused rather than read as 150.
    if (r.ec != std::errc{} || r.ptr != ascii.data() + ascii.size() || !std::isfinite(percent) || !(percent > 0))
        return std::nullopt;
    return std::clamp(static_cast<float>(percent / 100.0), ZOOM_MIN, ZOOM_MAX);
}

ZoomResult zoom_about_centre(float zoom, Vec2 pan, float new_zoom) {
    if (!(zoom > 0.0f) || !(new_zoom > 0.0f)) return {zoom, pan};
    // The page point at the canvas centre lies -pan / zoom from the page's middle, so scaling the
    // pan with the zoom keeps it there: a pan of 30 at zoom 1 becomes 60 at zoom 2. The new zoom
    // is not clamped here.
    const float f = new_zoom / zoom;
    return {new_zoom, {pan.x * f, pan.y * f}};
}

ScrollBar scroll_bar(float view_min, float view_max, float page_min, float page_max) {
    const float view = view_max - view_min;
    if (!(view > 0) || !std::isfinite(page_min) || !std::isfinite(page_max)) return {};
    // Up to half a view past each edge of a page larger than the view: its
    // corner can come to the middle of the view. A page that fits has
    // nothing to scroll; the room grows with what does not fit.
    const float slack = std::clamp(page_max - page_min - view, 0.0f, view * 0.5f);
    // Including the view itself keeps the thumb within 0..1 wherever the page was panned, and
    // keeps the content above zero for the division. A view of 0..100 over a page of 0..120 has a
    // slack of 20, so it runs from -20 to 140 and the thumb from 0.125 to 0.75.
    const float lo = std::min(page_min - slack, view_min);
    const float hi = std::max(page_max + slack, view_max);
    const float content = hi - lo;
    return {content, (view_min - lo) / content, (view_max - lo) / content};
}

std::vector<RulerTick> ruler_ticks(float zoom, float lo, float hi) {
    std::vector<RulerTick> out;
    if (!(zoom > 0) || !std::isfinite(zoom) || !std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)) return out;
    static constexpr int kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    // The largest step stands when the zoom is too small for any of them to reach the label
    // spacing.
    int major = kSteps[std::size(kSteps) - 1];
    for (int s : kSteps)
        if (s * MM_PT * zoom >= RULER_LABEL_SPACING) {
            major = s;
            break;
        }
    // Small ticks a tenth, a fifth or half of a label's step apart, as
    // many as stay RULER_TICK_SPACING apart.
    int parts = 1;
    for (int n : {10, 5, 2})
        if (major * MM_PT * zoom / n >= RULER_TICK_SPACING) {
            // At zoom 1 the labels are 20 mm (about 56.7 points) apart: tenths and fifths would
            // stand under 12 points apart, so halves are taken, a small tick every 10 mm.
            parts = n;
            break;
        }
    const double minor_mm = static_cast<double>(major) / parts;
    // Ticks are counted in whole small steps from the page's edge, so they stay on the same
    // millimetres while the view scrolls, negative ones before the edge included.
    const double first = std::ceil(lo / MM_PT / minor_mm);
    const double last = std::floor(hi / MM_PT / minor_mm);
    // Far off or too many (beyond whole steps a double counts): none.
    if (!(last - first < 20000) || !(std::fabs(first) < 1e9) || !(std::fabs(last) < 1e9)) return out;
    for (double k = first; k <= last; ++k) {
        const long long n = static_cast<long long>(k);
        RulerTick t;
        t.at = static_cast<float>(k * minor_mm * MM_PT);
        t.major = n % parts == 0;
        // A small tick gets the value of the label next to it on the side of zero, as the integer
        // division drops the remainder; only major ticks carry their own millimetres.
        t.mm = static_cast<int>(n / parts * major);
        out.push_back(t);
    }
    return out;
}

// The index in this array is the handle number that pick_handle returns and the resize functions
// take. Corners have to stay on even indices for is_corner_handle.
std::array<Vec2, 8> handle_points(const ScreenRect& r) {
    const Vec2 c = r.center();
    return {Vec2{r.min.x, r.min.y}, Vec2{c.x, r.min.y}, Vec2{r.max.x, r.min.y}, Vec2{r.max.x, c.y},
            Vec2{r.max.x, r.max.y}, Vec2{c.x, r.max.y}, Vec2{r.min.x, r.max.y}, Vec2{r.min.x, c.y}};
}

std::optional<std::uint8_t> pick_handle(const ScreenRect& r, Vec2 p) {
    const auto points = handle_points(r);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float dx = points[i].x - p.x, dy = points[i].y - p.y;
        // The first match wins, not the nearest: on a rectangle 4 points wide, a press right on
        // the top-right handle gives the top-left one.
        if (std::sqrt(dx * dx + dy * dy) <= HANDLE_PICK_RADIUS) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

Vec2 turn_about(Vec2 p, Vec2 c, float degrees) {
    // An unturned point comes back exactly, without rounding from the trigonometry.
    if (degrees == 0.0f) return p;
    const double a = degrees * std::numbers::pi / 180.0;
    const double cs = std::cos(a), sn = std::sin(a);
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {static_cast<float>(c.x + dx * cs - dy * sn), static_cast<float>(c.y + dx * sn + dy * cs)};
}

bool on_rotation_handle(const ScreenRect& r, Vec2 p) {
    const Vec2 h = rotation_handle_point(r);
    return std::hypot(h.x - p.x, h.y - p.y) <= HANDLE_PICK_RADIUS;
}

bool object_holds(const Obj& o, const PageMapping& m, Vec2 p) {
    const ScreenRect r = m.to_screen(o.rect);
    // Turning the point back is the same as turning the rectangle, and leaves a plain containment
    // test. The page's angle holds on screen because the mapping scales both axes alike.
    return r.contains(o.rotation == 0.0f ? p : turn_about(p, r.center(), -o.rotation));
}

std::optional<std::size_t> hit_test(const Page& page, const PageMapping& m, Vec2 p) {
    // Later objects lie on top, so the search runs from the end; testing before the decrement
    // keeps the unsigned index from wrapping on an empty page.
    for (std::size_t i = page.objs.size(); i-- > 0;)
        if (!page.objs[i].hidden && object_holds(page.objs[i], m, p)) return i;
    return std::nullopt;
}

std::optional<R> resize_turned(const R& start, float degrees, std::uint8_t handle, Vec2 d, bool keep_proportions) {
    const Snap none{false, 0};
    // The movement is a vector, so it turns about the origin, not about the object's centre.
    const Vec2 local = turn_about(d, Vec2{}, -degrees);
    const std::optional<R> r = keep_proportions ? resize_keeping_proportions(start, handle, local, none)
                                                : resize_rect(start, handle, local, none);
    if (!r || degrees == 0.0f) return r;
    // Each rectangle turns about its own centre: move the new one by
    // (I − turn)(c − c′) so the opposite corner keeps its place.
    const Vec2 c{start.x + start.w / 2, start.y + start.h / 2}, c2{r->x + r->w / 2, r->y + r->h / 2};
    const Vec2 back{c.x - c2.x, c.y - c2.y};
    const Vec2 turned = turn_about(back, Vec2{}, degrees);
    // For a 100 x 50 rectangle at the origin turned by 90 degrees, dragging the right handle 20
    // down the page widens it to 120 and moves its centre by 10. The correction puts it at (-10,
    // 10), and the middle of its left side stays at (50, -25) on the page.
    return R{r->x + back.x - turned.x, r->y + back.y - turned.y, r->w, r->h};
}

float angle_about(Vec2 p, Vec2 c) {
    return static_cast<float>(std::atan2(p.y - c.y, p.x - c.x) * 180.0 / std::numbers::pi);
}

float turned_rotation(float start, float turned_by, float step) {
    float r = normalized_rotation(start + turned_by);
    // Rounding to a step can carry the angle out of the normal range again, hence the second
    // normalisation.
    if (step > 0) r = normalized_rotation(std::round(r / step) * step);
    return r;
}

float fit_zoom(Vec2 area_size, Vec2 page_size) {
    if (!(page_size.x > 0) || !(page_size.y > 0)) return 1.0f;
    const float zx = (area_size.x - 2 * FIT_MARGIN) / page_size.x;
    const float zy = (area_size.y - 2 * FIT_MARGIN) / page_size.y;
    // The smaller ratio lets both sides fit. An area narrower than its two margins gives a
    // negative ratio, which the clamp brings up to ZOOM_MIN.
    return std::clamp(std::min(zx, zy), ZOOM_MIN, ZOOM_MAX);
}

float snap(float v, Snap s) {
    if (!s.on || !(s.grid > 0.0f)) return v;
    // std::round takes halves away from zero; adding 0 turns a -0 from the
    // negative side into 0, which the fields would show as "-0.0".
    return std::round(v / s.grid) * s.grid + 0.0f;
}

R move_rect(const R& start, Vec2 d, Snap s) {
    // The resulting position snaps, not the movement, so an object off the grid lands on it: x 13
    // moved by 4 on a grid of 10 goes to 20.
    return R{snap(start.x + d.x, s), snap(start.y + d.y, s), start.w, start.h};
}

std::optional<R> resize_rect(const R& start, std::uint8_t handle, Vec2 d, Snap s) {
    const float x0 = start.x, y0 = start.y, w0 = start.w, h0 = start.h;
    R r = start;
    // Left and top edges move (their position snaps); right and bottom edges
    // change the size (the size snaps).
    const bool left = handle == 0 || handle == 6 || handle == 7;
    const bool top = handle == 0 || handle == 1 || handle == 2;
    const bool right = handle == 2 || handle == 3 || handle == 4;
    const bool bottom = handle == 4 || handle == 5 || handle == 6;
    if (handle > 7) return std::nullopt;
    if (left) {
        r.x = snap(x0 + d.x, s);
        // The width follows from the snapped edge so that the right edge stays: x 13, width 40 and
        // a drag of 4 on a grid of 10 give x 20 and width 33, still ending at 53.
        r.w = x0 + w0 - r.x;
    }
    if (right) r.w = snap(w0 + d.x, s);
    if (top) {
        r.y = snap(y0 + d.y, s);
        r.h = y0 + h0 - r.y;
    }
    if (bottom) r.h = snap(h0 + d.y, s);
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(r.w >= MIN_OBJECT_SIZE) || !(r.h >= MIN_OBJECT_SIZE)) return std::nullopt;
    return r;
}

std::optional<R> resize_keeping_proportions(const R& start, std::uint8_t handle, Vec2 d, Snap s) {
    // A side handle has no second direction to follow, and a start without width or height has no
    // proportions to keep.
    if (!is_corner_handle(handle) || !(start.w > 0) || !(start.h > 0)) return resize_rect(start, handle, d, s);
    const bool left = handle == 0 || handle == 6, top = handle == 0 || handle == 2;
    // The sizes the free resize would give, unsnapped, and which side leads.
    const float w = left ? start.w - d.x : start.w + d.x;
    const float h = top ? start.h - d.y : start.h + d.y;
    // The larger relative size leads. Dragging the bottom-right corner of a 100 x 50 rectangle by
    // (20, 5) gives ratios of 1.2 and 1.1, so the width leads and the result is 120 x 60.
    const bool by_width = w / start.w >= h / start.h;
    float scale;
    if (by_width) {
        const float edge = left ? snap(start.x + d.x, s) : start.x + snap(start.w + d.x, s);
        scale = (left ? start.x + start.w - edge : edge - start.x) / start.w;
    } else {
        const float edge = top ? snap(start.y + d.y, s) : start.y + snap(start.h + d.y, s);
        scale = (top ? start.y + start.h - edge : edge - start.y) / start.h;
    }
    R r{0, 0, start.w * scale, start.h * scale};
    // The leading side is taken straight from the snapped edge again, since dividing and
    // multiplying by the start size could leave it slightly off the grid.
    if (by_width) r.w = left ? start.x + start.w - snap(start.x + d.x, s) : snap(start.w + d.x, s);
    else r.h = top ? start.y + start.h - snap(start.y + d.y, s) : snap(start.h + d.y, s);
    if (!(r.w >= MIN_OBJECT_SIZE) || !(r.h >= MIN_OBJECT_SIZE)) return std::nullopt;
    // Placing the rectangle from its final size holds the opposite corner still, also for the side
    // that only followed.
    r.x = left ? start.x + start.w - r.w : start.x;
    r.y = top ? start.y + start.h - r.h : start.y;
    return r;
}

std::optional<R> bounds_of(const std::vector<R>& rects) {
    if (rects.empty()) return std::nullopt;
    float x0 = rects[0].x, y0 = rects[0].y, x1 = rects[0].x + rects[0].w, y1 = rects[0].y + rects[0].h;
    for (const R& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    return R{x0, y0, x1 - x0, y1 - y0};
}

R scale_into(const R& obj, const R& from, const R& to) {
    // Bounds with no width or height, such as those of a level line, keep a scale of 1 on that
    // axis instead of dividing by zero.
    const float sx = from.w != 0 ? to.w / from.w : 1.0f, sy = from.h != 0 ? to.h / from.h : 1.0f;
    return R{to.x + (obj.x - from.x) * sx, to.y + (obj.y - from.y) * sy, obj.w * sx, obj.h * sy};
}

SnapTargets snap_targets(const Page& page, const Selection& moving) {
    SnapTargets t;
    t.xs = {0, page.w / 2, page.w};
    t.ys = {0, page.h / 2, page.h};
    for (const Obj& o : page.objs) {
        // Moving objects are left out because their old edges would pull the selection back to
        // where it started.
        if (o.hidden || is_selected(moving, o.id)) continue;
        const R b = turned_bounds(o);
        t.xs.insert(t.xs.end(), {b.x, b.x + b.w / 2, b.x + b.w});
        t.ys.insert(t.ys.end(), {b.y, b.y + b.h / 2, b.y + b.h});
    }
    return t;
}

SnapTargets snap_targets(const Page& page, const Selection& moving, float margin) {
    SnapTargets t = snap_targets(page, moving);
    for (const PageGuide& g : page.guides) (g.vertical ? t.xs : t.ys).push_back(g.at);
    if (margin > 0) {
        t.xs.insert(t.xs.end(), {margin, page.w - margin});
        t.ys.insert(t.ys.end(), {margin, page.h - margin});
    }
    return t;
}

std::optional<std::size_t> pick_page_guide(const Page& page, const PageMapping& m, Vec2 p, float reach) {
    std::optional<std::size_t> best;
    // Starting from the reach makes a guide exactly that far away count. Of guides equally near,
    // the last in the list wins.
    float best_d = reach;
    for (std::size_t i = 0; i < page.guides.size(); ++i) {
        const PageGuide& g = page.guides[i];
        const Vec2 s = m.to_screen(Vec2{g.at, g.at});
        const float d = std::fabs(g.vertical ? p.x - s.x : p.y - s.y);
        if (d <= best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

namespace {

// The shift that puts the nearest of `edges` on the nearest target within
// the tolerance, and that target.
std::optional<std::pair<float, float>> nearest_snap(const std::array<float, 3>& edges, const std::vector<float>& targets,
                                                    float tolerance) {
    std::optional<std::pair<float, float>> best;
    for (float e : edges)
        for (float t : targets) {
            const float shift = t - e;
            // The strict comparison keeps the first of equal shifts, so the lower edge goes before
            // the centre and the centre before the upper edge.
            if (std::fabs(shift) <= tolerance && (!best || std::fabs(shift) < std::fabs(best->first)))
                best = std::make_pair(shift, t);
        }
    return best;
}

}  // namespace

R snap_move(const R& start, Vec2 d, Snap grid, const SnapTargets& targets, float tolerance, std::vector<Guide>* guides) {
    // Targets are measured from the free position, not the gridded one, so the grid can't carry an
    // edge out of a target's reach. A 100 wide rectangle moved from 0 to 47 has its right edge at
    // 147; a target at 148 with tolerance 4 puts it at x 48, where a grid of 10 would have given
    // 50.
    R r{start.x + d.x, start.y + d.y, start.w, start.h};
    const R gridded = move_rect(start, d, grid);
    // Cleared before either axis is tried, so guides of the previous pointer position don't stay
    // when nothing snaps.
    if (guides) guides->clear();
    if (auto sx = nearest_snap({r.x, r.x + r.w / 2, r.x + r.w}, targets.xs, tolerance)) {
        r.x += sx->first;
        if (guides) guides->push_back(Guide{true, sx->second});
    } else {
        r.x = gridded.x;
    }
    if (auto sy = nearest_snap({r.y, r.y + r.h / 2, r.y + r.h}, targets.ys, tolerance)) {
        r.y += sy->first;
        if (guides) guides->push_back(Guide{false, sy->second});
    } else {
        r.y = gridded.y;
    }
    return r;
}

std::vector<double> grid_lines(double extent, double pitch, double zoom, double visible_min, double visible_max) {
    std::vector<double> out;
    if (!(pitch > 0.0) || !std::isfinite(pitch) || !(extent >= 0.0) || !std::isfinite(extent) || !(zoom > 0.0) ||
        !std::isfinite(zoom))
        return out;
    double step = pitch;
    // A whole multiple keeps the remaining lines on true grid positions: pitch 1 at zoom 0.5 is
    // half a point on screen, so every fourth line is kept.
    if (pitch * zoom < GRID_MIN_SPACING) step = pitch * std::ceil(GRID_MIN_SPACING / (pitch * zoom));
    // A product of pitch and zoom so small that it becomes zero makes the step infinite.
    if (!std::isfinite(step) || !(step > 0.0)) return out;
    const double lo = std::max(0.0, visible_min);
    const double hi = std::min(extent, visible_max);
    if (!(lo <= hi)) return out;
    const double first = std::ceil(lo / step);
    const double last = std::floor(hi / step);
    if (!(first <= last)) return out;
    // The screen bounds the count; the cap only guards a caller that passes
    // an unbounded visible range.
    const double count = std::min(last - first + 1.0, 100000.0);
    out.reserve(static_cast<std::size_t>(count));
    // Each line is multiplied out from its index, so rounding errors don't add up across the page.
    for (double n = 0; n < count; n += 1.0) out.push_back((first + n) * step);
    return out;
}

float drawn_width(float width, float zoom) {
    const float w = width * zoom;
    return w > 0.5f ? w : 0.5f;  // NaN lands on 0.5 too
}

std::uint8_t picture_tint_alpha(float opacity) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined. The conversion
    // below truncates, so 0.5 gives 127.
    const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(o * 255.0f);
}

bool ellipse_is_circle(float rx, float ry) { return std::fabs(rx - ry) < 1.0f; }

std::array<Vec2, ELLIPSE_POINTS> ellipse_polygon(Vec2 c, float rx, float ry) {
    std::array<Vec2, ELLIPSE_POINTS> pts;
    for (int k = 0; k < ELLIPSE_POINTS; ++k) {
        // The points start at the right end and go clockwise on screen; the last stops one step
        // short of the first, so the outline has to be closed when drawn.
        const float t = static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / ELLIPSE_POINTS;
        pts[static_cast<std::size_t>(k)] = {c.x + rx * std::cos(t), c.y + ry * std::sin(t)};
    }
    return pts;
}

std::array<Vec2, 2> line_segment(const ScreenRect& r, LineDir dir) {
    if (dir == LineDir::Up) return {Vec2{r.min.x, r.max.y}, Vec2{r.max.x, r.min.y}};
    return {r.min, r.max};
}

float page_render_scale(float zoom) {
    const float s = zoom * 2.0f;
    return std::isnan(s) ? 1.0f : std::clamp(s, 1.0f, 3.0f);
}

// The band lets one texture serve a range of zooms: made at 2 pixels per point, it holds for
// wanted scales from 1 to 2.5.
bool page_texture_serves(float have, float want) { return have >= want * 0.8f && have <= want * 2.0f; }

}  // namespace hm
