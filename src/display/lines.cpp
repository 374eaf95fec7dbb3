/*
 * Walks paths by distance to cut dashed strokes into pieces, and builds the separate filled shapes
 * that finish the ends of a line. For dashes, a path is first flattened to polylines, then
 * dash_pieces() steps along each one with the lengths from dash_pattern(), carrying its place in
 * the pattern across corners. line_items() works apart from that: it flips the line's rectangle
 * into paper space, emits the segment and then the two ends, and leaves the dashing to whoever
 * draws the segment's stroke. Nothing is kept between calls.
 */
#include "display/lines.h"

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// Distance of a cubic's control points from its ends, as a share of the radius, that makes four
// cubics pass for a circle.
constexpr float kCircle = 0.5522848f;

float length(Pt a, Pt b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The path as polylines, one per subpath, curves cut into short chords;
// each knows whether it was closed.
struct Polyline {
    std::vector<Pt> pts;
    bool closed = false;
};

// `at` indexes the next unread point, so each case must advance it by exactly the number of points
// its verb owns, or every later verb reads the wrong ones.
std::vector<Polyline> flatten(const Path& path) {
    std::vector<Polyline> out;
    std::size_t at = 0;
    // Lets a path that draws before any Move still have a polyline to add to.
    auto current = [&]() -> Polyline& {
        if (out.empty()) out.emplace_back();
        return out.back();
    };
    for (PathVerb v : path.verbs) {
        switch (v) {
            case PathVerb::Move:
                out.emplace_back().pts.push_back(path.pts[at]);
                at += 1;
                break;
            case PathVerb::Line:
                current().pts.push_back(path.pts[at]);
                at += 1;
                break;
            case PathVerb::Cubic: {
                Polyline& pl = current();
                // With no current point, the curve starts at its own first control point.
                const Pt p0 = pl.pts.empty() ? path.pts[at] : pl.pts.back();
                const Pt c1 = path.pts[at], c2 = path.pts[at + 1], p3 = path.pts[at + 2];
                const float around = length(p0, c1) + length(c1, c2) + length(c2, p3);
                // The control polygon is never shorter than the curve, so chords come out at about
                // 1.5 points or less: 30 points around gives 20 chords. The cap of 200 is reached
                // at 300 points, beyond which chords grow longer.
                const int n = std::clamp(static_cast<int>(std::ceil(around / 1.5f)), 2, 200);
                for (int i = 1; i <= n; ++i) {
                    const float t = static_cast<float>(i) / n, u = 1 - t;
                    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    pl.pts.push_back({a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
                }
                at += 3;
                break;
            }
            case PathVerb::Close:
                if (!out.empty()) {
                    out.back().closed = true;
                    // Drawing after a close starts from the subpath's start.
                    const Pt start = out.back().pts.front();
                    // If a Move follows instead, this polyline stays at one point, and
                    // dash_pieces() passes over it.
                    out.emplace_back().pts.push_back(start);
                }
                break;
            case PathVerb::Rect: {
                const Pt o = path.pts[at], s = path.pts[at + 1];
                Polyline& pl = out.emplace_back();
                pl.pts = {o, {o.x + s.x, o.y}, {o.x + s.x, o.y + s.y}, {o.x, o.y + s.y}};
                pl.closed = true;
                at += 2;
                break;
            }
        }
    }
    return out;
}

}  // namespace

// The floor on the width keeps the period above zero, so the walk in dash_pieces() always
// advances. A dashed stroke 2 wide gives 6 on and 4 off; a dotted one gives 0 and 4.
std::array<float, 2> dash_pattern(const Stroke& s) {
    const float w = std::max(s.width, 0.1f);
    if (s.dash == LineDash::Dotted) return {0.0f, 2 * w};
    return {3 * w, 2 * w};
}

std::vector<std::vector<Pt>> dash_pieces(const Path& path, const Stroke& s) {
    std::vector<std::vector<Pt>> out;
    if (s.dash == LineDash::Solid) return out;
    const auto [on, off] = dash_pattern(s);
    const bool dots = on == 0;
    for (Polyline& pl : flatten(path)) {
        if (pl.pts.size() < 2) continue;
        if (pl.closed) pl.pts.push_back(pl.pts.front());
        // Distance into the pattern's period; drawing while below `on`.
        float into = 0;
        // `drawing` and `into` live outside the segment loop, so a dash can bend round a corner:
        // the piece then holds the corner point as well.
        bool drawing = true;
        std::vector<Pt> piece{pl.pts[0]};
        if (dots) out.push_back({pl.pts[0]});
        for (std::size_t i = 1; i < pl.pts.size(); ++i) {
            const Pt a = pl.pts[i - 1], b = pl.pts[i];
            const float len = length(a, b);
            float done = 0;
            // A segment of no length never enters the loop, which also keeps the division by `len`
            // below from meeting zero.
            while (len - done > 1e-6f) {
                const float left = (drawing ? on : off) - into;  // until the pattern turns
                const float step = std::min(left, len - done);
                done += step;
                into += step;
                const float t = done / len;
                const Pt p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                if (drawing && !dots) piece.push_back(p);
                // The tolerance makes the pattern turn even when rounding leaves `into` a hair
                // short, instead of taking another tiny step.
                if (into >= (drawing ? on : off) - 1e-6f) {
                    into = 0;
                    if (drawing) {
                        if (!dots && piece.size() >= 2) out.push_back(std::move(piece));
                        piece.clear();
                    } else {
                        if (dots) out.push_back({p});
                        else piece = {p};
                    }
                    drawing = !drawing;  // a dot has no length: straight on into the gap
                }
            }
        }
        // Keeps a last dash cut short by the end of the path; one that only began at the very end
        // has a single point and is dropped.
        if (!dots && drawing && piece.size() >= 2) out.push_back(std::move(piece));
    }
    return out;
}

void line_items(const Line& l, const R& r, float page_h, std::vector<PathItem>& out) {
    Pt a, b;  // paper space, start then end
    // Model y runs down and paper y up, hence the flip: on a page 800 high, a rectangle at (10,
    // 20) sized 100 by 50 gives (10, 780) to (110, 730) for Down.
    if (l.dir == LineDir::Down) a = {r.x, page_h - r.y}, b = {r.x + r.w, page_h - (r.y + r.h)};
    else a = {r.x, page_h - (r.y + r.h)}, b = {r.x + r.w, page_h - r.y};
    const float w = l.stroke.width, len = length(a, b);
    // A line of no length takes a rightward direction, so its ends can still be built without
    // dividing by zero.
    const Pt dir = len > 0 ? Pt{(b.x - a.x) / len, (b.y - a.y) / len} : Pt{1, 0};
    const float head = arrow_length(w), half = arrow_half_width(w);
    // Under a head the segment stops halfway into it, so no butt end shows
    // past its sides and none past its point.
    const float cut_a = l.start == LineEnd::Arrow ? std::min(head / 2, len / 2) : 0;
    const float cut_b = l.end == LineEnd::Arrow ? std::min(head / 2, len / 2) : 0;
    PathItem seg;
    // `figure` stays Figure::Path, since a shortened segment is no longer the diagonal of `rect`.
    seg.stroke = l.stroke;
    seg.rect = r;
    seg.dir = l.dir;
    seg.path.move({a.x + dir.x * cut_a, a.y + dir.y * cut_a});
    seg.path.line({b.x - dir.x * cut_b, b.y - dir.y * cut_b});
    out.push_back(std::move(seg));
    // `towards` is a unit vector pointing out of the line at `tip`; the head's base lies back
    // along it, with the two corners set off at right angles.
    auto end_item = [&](LineEnd kind, Pt tip, Pt towards) {
        PathItem item;
        item.fill = l.stroke.color;
        item.rect = r;
        const bool plain = kind == LineEnd::None;
        // A solid line keeps the round end the plain segment has.
        if (plain && l.stroke.dash != LineDash::Solid) return;
        if (kind == LineEnd::Arrow) {
            const Pt base{tip.x - towards.x * head, tip.y - towards.y * head};
            const Pt n{-towards.y * half, towards.x * half};
            item.path.move(tip);
            item.path.line({base.x + n.x, base.y + n.y});
            item.path.line({base.x - n.x, base.y - n.y});
            item.path.close();
        } else {
            // A chosen circle stands out; a plain end is the stroke's round cap.
            const float rad = plain ? w / 2 : 1.5f * w + 1.5f;
            const float k = kCircle * rad;
            const Pt c = tip;
            item.path.move({c.x + rad, c.y});
            item.path.cubic({c.x + rad, c.y + k}, {c.x + k, c.y + rad}, {c.x, c.y + rad});
            item.path.cubic({c.x - k, c.y + rad}, {c.x - rad, c.y + k}, {c.x - rad, c.y});
            item.path.cubic({c.x - rad, c.y - k}, {c.x - k, c.y - rad}, {c.x, c.y - rad});
            item.path.cubic({c.x + k, c.y - rad}, {c.x + rad, c.y - k}, {c.x + rad, c.y});
            item.path.close();
        }
        out.push_back(std::move(item));
    };
    end_item(l.start, a, Pt{-dir.x, -dir.y});
    end_item(l.end, b, dir);
}

}  // namespace hm
