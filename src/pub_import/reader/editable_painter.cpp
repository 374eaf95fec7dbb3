#include "pub_import/reader/editable_painter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "layout/layout.h"
#include "model/json.h"
#include "picture/picture.h"
#include "base/utf8.h"
#include "base/bytes.h"

namespace hm::pub_detail {

namespace {

using librevenge::RVNGProperty;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

// Thrown out of a callback when a limit is reached; libmspub either lets it
// through or gives up parsing, and the flag tells the caller why.
struct LimitReached {};

// Nothing on a page lies farther out than this (points); Publisher's own
// pages are at most a few thousand points wide.
constexpr double MAX_COORD = 1.0e6;
constexpr double EPS = 0.01;  // points: closer than this is the same place
// A page side above this makes startPage fall back to A4.
constexpr double MAX_PAGE = 1.0e5;
constexpr std::size_t MAX_IMAGE_BYTES = std::size_t(256) << 20;

// A missing property reads as an empty string, so callers can compare the result without a null
// check of their own.
std::string str(const RVNGProperty* p) { return p ? std::string(p->getStr().cstr()) : std::string(); }

// A length in points, when the property is one and is a sane number.
std::optional<double> length_pt(const RVNGProperty* p) {
    if (!p) return std::nullopt;
    double v = p->getDouble();
    switch (p->getUnit()) {
        case librevenge::RVNG_INCH:
        case librevenge::RVNG_GENERIC:  // libmspub writes plain numbers in inches
            v *= 72.0;
            break;
        case librevenge::RVNG_POINT:
            break;
        case librevenge::RVNG_TWIP:
            // Twenty twips make a point: 240 twips come out as 12 points.
            v /= 20.0;
            break;
        default:
            // Percentages and unitless kinds end here, so a relative value is never taken for a
            // distance.
            return std::nullopt;
    }
    // The bound is tested after conversion, so it holds in points whatever the unit was. NaN and
    // infinity are refused with it.
    if (!std::isfinite(v) || std::fabs(v) > MAX_COORD) return std::nullopt;
    return v;
}

// A fraction from a percentage property (100% is 1.0).
std::optional<double> fraction(const RVNGProperty* p) {
    if (!p || p->getUnit() != librevenge::RVNG_PERCENT) return std::nullopt;
    // librevenge already stores a percentage as a fraction, so there is no division by 100 here.
    double v = p->getDouble();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Gives a whole number within lo and hi, or nothing; a value outside is refused, not clamped. The
// range is tested before the cast because converting a double that does not fit a long is
// undefined. Fractions are cut off, so 2.7 becomes 2.
std::optional<long> integer(const RVNGProperty* p, long lo, long hi) {
    if (!p) return std::nullopt;
    double v = p->getDouble();
    if (!std::isfinite(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi)) return std::nullopt;
    return static_cast<long>(v);
}

std::optional<Pt> point(const RVNGPropertyList& l, const char* xn = "svg:x", const char* yn = "svg:y") {
    auto x = length_pt(l[xn]), y = length_pt(l[yn]);
    if (!x || !y) return std::nullopt;
    return Pt{*x, *y};
}

// x, y, width and height as a rectangle with a positive size inside the
// coordinate bounds.
std::optional<R> frame_rect(const RVNGPropertyList& l) {
    auto x = length_pt(l["svg:x"]), y = length_pt(l["svg:y"]);
    auto w = length_pt(l["svg:width"]), h = length_pt(l["svg:height"]);
    // All four values must be there. The position may be negative, but a zero or negative size
    // gives no rectangle.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return R{static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*w), static_cast<float>(*h)};
}

// Each axis is compared by itself. Closeness does not carry over: a may match b and b match c
// while a and c are too far apart.
bool same(Pt a, Pt b) { return std::fabs(a.x - b.x) <= EPS && std::fabs(a.y - b.y) <= EPS; }

R bbox(const std::vector<Pt>& pts) {
    // The list must hold at least one point, as the first one seeds all four bounds.
    double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const Pt& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return R{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
}

// p lies on the segment a-b (within EPS of the line, between the ends).
bool between(Pt a, Pt p, Pt b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = std::hypot(dx, dy);
    // The ends coincide, so there is no direction to measure along and p has to be at the same
    // place.
    if (len <= EPS) return same(a, p);
    double cross = dx * (p.y - a.y) - dy * (p.x - a.x);
    // The cross product is the distance from the line times len, so both sides are scaled by len.
    // For a=(0,0), b=(10,0), p=(5,0.005) it is 0.05 against a bound of 0.1, and p counts as on the
    // line.
    if (std::fabs(cross) > EPS * len) return false;
    double t = (p.x - a.x) * dx + (p.y - a.y) * dy;
    // t is the distance along the segment times len, so it runs from 0 at a to len squared at b,
    // with EPS of slack at either end.
    return t >= -EPS * len && t <= len * len + EPS * len;
}

// The tolerance scales with the larger value: with 0.02, 100 and 98 match and 100 and 97 do not.
// Two zeros match.
bool near_rel(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(std::fabs(a), std::fabs(b)); }

HAlign align_of(const std::string& s) {
    if (s == "center") return HAlign::Center;
    if (s == "right" || s == "end") return HAlign::Right;
    return HAlign::Left;  // left, start, justify, full
}

VAlign valign_of(const std::string& s) {
    if (s == "middle" || s == "center") return VAlign::Middle;
    if (s == "bottom") return VAlign::Bottom;
    return VAlign::Top;
}

bool is_bold(const RVNGProperty* p) {
    std::string w = str(p);
    if (w == "bold" || w == "bolder") return true;
    // Other words such as "normal", and an empty value, are not bold; only a leading digit lets
    // the text be read as a numeric weight.
    if (w.empty() || !(w[0] >= '0' && w[0] <= '9')) return false;
    // "700" is bold and "500" is not.
    return std::atoi(w.c_str()) >= 600;
}

std::uint8_t alpha_of(std::optional<double> opacity) {
    // Without a stated opacity the colour is opaque.
    if (!opacity) return 255;
    double a = std::clamp(*opacity, 0.0, 1.0);
    // Rounded to nearest, so 0.5 gives 127.5 and then 128.
    return static_cast<std::uint8_t>(std::lround(a * 255.0));
}

// What the stored picture bytes must be: a picture the decoder takes (by
// its signature and headers), of a size it will decode.
bool drawable_image(const ByteVec& b) {
    const Result<PictureInfo> info = picture_info(ByteSpan(b.data(), b.size()));
    return info && picture_decode_bytes(*info) <= kPictureDecodeLimit;
}

// The bytes of one binary-data property (librevenge hands them over as
// base64), when they are a picture we can draw.
std::optional<ByteVec> image_from(const RVNGProperty* data) {
    if (!data) return std::nullopt;
    librevenge::RVNGString b64 = data->getStr();
    // Four base64 characters carry three bytes, so the decoded size can be estimated, and a
    // picture beyond the limit refused, before anything is decoded.
    if (b64.size() <= 0 || static_cast<std::size_t>(b64.size()) / 4 * 3 > MAX_IMAGE_BYTES) return std::nullopt;
    librevenge::RVNGBinaryData bin(b64);
    if (bin.empty() || !bin.getDataBuffer()) return std::nullopt;
    // Copied out because the decoded buffer belongs to bin, which is gone when this function
    // returns.
    ByteVec bytes(bin.getDataBuffer(), bin.getDataBuffer() + bin.size());
    if (!drawable_image(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

// ---- Geometry ---------------------------------------------------------------

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
// A turned outline is searched for among at most this many corners: a
// star of the most points we draw has twice as many.
constexpr std::size_t MAX_FIT_CORNERS = 2 * static_cast<std::size_t>(SHAPE_LIMITS.max_points);

Pt turned(Pt p, Pt about, double degrees) {
    const double c = std::cos(degrees * DEG), s = std::sin(degrees * DEG);
    const double dx = p.x - about.x, dy = p.y - about.y;
    return {about.x + c * dx - s * dy, about.y + s * dx + c * dy};
}

Pt mean_of(const std::vector<Pt>& pts) {
    Pt m;
    for (const Pt& p : pts) m.x += p.x, m.y += p.y;
    m.x /= static_cast<double>(pts.size());
    m.y /= static_cast<double>(pts.size());
    return m;
}

double angle_of(Pt from, Pt to) { return std::atan2(to.y - from.y, to.x - from.x) / DEG; }

// Within a thousandth of a degree of a quarter turn is that quarter turn:
// the file's numbers went through inches and back.
double snapped(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    const double q = std::round(r / 90.0) * 90.0;
    if (std::fabs(r - q) < 1e-3) r = q;
    return r >= 360.0 ? r - 360.0 : r;
}

// `box` found in a frame turned back by `degrees` about `pivot`, as the rect
// that, turned by `degrees` about its own centre, lies where the outline did.
R placed(const R& box, Pt pivot, double degrees) {
    const Pt c{box.x + box.w / 2.0, box.y + box.h / 2.0};
    const Pt at = turned(c, pivot, degrees);
    return R{static_cast<float>(at.x - box.w / 2.0), static_cast<float>(at.y - box.h / 2.0), box.w, box.h};
}

// The corner list of points: repeats and points on the way between their
// neighbours dropped. `closed` becomes true when the list comes back to its
// start. Empty when a point is not finite.
std::vector<Pt> corners_of(const std::vector<Pt>& pts, bool& closed) {
    std::vector<Pt> p;
    for (const Pt& q : pts) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {};
        if (p.empty() || !same(p.back(), q)) p.push_back(q);
    }
    if (p.size() > 2 && same(p.front(), p.back())) {
        p.pop_back();
        closed = true;
    }
    for (bool changed = true; changed && p.size() > 2;) {
        changed = false;
        const std::size_t n = p.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!closed && (i == 0 || i == n - 1)) continue;
            Pt a = p[(i + n - 1) % n], b = p[(i + 1) % n];
            if (between(a, p[i], b)) {
                p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                break;
            }
        }
    }
    return p;
}

// Four corners at right angles: a rectangle, turned by the direction of its
// first side (libmspub starts at the shape's own top-left corner and goes
// along its top). Plain shapes keep the least turn that draws the same.
std::optional<Classified> right_angled(const std::vector<Pt>& p) {
    if (p.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const Pt a = p[i], b = p[(i + 1) % 4], c = p[(i + 2) % 4];
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (lu <= EPS || lv <= EPS || std::fabs(ux * vx + uy * vy) > 1e-3 * lu * lv) return std::nullopt;
    }
    Classified out;
    out.kind = Outline::Rect;
    const double first = snapped(angle_of(p[0], p[1]));
    const double w = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), h = std::hypot(p[2].x - p[1].x, p[2].y - p[1].y);
    const Pt c = mean_of(p);
    // Listed the other way round, the shape was mirrored: which way it
    // stood is lost with the mirror.
    const double area = (p[1].x - p[0].x) * (p[2].y - p[1].y) - (p[1].y - p[0].y) * (p[2].x - p[1].x);
    out.turn = static_cast<float>(area > 0 ? first : std::fmod(first, 90.0));
    double least = std::fmod(first, 90.0);
    const bool swap = std::fmod(first, 180.0) >= 90.0;
    const double lw = swap ? h : w, lh = swap ? w : h;
    if (least == 0.0) {
        out.rect = bbox(p);
    } else {
        out.rect = R{static_cast<float>(c.x - lw / 2), static_cast<float>(c.y - lh / 2), static_cast<float>(lw),
                     static_cast<float>(lh)};
        out.rotation = static_cast<float>(least);
    }
    return out;
}

// How far, at most, a corner of the file's outline may lie from ours.
double fit_tolerance(const R& r) { return std::max(0.5, 0.02 * std::max(r.w, r.h)); }

// How far the given corners lie from ours at most, matched in the same
// order, starting anywhere, either way round; infinity once past `tol`.
double corner_error(const std::vector<Pt>& given, const std::vector<Pt>& ours, double tol) {
    const double none = std::numeric_limits<double>::infinity();
    const std::size_t n = given.size();
    if (n != ours.size() || n == 0) return none;
    std::size_t start = 0;
    double best = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::hypot(given[i].x - ours[0].x, given[i].y - ours[0].y);
        if (best < 0 || d < best) best = d, start = i;
    }
    double least = none;
    for (int dir : {1, -1}) {
        double worst = 0;
        for (std::size_t k = 0; k < n && worst <= tol; ++k) {
            const std::size_t j = dir > 0 ? (start + k) % n : (start + n - k) % n;
            worst = std::max(worst, std::hypot(given[j].x - ours[k].x, given[j].y - ours[k].y));
        }
        if (worst <= tol) least = std::min(least, worst);
    }
    return least;
}

// Vertex k of n round the unit circle, the first at the top (y down).
Pt around(int k, int n, double radius) {
    const double a = -PI / 2 + 2.0 * PI * k / n;
    return {radius * std::cos(a), radius * std::sin(a)};
}

std::vector<Pt> fitted(const std::vector<Pt>& unit, const R& r) {
    double x0 = unit[0].x, x1 = x0, y0 = unit[0].y, y1 = y0;
    for (Pt p : unit) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const double sx = x1 > x0 ? r.w / (x1 - x0) : 0, sy = y1 > y0 ? r.h / (y1 - y0) : 0;
    std::vector<Pt> out;
    out.reserve(unit.size());
    for (Pt p : unit) out.push_back({r.x + (p.x - x0) * sx, r.y + (p.y - y0) * sy});
    return out;
}

// The figure kinds whose corners could be these, with their parameters read
// off the corners in an upright frame; same_corners then decides.
std::vector<Shape> figure_guesses(const std::vector<Pt>& q, const R& b) {
    std::vector<Shape> out;
    const std::size_t n = q.size();
    auto top = [&] {
        std::size_t t = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (q[i].y < q[t].y) t = i;
        return t;
    };
    if (n == 3) {
        Shape s;
        s.kind = ShapeKind::Triangle;
        s.apex = static_cast<float>(std::clamp((q[top()].x - b.x) / b.w, 0.0, 1.0));
        out.push_back(s);
    }
    if (n == 7) {
        // The neck is where the head meets the top; the shaft's ends lie on the left side.
        Shape s;
        s.kind = ShapeKind::Arrow;
        s.head = static_cast<float>((b.x + b.w - q[top()].x) / b.w);
        std::vector<double> left;
        for (const Pt& p : q)
            if (std::fabs(p.x - b.x) <= fit_tolerance(b)) left.push_back(p.y);
        if (left.size() == 2) {
            s.shaft = static_cast<float>(std::fabs(left[0] - left[1]) / b.h);
            if (s.head >= SHAPE_LIMITS.min_head && s.head <= SHAPE_LIMITS.max_head && s.shaft >= SHAPE_LIMITS.min_shaft &&
                s.shaft <= SHAPE_LIMITS.max_shaft)
                out.push_back(s);
        }
    }
    if (n >= 4 && n <= static_cast<std::size_t>(SHAPE_LIMITS.max_sides)) {
        Shape s;
        s.kind = ShapeKind::Polygon;
        s.sides = static_cast<int>(n);
        out.push_back(s);
    }
    if (n % 2 == 0 && n / 2 >= static_cast<std::size_t>(SHAPE_LIMITS.min_points) &&
        n / 2 <= static_cast<std::size_t>(SHAPE_LIMITS.max_points)) {
        // The inner radius from the corner after the top tip, read in the
        // frame of the outer tips (they span the box unless the inner
        // corners stand out, which same_corners then refuses).
        const int tips = static_cast<int>(n / 2);
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        for (int k = 0; k < tips; ++k) {
            const Pt u = around(k, tips, 1.0);
            x0 = std::min(x0, u.x), x1 = std::max(x1, u.x), y0 = std::min(y0, u.y), y1 = std::max(y1, u.y);
        }
        const std::size_t t = top();
        for (std::size_t next : {(t + 1) % n, (t + n - 1) % n}) {
            const double ux = x0 + (q[next].x - b.x) / b.w * (x1 - x0);
            const double uy = y0 + (q[next].y - b.y) / b.h * (y1 - y0);
            Shape s;
            s.kind = ShapeKind::Star;
            s.points = tips;
            s.inner = static_cast<float>(std::hypot(ux, uy));
            if (s.inner >= SHAPE_LIMITS.min_inner && s.inner <= SHAPE_LIMITS.max_inner) out.push_back(s);
        }
    }
    return out;
}

// One of our figures, turned by some angle, with these corners. The turns
// tried come from the corners themselves: a star's or polygon's first
// corner stands straight above the corners' mean, an arrow's tip straight
// right of it, a triangle's base is level.
std::optional<Classified> fit_figure(const std::vector<Pt>& p) {
    if (p.size() < 3 || p.size() > MAX_FIT_CORNERS) return std::nullopt;
    const Pt m = mean_of(p);
    std::vector<double> turns{0.0};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const double a = angle_of(m, p[i]);
        turns.push_back(a + 90.0);
        if (p.size() == 7) turns.push_back(a);
        if (p.size() == 3)
            for (double q : {0.0, 90.0, 180.0, 270.0}) turns.push_back(angle_of(p[i], p[(i + 1) % 3]) + q);
    }
    for (double& t : turns) t = snapped(t);
    std::sort(turns.begin(), turns.end());
    turns.erase(std::unique(turns.begin(), turns.end(), [](double a, double b) { return std::fabs(a - b) < 1e-4; }),
                turns.end());
    // Quarter turns first, then the least turn: an upright shape stays
    // upright, and a triangle (which every turn of a side can draw) keeps
    // its sides along the page's where they were.
    auto rank = [](double t) {
        const bool quarter = std::fmod(t, 90.0) == 0.0;
        return std::make_pair(quarter ? 0 : 1, std::min(t, 360 - t));
    };
    std::stable_sort(turns.begin(), turns.end(), [&](double a, double b) { return rank(a) < rank(b); });
    // The closest fit wins: the tips of a many-pointed star, stretched,
    // come near each other's places at other turns too.
    std::optional<Classified> best;
    double best_error = std::numeric_limits<double>::infinity();
    std::vector<Pt> q(p.size());
    for (double t : turns) {
        for (std::size_t i = 0; i < p.size(); ++i) q[i] = turned(p[i], m, -t);
        const R b = bbox(q);
        if (!(b.w > EPS) || !(b.h > EPS)) continue;
        for (const Shape& s : figure_guesses(q, b)) {
            // A turn tried later must fit clearly better: the file's
            // rounding should not turn an upright star by a hair.
            const double tol = fit_tolerance(b);
            const double e = corner_error(q, figure_corners(s, b), tol);
            if (!(e < best_error - 0.1 * tol)) continue;
            best_error = e;
            best.emplace();
            best->kind = Outline::Figure;
            best->figure = s;
            best->rotation = static_cast<float>(t);
            best->turn = best->rotation;
            best->rect = t == 0.0 ? b : placed(b, m, t);
        }
    }
    return best;
}

// A speech bubble drawn as a rectangle (of corners `radius` round) whose
// outline goes out to one tip and back: the tip is the one corner far
// outside the box of all the others, and those all lie on that box's sides.
std::optional<Classified> bubble_of(const std::vector<Pt>& p, float radius) {
    if (p.size() < 5 || p.size() > 64) return std::nullopt;
    for (std::size_t tip = 0; tip < p.size(); ++tip) {
        std::vector<Pt> rest;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (i != tip) rest.push_back(p[i]);
        const R b = bbox(rest);
        if (!(b.w > EPS) || !(b.h > EPS)) continue;
        const double tol = fit_tolerance(b);
        const double out_x = std::max({0.0, b.x - p[tip].x, p[tip].x - (b.x + b.w)});
        const double out_y = std::max({0.0, b.y - p[tip].y, p[tip].y - (b.y + b.h)});
        if (std::hypot(out_x, out_y) <= 4 * tol) continue;
        // Which sides of the box a point lies on, as bits: left, right, top, bottom.
        auto sides = [&](const Pt& q) {
            return (std::fabs(q.x - b.x) <= tol ? 1 : 0) | (std::fabs(q.x - b.x - b.w) <= tol ? 2 : 0) |
                   (std::fabs(q.y - b.y) <= tol ? 4 : 0) | (std::fabs(q.y - b.y - b.h) <= tol ? 8 : 0);
        };
        if (!std::all_of(rest.begin(), rest.end(), [&](const Pt& q) { return sides(q) != 0; })) continue;
        // The tail leaves from a narrow base on one side, not from corners
        // (a house's roof is no tail).
        const Pt a = p[(tip + p.size() - 1) % p.size()], c = p[(tip + 1) % p.size()];
        const int sa = sides(a), sc = sides(c);
        auto one_side = [](int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; };
        if (!one_side(sa) || sa != sc) continue;
        const double side_len = (sa & 3) ? b.h : b.w;
        if (std::hypot(a.x - c.x, a.y - c.y) > 0.6 * side_len) continue;
        Classified out;
        out.kind = Outline::Figure;
        out.rect = b;
        out.figure.kind = ShapeKind::Bubble;
        out.figure.body = BubbleBody::RoundRect;
        out.figure.radius = std::min(radius, std::min(b.w, b.h) / 2);
        out.figure.tail = {static_cast<float>((p[tip].x - b.x) / b.w), static_cast<float>((p[tip].y - b.y) / b.h)};
        return out;
    }
    return std::nullopt;
}

// The centre of the upright ellipse of radii rx, ry through a and b, on the
// side the arc's flags name (the SVG arc's own construction).
std::optional<Pt> arc_centre(Pt a, Pt b, double rx, double ry, bool large, bool sweep) {
    const double x1 = (a.x - b.x) / 2, y1 = (a.y - b.y) / 2;
    const double l = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (!(l > 0) || l > 1.0 + 1e-3) return std::nullopt;
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double k = std::sqrt(std::max(0.0, num / den));
    if (large == sweep) k = -k;
    return Pt{k * rx * y1 / ry + (a.x + b.x) / 2, -k * ry * x1 / rx + (a.y + b.y) / 2};
}

// An ellipse opened towards a tip: one arc of more than half a turn, its
// ends joined through the tip.
std::optional<Classified> ellipse_bubble_of(const std::vector<PathOp>& ops) {
    std::size_t arc = ops.size();
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].action == 'A') {
            if (arc != ops.size()) return std::nullopt;
            arc = i;
        } else if (ops[i].action != 'M' && ops[i].action != 'L' && ops[i].action != 'Z' && ops[i].action != 'z') {
            return std::nullopt;
        }
    if (arc == 0 || arc == ops.size()) return std::nullopt;
    const PathOp& a = ops[arc];
    if (!a.large || !(a.rx > EPS) || !(a.ry > EPS) || std::fabs(std::remainder(a.rotate, 180.0)) > 1e-6)
        return std::nullopt;
    auto c = arc_centre(ops[arc - 1].to, a.to, a.rx, a.ry, a.large, a.sweep);
    if (!c) return std::nullopt;
    // Every other point is an end of the arc or the one tip.
    std::optional<Pt> tip;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i == arc || ops[i].action == 'Z' || ops[i].action == 'z') continue;
        const Pt q = ops[i].to;
        const double e = std::pow((q.x - c->x) / a.rx, 2) + std::pow((q.y - c->y) / a.ry, 2);
        if (e > 0.98 && e < 1.02) continue;
        if (e < 1.1 || (tip && !same(*tip, q))) return std::nullopt;
        tip = q;
    }
    if (!tip) return std::nullopt;
    Classified out;
    out.kind = Outline::Figure;
    out.rect = R{static_cast<float>(c->x - a.rx), static_cast<float>(c->y - a.ry), static_cast<float>(2 * a.rx),
                 static_cast<float>(2 * a.ry)};
    out.figure.kind = ShapeKind::Bubble;
    out.figure.body = BubbleBody::Ellipse;
    out.figure.tail = {static_cast<float>((tip->x - out.rect.x) / out.rect.w),
                       static_cast<float>((tip->y - out.rect.y) / out.rect.h)};
    return out;
}

}  // namespace

std::vector<Pt> figure_corners(const Shape& s, const R& r) {
    std::vector<Pt> unit;
    switch (s.kind) {
        case ShapeKind::Star: {
            const int n = std::clamp(s.points, SHAPE_LIMITS.min_points, SHAPE_LIMITS.max_points);
            const double inner = std::clamp(s.inner, SHAPE_LIMITS.min_inner, SHAPE_LIMITS.max_inner);
            for (int k = 0; k < 2 * n; ++k) unit.push_back(around(k, 2 * n, k % 2 ? inner : 1.0));
            return fitted(unit, r);
        }
        case ShapeKind::Polygon: {
            const int n = std::clamp(s.sides, SHAPE_LIMITS.min_sides, SHAPE_LIMITS.max_sides);
            for (int k = 0; k < n; ++k) unit.push_back(around(k, n, 1.0));
            return fitted(unit, r);
        }
        case ShapeKind::Triangle: {
            const double apex = std::clamp(s.apex, SHAPE_LIMITS.min_apex, SHAPE_LIMITS.max_apex);
            return {{r.x + apex * r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
        }
        case ShapeKind::Arrow: {
            const double head = std::clamp(s.head, SHAPE_LIMITS.min_head, SHAPE_LIMITS.max_head) * r.w;
            const double half = std::clamp(s.shaft, SHAPE_LIMITS.min_shaft, SHAPE_LIMITS.max_shaft) * r.h / 2;
            const double cy = r.y + r.h / 2.0, neck = r.x + r.w - head;
            return {{r.x, cy - half}, {neck, cy - half}, {neck, r.y},         {r.x + r.w, cy},
                    {neck, r.y + r.h}, {neck, cy + half}, {r.x, cy + half}};
        }
        case ShapeKind::Rect: return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
        case ShapeKind::RoundRect:
        case ShapeKind::Ellipse:
        case ShapeKind::Bubble: break;  // curved
    }
    return {};
}

Classified classify_points(std::vector<Pt> pts, bool closed) {
    Classified out;
    std::vector<Pt> p = corners_of(pts, closed);
    if (p.size() < 2) return out;
    out.rect = bbox(p);
    if (p.size() == 2) {
        out.kind = Outline::Line;
        out.dir = (p[1].x - p[0].x) * (p[1].y - p[0].y) >= 0 ? LineDir::Down : LineDir::Up;
        // The diagonal's first corner is its left end (its top, upright).
        out.reversed = p[0].x > p[1].x || (p[0].x == p[1].x && p[0].y > p[1].y);
        return out;
    }
    if (!closed) return out;
    if (auto r = right_angled(p)) return *r;
    if (auto f = fit_figure(p)) return *f;
    if (auto b = bubble_of(p, 0.0f)) return *b;
    return out;
}

namespace {

// Sides and corners alternate round a rectangle: every straight side runs
// along an axis, every corner curve turns a quarter of one radius.
Classified rounded_rect(const std::vector<PathOp>& ops, std::size_t end) {
    // Returned as it is at the first thing that does not fit, so callers see either a complete
    // rounded rectangle or the default kind.
    Classified out;
    // Only end points are collected. They include the places where corners meet the sides, which
    // is enough for the full bounding box.
    std::vector<Pt> pts{ops[0].to};
    std::size_t curves = 0;
    double radius = -1;
    for (std::size_t i = 1; i < end; ++i) {
        const PathOp& op = ops[i];
        Pt from = ops[i - 1].to;
        // A straight piece fails only when it moves along both axes at once; one without length is
        // let through.
        if (op.action == 'L') {
            if (!same(from, op.to) && std::fabs(from.x - op.to.x) > EPS && std::fabs(from.y - op.to.y) > EPS)
                return out;
        } else if (op.action == 'C') {
            // Only the ends of a curve are looked at. For a corner of radius 10, going from (0,10)
            // to (10,0), both distances are 10.
            double dx = std::fabs(op.to.x - from.x), dy = std::fabs(op.to.y - from.y);
            // Written as a negated comparison so that NaN is refused along with a distance that is
            // too small.
            if (!(dx > EPS) || !near_rel(dx, dy, 0.02)) return out;
            // The first corner sets the radius, and the later ones must agree with it within 2%.
            if (radius < 0) radius = dx;
            if (!near_rel(dx, radius, 0.02)) return out;
            ++curves;
        } else {
            return out;
        }
        pts.push_back(op.to);
    }
    // The path has to come back to its start by itself, as a closing Z is not passed on to this
    // function.
    if (curves != 4 || !same(pts.front(), pts.back())) return out;
    R box = bbox(pts);
    // Each side must have room for the corners at both its ends: with radius 10 the box must be
    // about 20 or more in width and height. At exactly 20 there are no straight parts left.
    if (!(box.w > 2 * radius - EPS) || !(box.h > 2 * radius - EPS)) return out;
    out.kind = Outline::RoundRect;
    out.rect = box;
    out.radius = static_cast<float>(radius);
    return out;
}

// A rounded rectangle opened towards a tip: sides and four quarter curves
// as above, with a detour out to the tip on one side.
std::optional<Classified> round_bubble_of(const std::vector<PathOp>& ops, std::size_t end) {
    // Publisher rounds a callout's corners by shares of its width and
    // height, not quite alike; ours are round, of the smallest.
    std::vector<Pt> pts{ops[0].to};
    std::size_t curves = 0;
    double radius = -1;
    for (std::size_t i = 1; i < end; ++i) {
        const PathOp& op = ops[i];
        if (op.action == 'C') {
            const double dx = std::fabs(op.to.x - ops[i - 1].to.x), dy = std::fabs(op.to.y - ops[i - 1].to.y);
            if (!(dx > EPS) || !(dy > EPS) || (radius >= 0 && !near_rel(std::min(dx, dy), radius, 0.5)))
                return std::nullopt;
            radius = radius < 0 ? std::min(dx, dy) : std::min({radius, dx, dy});
            ++curves;
        } else if (op.action != 'L') {
            return std::nullopt;
        }
        pts.push_back(op.to);
    }
    if (curves != 4) return std::nullopt;
    bool closed = true;
    std::vector<Pt> p = corners_of(pts, closed);
    return bubble_of(p, static_cast<float>(radius));
}

// The path turned back by `degrees` about `pivot`: its end points, and its
// arcs' own turns.
std::vector<PathOp> turned_back(const std::vector<PathOp>& ops, Pt pivot, double degrees) {
    std::vector<PathOp> out = ops;
    for (PathOp& op : out) {
        op.to = turned(op.to, pivot, -degrees);
        if (op.action == 'A') op.rotate -= degrees;
    }
    return out;
}

Classified classify_upright_path(const std::vector<PathOp>& ops);

}  // namespace

Classified classify_path(const std::vector<PathOp>& ops) {
    Classified other;
    if (ops.empty() || (ops[0].action != 'M' && ops[0].action != 'm')) return other;
    Classified c = classify_upright_path(ops);
    if (c.kind != Outline::Other) return c;
    // Straight sides only: classify_points has looked for turns already.
    if (std::none_of(ops.begin() + 1, ops.end(), [](const PathOp& op) { return op.action == 'A' || op.action == 'C'; }))
        return c;
    // Turned: an ellipse's arcs carry the turn, a rounded rectangle's sides
    // show it.
    // An ellipse is the same turned by half a turn, a rectangle by a quarter.
    std::vector<double> turns;
    for (std::size_t i = 1; i < ops.size() && turns.size() < 8; ++i) {
        if (ops[i].action == 'A' && std::isfinite(ops[i].rotate)) turns.push_back(std::fmod(ops[i].rotate, 180.0));
        if (ops[i].action == 'L' && !same(ops[i - 1].to, ops[i].to))
            turns.push_back(std::fmod(angle_of(ops[i - 1].to, ops[i].to), 90.0));
    }
    std::vector<Pt> ends;
    for (const PathOp& op : ops)
        if (op.action != 'Z' && op.action != 'z') ends.push_back(op.to);
    if (ends.empty()) return other;
    const Pt m = mean_of(ends);
    for (double t : turns) {
        t = snapped(t);
        if (t == 0.0) continue;
        Classified u = classify_upright_path(turned_back(ops, m, t));
        if (u.kind != Outline::Ellipse && u.kind != Outline::RoundRect) continue;
        u.rect = placed(u.rect, m, t);
        u.rotation = static_cast<float>(t);
        u.turn = u.rotation;
        return u;
    }
    return other;
}

namespace {

Classified classify_upright_path(const std::vector<PathOp>& ops) {
    Classified other;
    std::size_t end = ops.size();
    bool closed = false;
    if (ops[end - 1].action == 'Z' || ops[end - 1].action == 'z') {
        closed = true;
        --end;
    }
    // libmspub starts some outlines with a move to where they end.
    std::size_t from = 0;
    while (from + 1 < end && (ops[from + 1].action == 'M' || ops[from + 1].action == 'm')) ++from;
    bool lines = true, arcs = true;
    for (std::size_t i = from + 1; i < end; ++i) {
        char a = ops[i].action;
        if (a != 'L') lines = false;
        if (a != 'A' && !(a == 'L' && i + 1 == end)) arcs = false;
    }
    if (lines && from == 0) {
        std::vector<Pt> pts;
        for (std::size_t i = 0; i < end; ++i) pts.push_back(ops[i].to);
        return classify_points(std::move(pts), closed);
    }
    if (auto b = ellipse_bubble_of(ops)) return *b;
    if (from != 0) return other;
    if (!arcs) {
        Classified r = rounded_rect(ops, end);
        if (r.kind != Outline::Other) return r;
        if (auto b = round_bubble_of(ops, end)) return *b;
        return other;
    }

    // An ellipse drawn as arcs: all of one radius pair, unrotated, turning
    // one way, ending where they began, every end point on the ellipse.
    std::vector<Pt> ends{ops[0].to};
    const PathOp* first = nullptr;
    std::size_t count = 0;
    for (std::size_t i = 1; i < end; ++i) {
        const PathOp& op = ops[i];
        if (op.action == 'L') {
            if (!same(op.to, ops[0].to)) return other;
            continue;
        }
        if (!(op.rx > EPS) || !(op.ry > EPS) || !std::isfinite(op.rotate)) return other;
        if (!first) first = &op;
        if (!near_rel(op.rx, first->rx, 1e-3) || !near_rel(op.ry, first->ry, 1e-3) || op.sweep != first->sweep)
            return other;
        bool round = near_rel(op.rx, op.ry, 1e-3);
        if (!round && std::fabs(std::remainder(op.rotate, 180.0)) > 1e-6) return other;
        ends.push_back(op.to);
        ++count;
    }
    if (count < 2 || count > 4 || !same(ends.back(), ends.front())) return other;
    const double rx = first->rx, ry = first->ry;
    R box = bbox(ends);
    double cx = box.x + box.w / 2.0, cy = box.y + box.h / 2.0;
    if (!near_rel(box.w, 2 * rx, 0.01) && !near_rel(box.h, 2 * ry, 0.01)) return other;
    for (const Pt& p : ends) {
        double e = std::pow((p.x - cx) / rx, 2) + std::pow((p.y - cy) / ry, 2);
        if (e < 0.98 || e > 1.02) return other;
    }
    Classified out;
    out.kind = Outline::Ellipse;
    out.rect = R{static_cast<float>(cx - rx), static_cast<float>(cy - ry), static_cast<float>(2 * rx),
                 static_cast<float>(2 * ry)};
    return out;
}

}  // namespace

std::optional<Rgba> parse_color(const std::string& text) {
    // Only a hash and six hex digits are read: "#FF8000" gives 255, 128, 0. Short forms and colour
    // names give no colour. The result is opaque, and callers that know an opacity set it
    // afterwards.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hex_digit_value(text[1 + i])) < 0) return std::nullopt;
    return Rgba{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                static_cast<std::uint8_t>(v[4] * 16 + v[5]), 255};
}

FrameText frame_text(const EditablePainter::TextFrame& frame) {
    FrameText out;
    std::size_t most = 0;
    for (std::size_t p = 0; p < frame.paragraphs.size(); ++p) {
        if (p) out.text.push_back(U'\n');
        const auto& spans = frame.paragraphs[p].spans;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            std::size_t n = 0;
            for (char32_t c : spans[s].text) {
                // Publisher's own controls (CR, vertical tab, field marks)
                // would be drawn as missing glyphs.
                if (c == U'\n') {
                    out.text.push_back(c);
                } else if (c == U'\t') {
                    out.text.push_back(U' ');
                } else if (c < 0x20 || c == 0x7F || (c >= 0xFFFE && c <= 0xFFFF)) {
                    continue;
                } else {
                    out.text.push_back(c);
                }
                ++n;
            }
            if (n > most) {
                most = n;
                out.dominant = std::make_pair(p, s);
            }
            if (n > 0) out.pieces.push_back({out.text.size(), {p, s}});
        }
    }
    return out;
}

// ---- Painter ----------------------------------------------------------------

EditablePainter::EditablePainter(const FontRegistry& fonts, EditableLimits limits)
    : fonts_(fonts), limits_(limits) {
    // The page list must start empty whatever a new document holds, because an empty list is how
    // the caller sees that nothing was read.
    doc_.pages.clear();
    // Ids start at 1, which leaves 0 free to mean that no object was added.
    doc_.next_id = 1;
}

void EditablePainter::over_limit() {
    // The flag is set before the throw because libmspub may swallow the exception; afterwards the
    // flag is the only trace of the reason.
    exceeded_ = true;
    throw LimitReached{};
}

Page* EditablePainter::page() {
    // Null means that drawing has no place to go: outside a page, or inside content that is being
    // ignored. The pointer refers into the page list and must not be kept once another page
    // starts.
    if (!in_page_ || ignore_depth_ > 0 || doc_.pages.empty()) return nullptr;
    return &doc_.pages.back();
}

void EditablePainter::startPage(const RVNGPropertyList& props) {
    // If the parser swallowed the earlier exception and went on, the next page stops it again.
    if (exceeded_) over_limit();
    if (ignore_depth_ > 0) return;
    if (doc_.pages.size() >= limits_.max_pages) over_limit();
    auto w = length_pt(props["svg:width"]), h = length_pt(props["svg:height"]);
    Page p{A4_W, A4_H, BgWhite{}, {}};
    // Width and height are taken together or not at all, so one bad value gives a plain A4 page
    // and not a mixture.
    if (w && h && *w >= 1.0 && *h >= 1.0 && *w <= MAX_PAGE && *h <= MAX_PAGE) {
        p.w = static_cast<float>(*w);
        p.h = static_cast<float>(*h);
    }
    doc_.pages.push_back(std::move(p));
    in_page_ = true;
    // Otherwise the last style of the page before would colour shapes drawn before the first style
    // call here.
    style_.clear();
}

void EditablePainter::endPage() {
    // The end of an ignored page must not close the real page around it.
    if (ignore_depth_ == 0) in_page_ = false;
}

// libmspub paints master content into every page itself; a master page
// reported on its own would only draw it twice.
void EditablePainter::startMasterPage(const RVNGPropertyList&) { ++ignore_depth_; }
// Held at zero, so that an end without a start cannot make the depth negative and cancel out a
// later start.
void EditablePainter::endMasterPage() { ignore_depth_ = std::max(0, ignore_depth_ - 1); }
void EditablePainter::startEmbeddedGraphics(const RVNGPropertyList&) { ++ignore_depth_; }
void EditablePainter::endEmbeddedGraphics() { ignore_depth_ = std::max(0, ignore_depth_ - 1); }

// The whole list is replaced, not merged, so a property missing from the new style does not
// survive from the old one.
void EditablePainter::setStyle(const RVNGPropertyList& props) { style_ = props; }

// libmspub puts a shape's fill, line and text in one layer when it has more
// than one of them.
void EditablePainter::startLayer(const RVNGPropertyList&) {
    const Page* p = page();
    // Stores the index of the first object the layer will add, which frame_shapes uses to find
    // what was painted for a text frame. An entry is pushed even without a page, to keep starts
    // and ends paired.
    layers_.push_back(p ? p->objs.size() : 0);
}

void EditablePainter::endLayer() {
    if (!layers_.empty()) layers_.pop_back();
}

// The one way onto a page for shapes, pictures and text, so the object limit and the ids are
// handled here. The limit counts objects over the whole document, and later objects lie above
// earlier ones.
void EditablePainter::add(Obj obj) {
    Page* p = page();
    // The object is dropped without a message, so callers test for a page first if they also count
    // what they add.
    if (!p) return;
    if (exceeded_ || objects_ >= limits_.max_objects) over_limit();
    ++objects_;
    obj.id = allocate_id(doc_);
    p->objs.push_back(std::move(obj));
}

bool EditablePainter::style_is_bitmap() const { return str(style_["draw:fill"]) == "bitmap"; }

std::optional<Rgba> EditablePainter::style_fill() const {
    std::string kind = str(style_["draw:fill"]);
    // Bitmap fills are left to the picture code, and every other kind means that there is no fill.
    if (kind != "solid" && kind != "gradient") return std::nullopt;
    // A gradient becomes its base colour: the document has no gradients.
    auto color = parse_color(str(style_["draw:fill-color"]));
    // A gradient may come without a base colour; its start colour then stands in.
    if (!color && kind == "gradient") color = parse_color(str(style_["draw:start-color"]));
    if (!color) return std::nullopt;
    color->a = alpha_of(fraction(style_["draw:opacity"]));
    return color;
}

std::optional<Stroke> EditablePainter::style_stroke() const {
    std::string kind = str(style_["draw:stroke"]);
    if (kind != "solid" && kind != "dash") return std::nullopt;
    Stroke s;
    s.color = parse_color(str(style_["svg:stroke-color"])).value_or(Rgba{0, 0, 0, 255});
    s.color.a = alpha_of(fraction(style_["svg:stroke-opacity"]));
    // No width, or zero, is the thinnest line the output can show.
    auto w = length_pt(style_["svg:stroke-width"]);
    s.width = static_cast<float>(std::clamp(w.value_or(0.0), 0.0, 1000.0));
    if (s.width <= 0.0f) s.width = 0.5f;
    // libmspub spells a dash pattern as dots of a length (dashes) or of none
    // (dots), the first of them saying what the line looks like.
    if (kind == "dash") {
        auto first = length_pt(style_["draw:dots1-length"]);
        s.dash = first && *first > 1.5 * s.width ? LineDash::Dashed : LineDash::Dotted;
    }
    return s;
}

std::optional<TextShadow> EditablePainter::style_shadow() const {
    if (str(style_["draw:shadow"]) != "visible") return std::nullopt;
    TextShadow sh;
    auto dx = length_pt(style_["draw:shadow-offset-x"]), dy = length_pt(style_["draw:shadow-offset-y"]);
    sh.dx = static_cast<float>(std::clamp(dx.value_or(0.0), -1000.0, 1000.0));
    sh.dy = static_cast<float>(std::clamp(dy.value_or(0.0), -1000.0, 1000.0));
    sh.color = parse_color(str(style_["draw:shadow-color"])).value_or(Rgba{128, 128, 128, 255});
    if (auto o = fraction(style_["draw:shadow-opacity"])) sh.color.a = alpha_of(o);
    return sh;
}

std::optional<std::string> EditablePainter::store_image(const RVNGPropertyList& source) {
    // The sources are tried in turn: the object's own data, then a bitmap fill, then the
    // replacement pictures. The first that can be drawn is used.
    std::optional<ByteVec> bytes = image_from(source["office:binary-data"]);
    if (!bytes) bytes = image_from(source["draw:fill-image"]);
    if (!bytes) {
        if (const RVNGPropertyListVector* alt = source.child("librevenge:replacement-objects"))
            for (unsigned long i = 0; i < alt->count() && !bytes; ++i) bytes = image_from((*alt)[i]["office:binary-data"]);
    }
    if (!bytes) return std::nullopt;
    // Border art repeats one small picture all round a frame: one stored copy.
    const std::size_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    for (auto [it, end] = image_keys_.equal_range(hash); it != end; ++it)
        if (const ByteVec* stored = image_bytes(doc_, it->second); stored && *stored == *bytes) return it->second;
    // Only new pictures count towards the limit; one that is already stored has returned above.
    if (image_bytes_ + bytes->size() > limits_.max_image_bytes) over_limit();
    // Added up before the move below, after which the size can no longer be relied on.
    image_bytes_ += bytes->size();
    std::string key = add_image(doc_, std::move(*bytes));
    image_keys_.emplace(hash, key);
    return key;
}

void EditablePainter::add_picture(const R& rect, float rotation, const RVNGPropertyList& source) {
    if (!page()) return;
    auto key = store_image(source);
    if (!key) {
        ++counts_.skipped_pictures;
        return;
    }
    Obj obj;
    obj.rect = rect;
    obj.rotation = normalized_rotation(rotation);
    obj.kind = Picture{*key, 1.0f};
    add(std::move(obj));
    ++counts_.pictures;
}

namespace {

// The rectangle turned by `to` instead of by `from`, a whole number of
// quarter turns away: its sides swap on an odd count.
R requartered(const R& r, float from, float to) {
    const double quarters = std::round((to - from) / 90.0);
    if (std::fmod(std::fabs(quarters), 2.0) != 1.0) return r;
    return R{r.x + (r.w - r.h) / 2, r.y + (r.h - r.w) / 2, r.h, r.w};
}

}  // namespace

void EditablePainter::add_outline(const Classified& c, bool closed_shape) {
    if (!page()) return;
    if (style_is_bitmap()) {
        if (c.kind == Outline::Rect) {
            // The picture stands as libmspub turns its fill, else as its
            // frame's first side runs.
            float turn = c.turn;
            if (const RVNGProperty* r = style_["librevenge:rotate"]) {
                // Written as a string of whole degrees.
                const float given = normalized_rotation(static_cast<float>(std::strtod(str(r).c_str(), nullptr)));
                if (std::fabs(std::remainder(given - c.rotation, 90.0f)) < 0.5f) turn = given;
            }
            add_picture(requartered(c.rect, c.rotation, turn), turn, style_);
            // A picture's frame line stays as an outline over it.
            if (auto stroke = style_stroke()) {
                Obj frame;
                frame.rect = c.rect;
                frame.rotation = c.rotation;
                Shape line;
                line.stroke = stroke;
                frame.kind = line;
                add(std::move(frame));
                ++counts_.shapes;
            }
        } else if (c.kind == Outline::Ellipse || c.kind == Outline::RoundRect) {
            // A picture cropped to an oval or a rounded frame: kept whole in
            // the frame's box, as pictures have no such outline of their own.
            add_picture(c.rect, c.rotation, style_);
        } else {
            ++counts_.skipped_pictures;
        }
        return;
    }
    std::optional<Rgba> fill = closed_shape ? style_fill() : std::nullopt;
    std::optional<Stroke> stroke = style_stroke();
    if (c.kind == Outline::Line) {
        if (!stroke) return;  // nothing to see
        Obj obj;
        obj.rect = c.rect;
        // Arrowheads as ODF markers (libmspub 0.1.4 writes none; later
        // versions write a triangle for every kind of head).
        auto head = [&](const char* path) {
            return str(style_[path]).empty() ? LineEnd::None : LineEnd::Arrow;
        };
        LineEnd first = head("draw:marker-start-path"), last = head("draw:marker-end-path");
        if (c.reversed) std::swap(first, last);
        obj.kind = Line{c.dir, *stroke, first, last};
        add(std::move(obj));
        ++counts_.shapes;
        return;
    }
    if (!fill && !stroke) return;
    if (c.kind == Outline::Other) {
        ++counts_.skipped_shapes;
        return;
    }
    if (!(c.rect.w > 0) || !(c.rect.h > 0)) return;
    Obj obj;
    obj.rect = c.rect;
    obj.rotation = normalized_rotation(c.rotation);
    Shape shape;
    if (c.kind == Outline::Figure) {
        shape = c.figure;
    } else {
        shape.kind = c.kind == Outline::Ellipse     ? ShapeKind::Ellipse
                     : c.kind == Outline::RoundRect ? ShapeKind::RoundRect
                                                    : ShapeKind::Rect;
        shape.radius = shape.kind == ShapeKind::RoundRect ? c.radius : 0.0f;
    }
    shape.fill = fill;
    shape.stroke = stroke;
    if (fill) shape.shadow = style_shadow();
    if (!fill && stroke && merge_line(obj, shape)) return;
    obj.kind = std::move(shape);
    add(std::move(obj));
    ++counts_.shapes;
}

// libmspub paints a shape with a fill and a line as two outlines in one
// layer, the fill first: the line joins the filled shape, so it is one
// object to move. A rectangle's line runs round it a little wider.
bool EditablePainter::merge_line(const Obj& line_obj, const Shape& line) {
    Page* p = page();
    if (!p || layers_.empty() || p->objs.size() <= layers_.back()) return false;
    Obj& last = p->objs.back();
    auto* filled = std::get_if<Shape>(&last.kind);
    if (!filled || !filled->fill || filled->stroke) return false;
    const Shape& a = *filled;
    const Shape& b = line;
    auto near = [](float x, float y) { return std::fabs(x - y) <= 0.02f; };
    const bool alike = a.kind == b.kind && a.points == b.points && a.sides == b.sides && a.body == b.body &&
                       near(a.inner, b.inner) && near(a.apex, b.apex) && near(a.head, b.head) &&
                       near(a.shaft, b.shaft) && near(a.tail[0], b.tail[0]) && near(a.tail[1], b.tail[1]) &&
                       std::fabs(a.radius - b.radius) <= 1.0f;
    if (!alike || std::fabs(std::remainder(last.rotation - line_obj.rotation, 360.0f)) > 0.01f) return false;
    const float tol = 1.0f + line.stroke->width;
    const R& r = line_obj.rect;
    if (std::fabs(r.x - last.rect.x) > tol || std::fabs(r.y - last.rect.y) > tol ||
        std::fabs(r.w - last.rect.w) > 2 * tol || std::fabs(r.h - last.rect.h) > 2 * tol)
        return false;
    filled->stroke = line.stroke;
    last.rect = r;  // the line where it was drawn; the fill under it is hidden
    return true;
}

void EditablePainter::drawRectangle(const RVNGPropertyList& props) {
    if (!page()) return;
    auto rect = frame_rect(props);
    if (!rect) return;
    Classified c;
    c.kind = Outline::Rect;
    c.rect = *rect;
    auto rx = length_pt(props["svg:rx"]);
    // With a bitmap fill the corners stay square, because add_outline places pictures only in
    // plain rectangles and would skip a rounded one.
    if (rx && *rx > 0 && !style_is_bitmap()) {
        c.kind = Outline::RoundRect;
        // A corner can be at most half the shorter side: a 100 by 40 rectangle with a radius of 30
        // gets 20.
        c.radius = static_cast<float>(std::min<double>(*rx, std::min(rect->w, rect->h) / 2.0));
    }
    add_outline(c, true);
}

void EditablePainter::drawEllipse(const RVNGPropertyList& props) {
    if (!page()) return;
    auto cx = length_pt(props["svg:cx"]), cy = length_pt(props["svg:cy"]);
    auto rx = length_pt(props["svg:rx"]), ry = length_pt(props["svg:ry"]);
    Classified c;
    if (cx && cy && rx && ry && *rx > 0 && *ry > 0) {
        double rot = props["librevenge:rotate"] ? props["librevenge:rotate"]->getDouble() : 0.0;
        bool upright = std::isfinite(rot) && (std::fabs(std::remainder(rot, 180.0)) < 1e-6 || near_rel(*rx, *ry, 1e-3));
        if (std::isfinite(rot)) {
            // Turned as a path's arcs are, clockwise on the page.
            c.kind = Outline::Ellipse;
            c.rect = R{static_cast<float>(*cx - *rx), static_cast<float>(*cy - *ry), static_cast<float>(2 * *rx),
                       static_cast<float>(2 * *ry)};
            if (!upright) c.rotation = static_cast<float>(snapped(std::fmod(rot, 180.0)));
        }
    }
    add_outline(c, true);
}

namespace {

std::optional<std::vector<Pt>> points_of(const RVNGPropertyList& props, std::size_t limit) {
    const RVNGPropertyListVector* v = props.child("svg:points");
    // Too many points refuse this one shape and do not stop the import, unlike the page and object
    // limits.
    if (!v || v->count() > limit) return std::nullopt;
    std::vector<Pt> pts;
    pts.reserve(v->count());
    for (unsigned long i = 0; i < v->count(); ++i) {
        auto p = point((*v)[i]);
        // One unreadable point gives up the whole list, since leaving it out would change the
        // shape.
        if (!p) return std::nullopt;
        pts.push_back(*p);
    }
    return pts;
}

std::optional<std::vector<PathOp>> path_of(const RVNGPropertyListVector* d, std::size_t limit) {
    if (!d || d->count() > limit) return std::nullopt;
    std::vector<PathOp> ops;
    ops.reserve(d->count());
    for (unsigned long i = 0; i < d->count(); ++i) {
        const RVNGPropertyList& e = (*d)[i];
        std::string action = str(e["librevenge:path-action"]);
        if (action.size() != 1) return std::nullopt;
        PathOp op;
        op.action = action[0];
        if (op.action != 'Z' && op.action != 'z') {
            auto p = point(e);
            if (!p) return std::nullopt;
            op.to = *p;
        }
        if (op.action == 'A') {
            op.rx = length_pt(e["svg:rx"]).value_or(0);
            op.ry = length_pt(e["svg:ry"]).value_or(0);
            op.rotate = e["librevenge:rotate"] ? e["librevenge:rotate"]->getDouble() : 0.0;
            op.sweep = e["librevenge:sweep"] && e["librevenge:sweep"]->getInt() != 0;
            op.large = e["librevenge:large-arc"] && e["librevenge:large-arc"]->getInt() != 0;
        }
        ops.push_back(op);
    }
    return ops;
}

}  // namespace

void EditablePainter::drawPolygon(const RVNGPropertyList& props) {
    if (!page()) return;
    auto pts = points_of(props, limits_.max_points);
    // Unreadable points still go on as an unrecognised outline, so that a visible shape is counted
    // as skipped.
    add_outline(pts ? classify_points(std::move(*pts), true) : Classified{}, true);
}

void EditablePainter::drawPolyline(const RVNGPropertyList& props) {
    if (!page()) return;
    auto pts = points_of(props, limits_.max_points);
    Classified c = pts ? classify_points(std::move(*pts), false) : Classified{};
    add_outline(c, c.kind == Outline::Rect || c.kind == Outline::Figure);
}

void EditablePainter::drawPath(const RVNGPropertyList& props) {
    if (!page()) return;
    auto ops = path_of(props.child("svg:d"), limits_.max_points);
    Classified c = ops ? classify_path(*ops) : Classified{};
    // An unrecognised path is passed on as closed, so that one with a fill and no stroke is still
    // counted as skipped.
    add_outline(c, c.kind != Outline::Line);
}

void EditablePainter::drawConnector(const RVNGPropertyList& props) {
    if (!page()) return;
    // A connector with a path of its own is handled as one; the rest are straight lines between
    // two points.
    if (props.child("svg:d")) return drawPath(props);
    auto a = point(props, "svg:x1", "svg:y1"), b = point(props, "svg:x2", "svg:y2");
    add_outline(a && b ? classify_points({*a, *b}, false) : Classified{}, false);
}

void EditablePainter::drawGraphicObject(const RVNGPropertyList& props) {
    if (!page()) return;
    auto rect = frame_rect(props);
    if (!rect) {
        ++counts_.skipped_pictures;
        return;
    }
    add_picture(*rect, 0.0f, props);
}

// ---- Text -------------------------------------------------------------------

namespace {

void read_paddings(const RVNGPropertyList& props, EditablePainter::TextFrame& f) {
    auto pad = [&](const char* name, double& out) {
        auto v = length_pt(props[name]);
        // A missing or negative padding leaves what was there, so callers can set their own
        // defaults first.
        if (v && *v >= 0) out = *v;
    };
    pad("fo:padding-left", f.pad_left);
    pad("fo:padding-top", f.pad_top);
    pad("fo:padding-right", f.pad_right);
    pad("fo:padding-bottom", f.pad_bottom);
}

}  // namespace

void EditablePainter::startTextObject(const RVNGPropertyList& props) {
    TextFrame f;
    if (auto rect = frame_rect(props)) {
        f.rect = *rect;
        f.valid = page() != nullptr;
    }
    read_paddings(props, f);
    f.valign = valign_of(str(props["draw:textarea-vertical-align"]));
    // libmspub turns the frame's text as the shape turned: clockwise.
    if (const RVNGProperty* rot = props["librevenge:rotate"]) f.rotation = normalized_rotation(static_cast<float>(rot->getDouble()));
    // No fill or line from the style: libmspub paints the frame's own as
    // shapes just before the text and leaves the line style set after them.
    text_ = std::move(f);
    span_open_ = false;
}

// The frame's fill and line, painted as rectangles of about its size just
// before it in its layer, become the text box's own, so the box and its
// background move as one. How many of the page's last objects they are.
std::size_t EditablePainter::frame_shapes(TextFrame& f) {
    const Page* p = page();
    if (!p || layers_.empty()) return 0;
    // A box drawn in by unequal paddings would no longer cover the frame.
    if (std::fabs(f.pad_left - f.pad_top) > EPS || std::fabs(f.pad_left - f.pad_right) > EPS ||
        std::fabs(f.pad_left - f.pad_bottom) > EPS)
        return 0;
    const std::size_t from = std::min(layers_.back(), p->objs.size());
    // libmspub moves the text in from the frame by parts of the line width.
    double tol = 1.0;
    for (std::size_t i = from; i < p->objs.size(); ++i)
        if (const auto* s = std::get_if<Shape>(&p->objs[i].kind); s && s->stroke)
            tol = std::max(tol, 1.0 + s->stroke->width);
    std::optional<Rgba> fill;
    std::optional<Stroke> stroke;
    for (std::size_t i = from; i < p->objs.size(); ++i) {
        const Obj& o = p->objs[i];
        const auto* s = std::get_if<Shape>(&o.kind);
        if (!s || s->kind != ShapeKind::Rect || (s->fill && fill) || (s->stroke && stroke)) return 0;
        // A rectangle keeps the least turn that draws it: a quarter turn
        // from the frame's, its sides swap.
        const double apart = std::remainder(static_cast<double>(f.rotation) - o.rotation, 90.0);
        if (std::fabs(apart) > 0.01) return 0;
        const R r = requartered(o.rect, o.rotation, f.rotation);
        if (std::fabs(r.x - f.rect.x) > tol || std::fabs(r.y - f.rect.y) > tol ||
            std::fabs(r.w - f.rect.w) > 2 * tol || std::fabs(r.h - f.rect.h) > 2 * tol)
            return 0;
        if (s->fill) fill = s->fill;
        if (s->stroke) stroke = s->stroke;
    }
    if (!fill && !stroke) return 0;
    f.fill = fill;
    f.stroke = stroke;
    return p->objs.size() - from;
}

void EditablePainter::endTextObject() {
    if (!text_) return;
    TextFrame f = std::move(*text_);
    // Emptied at once, so that text arriving after the frame has no frame to be added to.
    text_.reset();
    const std::size_t folded = frame_shapes(f);
    // Built before anything is erased: if the text comes to nothing, the frame keeps its painted
    // background.
    auto built = build_text(f);
    if (!built) return;
    if (folded) {
        auto& objs = page()->objs;
        // The folded shapes are the last objects on the page, because frame_shapes went through
        // the layer to its end. The text box added next takes their place in the stacking order.
        objs.erase(objs.end() - static_cast<std::ptrdiff_t>(folded), objs.end());
        // The folded shapes now belong to the text box, so they leave the shape count, which must
        // not drop below zero.
        counts_.shapes -= std::min(counts_.shapes, folded);
    }
    add_built(std::move(*built));
}

std::vector<EditablePainter::Paragraph>* EditablePainter::paragraphs() {
    // An open cell comes before a text frame, so text inside a table goes to its cell. Null means
    // that nothing takes text at the moment.
    if (cell_) return &cell_->frame.paragraphs;
    if (text_) return &text_->paragraphs;
    return nullptr;
}

void EditablePainter::openParagraph(const RVNGPropertyList& props) {
    auto* ps = paragraphs();
    if (!ps) return;
    if (ps->size() >= limits_.max_objects) over_limit();
    Paragraph p;
    p.align = align_of(str(props["fo:text-align"]));
    if (const RVNGProperty* lh = props["fo:line-height"]) {
        // A percentage sets relative spacing and a length sets exact spacing, so at most one of
        // the two is set for a paragraph.
        if (auto f = fraction(lh)) {
            if (*f > 0) p.line_percent = *f;
        } else if (auto pt = length_pt(lh); pt && *pt > 0) {
            p.line_exact = *pt;
        }
    }
    ps->push_back(std::move(p));
    span_open_ = false;
}

void EditablePainter::closeParagraph() { span_open_ = false; }
// List items are treated as ordinary paragraphs, and no bullet or number is added.
void EditablePainter::openListElement(const RVNGPropertyList& props) { openParagraph(props); }
void EditablePainter::closeListElement() { closeParagraph(); }

void EditablePainter::openSpan(const RVNGPropertyList& props) {
    auto* ps = paragraphs();
    if (!ps) return;
    // A span that arrives before any paragraph gets one of its own.
    if (ps->empty()) ps->emplace_back();
    if (ps->back().spans.size() >= limits_.max_objects) over_limit();
    Span s;
    s.font = str(props["style:font-name"]);
    // An unusable font name becomes empty, and build_text then takes the default family.
    if (!is_valid_utf8(s.font) || s.font.size() > 256) s.font.clear();
    if (auto size = length_pt(props["fo:font-size"]); size && *size > 0)
        s.size = static_cast<float>(std::clamp(*size, 1.0, 2000.0));
    if (auto c = parse_color(str(props["fo:color"]))) s.color = *c;
    s.bold = is_bold(props["fo:font-weight"]);
    ps->back().spans.push_back(std::move(s));
    span_open_ = true;
}

void EditablePainter::closeSpan() { span_open_ = false; }

EditablePainter::Span& EditablePainter::current_span() {
    // There must be an open cell or frame, which append_text checks before it calls this.
    auto* ps = paragraphs();
    if (ps->empty()) ps->emplace_back();
    auto& spans = ps->back().spans;
    if (!span_open_ || spans.empty()) {
        // Text outside a span takes the style of the text before it.
        Span s;
        // The search goes back over earlier paragraphs too, as the current one may still be empty.
        for (auto p = ps->rbegin(); p != ps->rend(); ++p)
            if (!p->spans.empty()) {
                s = p->spans.back();
                break;
            }
        // The copy brought the earlier text along with the style; left in place, that text would
        // appear twice.
        s.text.clear();
        spans.push_back(std::move(s));
        span_open_ = true;
    }
    return spans.back();
}

void EditablePainter::append_text(std::u32string_view text) {
    if (!paragraphs() || text.empty()) return;
    // All text passes through here, so this is the running total for the document, at four bytes
    // for each character.
    text_bytes_ += text.size() * 4;
    if (text_bytes_ > limits_.max_text_bytes) over_limit();
    current_span().text.append(text);
}

void EditablePainter::insertText(const librevenge::RVNGString& text) {
    if (!paragraphs() || text.size() <= 0) return;
    append_text(decode_utf8(std::string_view(text.cstr(), static_cast<std::size_t>(text.size()))));
}

void EditablePainter::insertTab() { append_text(U"\t"); }
void EditablePainter::insertSpace() { append_text(U" "); }
void EditablePainter::insertLineBreak() { append_text(U"\n"); }

void EditablePainter::insertField(const RVNGPropertyList& props) {
    // Only page numbers are written out; other fields leave nothing.
    if (str(props["librevenge:field-type"]) != "text:page-number" || doc_.pages.empty()) return;
    // The current page is already in the list, so the list's length is its number counted from 1.
    std::string n = std::to_string(doc_.pages.size());
    append_text(std::u32string(n.begin(), n.end()));
}

// Every span's style as a run of the box (the dominant one is the box's
// own, so a frame of one style gets no runs).
void EditablePainter::set_frame_runs(TextBox& box, const TextFrame& f, const FrameText& ft) const {
    std::size_t begin = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < ft.pieces.size() && bytes < box.text.size(); ++i) {
        // The last piece takes the rest: line feeds after it, the cut.
        const std::size_t end = i + 1 == ft.pieces.size() ? ft.text.size() : ft.pieces[i].first;
        const auto [p, s] = ft.pieces[i].second;
        const Span& span = f.paragraphs[p].spans[s];
        TextRun run;
        run.text = encode_utf8(std::u32string_view(ft.text).substr(begin, end - begin));
        if (bytes + run.text.size() > box.text.size()) run.text = box.text.substr(bytes);
        bytes += run.text.size();
        begin = end;
        const std::string family =
            span.font.empty() ? fonts_.default_family() : substitute_family(fonts_, span.font, ft.text);
        run.font = family;
        run.size = span.size;
        run.color = span.color;
        run.weight = span.bold ? FontWeight::Bold : FontWeight::Regular;
        box.runs.push_back(std::move(run));
    }
    // A text the pieces do not cover whole keeps the one style.
    if (!runs_join(box)) box.runs.clear();
    box.runs = normalized_runs(box);
}

std::optional<EditablePainter::Built> EditablePainter::build_text(const TextFrame& f) {
    Page* p = page();
    if (!p || !f.valid) return std::nullopt;
    FrameText ft = frame_text(f);
    bool visible = std::any_of(ft.text.begin(), ft.text.end(),
                               [](char32_t c) { return c != U' ' && c != U'\n' && c != 0x3000; });
    if (!visible) return std::nullopt;
    // Wholly off the page: the scratch area around it.
    const R seen = turned_bounds(f.rect, f.rotation);
    if (seen.x >= p->w || seen.y >= p->h || seen.x + seen.w <= 0 || seen.y + seen.h <= 0) return std::nullopt;

    Span span;
    HAlign align = HAlign::Left;
    const Paragraph* para = nullptr;
    if (ft.dominant) {
        para = &f.paragraphs[ft.dominant->first];
        span = para->spans[ft.dominant->second];
        align = para->align;
    }
    TextBox box;
    // Cut to what one text box may hold, or the document would not open again.
    box.text = encode_utf8(utf8_prefix(ft.text, MAX_TEXT_BYTES));
    box.font = span.font.empty() ? fonts_.default_family() : substitute_family(fonts_, span.font, ft.text);
    box.size = span.size;
    box.color = span.color;
    box.weight = span.bold ? FontWeight::Bold : FontWeight::Regular;
    set_frame_runs(box, f, ft);
    box.halign = align;
    box.valign = f.valign;
    box.fill = f.fill;
    box.stroke = f.stroke;

    // Lines as far apart as the face's own line height, as the text was set.
    float em_lines = 1.2f;
    if (const FamilyEntry* fam = fonts_.find_family(box.font)) {
        const auto& ref = (span.bold && fam->bold) ? fam->bold : (fam->regular ? fam->regular : fam->bold);
        if (ref)
            if (FacePtr face = fonts_.load_face(*ref)) {
                float h = face->ascender - face->descender;
                if (std::isfinite(h) && h > 0.5f && h < 3.0f) em_lines = h;
            }
    }
    box.line_gap = em_lines;
    if (para && para->line_exact) {
        box.line_gap = static_cast<float>(std::clamp(*para->line_exact / box.size, 0.5, 10.0));
    } else if (para && para->line_percent) {
        box.line_gap = static_cast<float>(std::clamp(em_lines * *para->line_percent, 0.5, 10.0));
    }

    // One padding for all sides: the smallest, with the box drawn in by the
    // rest on each side so the text starts where it did.
    double limit = std::min(f.rect.w, f.rect.h) / 2.0;
    double l = std::min(f.pad_left, limit), t = std::min(f.pad_top, limit);
    double r = std::min(f.pad_right, limit), b = std::min(f.pad_bottom, limit);
    double pad = std::min({l, t, r, b});
    box.padding = static_cast<float>(pad);
    R rect = f.rect;
    rect.x += static_cast<float>(l - pad);
    rect.y += static_cast<float>(t - pad);
    rect.w -= static_cast<float>((l - pad) + (r - pad));
    rect.h -= static_cast<float>((t - pad) + (b - pad));
    if (f.rotation != 0) {
        // Drawn in within the frame's own turned sides: the centre moves
        // along them.
        const Pt frame_c{f.rect.x + f.rect.w / 2.0, f.rect.y + f.rect.h / 2.0};
        const Pt c = turned({rect.x + rect.w / 2.0, rect.y + rect.h / 2.0}, frame_c, f.rotation);
        rect.x = static_cast<float>(c.x - rect.w / 2.0);
        rect.y = static_cast<float>(c.y - rect.h / 2.0);
    }
    return Built{rect, f.rotation, std::move(box)};
}

std::uint64_t EditablePainter::add_text(const TextFrame& f) {
    auto built = build_text(f);
    // Returns 0 when there was nothing to show, which cannot be mistaken for an id.
    return built ? add_built(std::move(*built)) : 0;
}

std::uint64_t EditablePainter::add_built(Built built) {
    Obj obj;
    obj.rect = built.rect;
    obj.rotation = built.rotation;
    obj.kind = std::move(built.box);
    add(std::move(obj));
    ++counts_.texts;
    return doc_.next_id - 1;
}

// ---- Tables -----------------------------------------------------------------

namespace {
constexpr long MAX_CELLS_ACROSS = 10000;
// libmspub hands over no cell margins; these are the ones LibreOffice gives
// its table cells (0.25 cm at the sides, 0.125 cm above and below), so the
// cell text sits where its conversion puts it.
constexpr double CELL_PAD_SIDE = 0.25 / 2.54 * 72.0;
constexpr double CELL_PAD_END = 0.125 / 2.54 * 72.0;

// Offsets of the edges from sizes; a missing size shares what the total has
// left after the known ones.
std::vector<double> edges(const std::vector<std::optional<double>>& sizes, double total) {
    double known = 0;
    std::size_t unknown = 0;
    for (const auto& s : sizes) {
        if (s) known += *s;
        else ++unknown;
    }
    // Sizes of 100, unknown and 50 in a total of 250 leave 100 for the unknown one, and the edges
    // are 0, 100, 200 and 250. If the known sizes already exceed the total, the unknown ones get
    // 0.
    double share = unknown ? std::max(0.0, total - known) / static_cast<double>(unknown) : 0.0;
    // There is one more edge than there are sizes, so item i runs from at[i] to at[i + 1].
    std::vector<double> at{0.0};
    for (const auto& s : sizes) at.push_back(at.back() + s.value_or(share));
    return at;
}

}  // namespace

void EditablePainter::startTableObject(const RVNGPropertyList& props) {
    Table t;
    if (auto x = length_pt(props["svg:x"]), y = length_pt(props["svg:y"]); x && y) {
        t.x = *x;
        t.y = *y;
        auto w = length_pt(props["svg:width"]), h = length_pt(props["svg:height"]);
        t.w = w && *w > 0 ? *w : 0.0;
        t.h = h && *h > 0 ? *h : 0.0;
        t.valid = page() != nullptr;
    }
    if (const RVNGProperty* rot = props["librevenge:rotate"]) t.rotation = normalized_rotation(static_cast<float>(rot->getDouble()));
    if (const RVNGPropertyListVector* cols = props.child("librevenge:table-columns")) {
        if (cols->count() <= static_cast<unsigned long>(MAX_CELLS_ACROSS))
            for (unsigned long i = 0; i < cols->count(); ++i) {
                auto w = length_pt((*cols)[i]["style:column-width"]);
                t.col_widths.push_back(w && *w > 0 ? *w : 0.0);
            }
    }
    table_ = std::move(t);
    cell_.reset();
}

void EditablePainter::openTableRow(const RVNGPropertyList& props) {
    if (!table_) return;
    if (table_->row_heights.size() >= static_cast<std::size_t>(MAX_CELLS_ACROSS)) over_limit();
    std::optional<double> h = length_pt(props["librevenge:row-height"]);
    if (!h) h = length_pt(props["style:row-height"]);
    if (!h) h = length_pt(props["style:min-row-height"]);
    if (h && *h <= 0) h.reset();
    // A row without a height is added as well, since the number of rows so far gives the default
    // row of a cell.
    table_->row_heights.push_back(h);
}

void EditablePainter::openTableCell(const RVNGPropertyList& props) {
    if (!table_) return;
    Cell c;
    // A cell that names no row belongs to the row opened last.
    long row = table_->row_heights.empty() ? 0 : static_cast<long>(table_->row_heights.size()) - 1;
    c.row = integer(props["librevenge:row"], 0, MAX_CELLS_ACROSS - 1).value_or(row);
    c.col = integer(props["librevenge:column"], 0, MAX_CELLS_ACROSS - 1).value_or(0);
    c.col_span = integer(props["table:number-columns-spanned"], 1, MAX_CELLS_ACROSS).value_or(1);
    c.row_span = integer(props["table:number-rows-spanned"], 1, MAX_CELLS_ACROSS).value_or(1);
    // Set before read_paddings, which replaces only the sides the file gives.
    c.frame.pad_left = c.frame.pad_right = CELL_PAD_SIDE;
    c.frame.pad_top = c.frame.pad_bottom = CELL_PAD_END;
    read_paddings(props, c.frame);
    c.frame.valign = valign_of(str(props["style:vertical-align"]));
    if (auto bg = parse_color(str(props["fo:background-color"]))) c.frame.fill = bg;
    cell_ = std::move(c);
    span_open_ = false;
}

void EditablePainter::closeTableCell() {
    if (!table_ || !cell_) return;
    if (table_->cells.size() >= limits_.max_objects) over_limit();
    table_->cells.push_back(std::move(*cell_));
    cell_.reset();
}

void EditablePainter::endTableObject() {
    if (!table_) return;
    Table t = std::move(*table_);
    table_.reset();
    cell_.reset();
    if (!t.valid) return;

    long cols = static_cast<long>(t.col_widths.size()), rows = static_cast<long>(t.row_heights.size());
    for (const Cell& c : t.cells) {
        cols = std::max(cols, std::min(c.col + c.col_span, MAX_CELLS_ACROSS));
        rows = std::max(rows, std::min(c.row + c.row_span, MAX_CELLS_ACROSS));
    }
    if (cols <= 0 || rows <= 0) return;
    std::vector<std::optional<double>> widths(static_cast<std::size_t>(cols));
    for (std::size_t i = 0; i < t.col_widths.size() && i < widths.size(); ++i)
        if (t.col_widths[i] > 0) widths[i] = t.col_widths[i];
    const std::vector<double> xs = edges(widths, t.w);
    std::vector<std::optional<double>> declared(t.row_heights.begin(), t.row_heights.end());
    declared.resize(static_cast<std::size_t>(rows));
    const std::vector<double> ys0 = edges(declared, t.h);
    std::vector<double> heights(static_cast<std::size_t>(rows));
    for (std::size_t r = 0; r < heights.size(); ++r) heights[r] = ys0[r + 1] - ys0[r];

    auto span_of = [](long cap, long first, long span) {
        return std::make_pair(static_cast<std::size_t>(first), static_cast<std::size_t>(std::min(first + span, cap)));
    };
    // A row grows to the text of its cells, as the table did where it was
    // set; the rows with room to spare then give it back, so the table keeps
    // its height where it can.
    std::vector<double> need(heights.size(), 0.0);
    for (Cell& c : t.cells) {
        auto [c0, c1] = span_of(cols, c.col, c.col_span);
        auto [r0, r1] = span_of(rows, c.row, c.row_span);
        if (c0 >= c1 || r0 >= r1 || r1 - r0 != 1) continue;
        c.frame.rect = R{static_cast<float>(t.x + xs[c0]), static_cast<float>(t.y),
                         static_cast<float>(xs[c1] - xs[c0]), static_cast<float>(heights[r0])};
        c.frame.valid = c.frame.rect.w > 0 && c.frame.rect.h > 0;
        auto built = build_text(c.frame);
        if (!built) continue;
        TextLayout lay = layout_text_box(built->box, built->rect, fonts_);
        const double pitch = line_pitch(built->box);
        double text_h = static_cast<double>(lay.lines.size()) * pitch;
        need[r0] = std::max(need[r0], text_h + std::min(c.frame.pad_top, heights[r0] / 2) +
                                          std::min(c.frame.pad_bottom, heights[r0] / 2));
    }
    for (std::size_t r = 0; r < heights.size(); ++r) heights[r] = std::max(heights[r], need[r]);
    double over = -t.h;
    for (double h : heights) over += h;
    for (int round = 0; over > EPS && t.h > 0 && round < 64; ++round) {
        std::size_t roomy = 0;
        for (std::size_t r = 0; r < heights.size(); ++r) roomy += heights[r] - need[r] > EPS;
        if (!roomy) break;
        double each = over / static_cast<double>(roomy);
        for (std::size_t r = 0; r < heights.size(); ++r) {
            double give = std::min(each, heights[r] - need[r]);
            if (give <= EPS) continue;
            heights[r] -= give;
            over -= give;
        }
    }
    std::vector<double> ys{0.0};
    for (double h : heights) ys.push_back(ys.back() + h);

    for (Cell& c : t.cells) {
        auto [c0, c1] = span_of(cols, c.col, c.col_span);
        auto [r0, r1] = span_of(rows, c.row, c.row_span);
        if (c0 >= c1 || r0 >= r1) continue;
        double x = t.x + xs[c0], y = t.y + ys[r0], w = xs[c1] - xs[c0], h = ys[r1] - ys[r0];
        if (!(w > 0) || !(h > 0) || std::fabs(x) > MAX_COORD || std::fabs(y) > MAX_COORD) continue;
        c.frame.rect = R{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
        if (t.rotation != 0) {
            // A turned table: every cell turns with it about its centre.
            const Pt centre{t.x + t.w / 2.0, t.y + (t.h > 0 ? t.h : ys.back()) / 2.0};
            const Pt at = turned({x + w / 2.0, y + h / 2.0}, centre, t.rotation);
            c.frame.rect.x = static_cast<float>(at.x - w / 2.0);
            c.frame.rect.y = static_cast<float>(at.y - h / 2.0);
            c.frame.rotation = t.rotation;
        }
        c.frame.valid = true;
        if (std::uint64_t id = add_text(c.frame)) table_cells_.push_back(id);
    }
}

}  // namespace hm::pub_detail
