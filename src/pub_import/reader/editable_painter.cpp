#include "pub_import/reader/editable_painter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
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
constexpr double MAX_PAGE = 1.0e5;
constexpr std::size_t MAX_IMAGE_BYTES = std::size_t(256) << 20;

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
            v /= 20.0;
            break;
        default:
            return std::nullopt;
    }
    if (!std::isfinite(v) || std::fabs(v) > MAX_COORD) return std::nullopt;
    return v;
}

// A fraction from a percentage property (100% is 1.0).
std::optional<double> fraction(const RVNGProperty* p) {
    if (!p || p->getUnit() != librevenge::RVNG_PERCENT) return std::nullopt;
    double v = p->getDouble();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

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
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return R{static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*w), static_cast<float>(*h)};
}

bool same(Pt a, Pt b) { return std::fabs(a.x - b.x) <= EPS && std::fabs(a.y - b.y) <= EPS; }

R bbox(const std::vector<Pt>& pts) {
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
    if (len <= EPS) return same(a, p);
    double cross = dx * (p.y - a.y) - dy * (p.x - a.x);
    if (std::fabs(cross) > EPS * len) return false;
    double t = (p.x - a.x) * dx + (p.y - a.y) * dy;
    return t >= -EPS * len && t <= len * len + EPS * len;
}

bool near_rel(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(std::fabs(a), std::fabs(b)); }

bool is_horizontal(Pt a, Pt b) { return std::fabs(a.y - b.y) <= EPS && std::fabs(a.x - b.x) > EPS; }
bool is_vertical(Pt a, Pt b) { return std::fabs(a.x - b.x) <= EPS && std::fabs(a.y - b.y) > EPS; }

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
    if (w.empty() || !(w[0] >= '0' && w[0] <= '9')) return false;
    return std::atoi(w.c_str()) >= 600;
}

std::uint8_t alpha_of(std::optional<double> opacity) {
    if (!opacity) return 255;
    double a = std::clamp(*opacity, 0.0, 1.0);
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
    if (b64.size() <= 0 || static_cast<std::size_t>(b64.size()) / 4 * 3 > MAX_IMAGE_BYTES) return std::nullopt;
    librevenge::RVNGBinaryData bin(b64);
    if (bin.empty() || !bin.getDataBuffer()) return std::nullopt;
    ByteVec bytes(bin.getDataBuffer(), bin.getDataBuffer() + bin.size());
    if (!drawable_image(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

// ---- Geometry ---------------------------------------------------------------

Classified classify_points(std::vector<Pt> pts, bool closed) {
    Classified out;
    std::vector<Pt> p;
    for (const Pt& q : pts) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return out;
        if (p.empty() || !same(p.back(), q)) p.push_back(q);
    }
    if (p.size() > 2 && same(p.front(), p.back())) {
        p.pop_back();
        closed = true;
    }
    // Points on the way between their neighbours are not corners.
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
    if (p.size() < 2) return out;
    out.rect = bbox(p);
    if (p.size() == 2) {
        out.kind = Outline::Line;
        out.dir = (p[1].x - p[0].x) * (p[1].y - p[0].y) >= 0 ? LineDir::Down : LineDir::Up;
        return out;
    }
    if (closed && p.size() == 4) {
        bool h_first = is_horizontal(p[0], p[1]) && is_vertical(p[1], p[2]) && is_horizontal(p[2], p[3]) &&
                       is_vertical(p[3], p[0]);
        bool v_first = is_vertical(p[0], p[1]) && is_horizontal(p[1], p[2]) && is_vertical(p[2], p[3]) &&
                       is_horizontal(p[3], p[0]);
        if ((h_first || v_first) && out.rect.w > 0 && out.rect.h > 0) out.kind = Outline::Rect;
    }
    return out;
}

namespace {

// Sides and corners alternate round a rectangle: every straight side runs
// along an axis, every corner curve turns a quarter of one radius.
Classified rounded_rect(const std::vector<PathOp>& ops, std::size_t end) {
    Classified out;
    std::vector<Pt> pts{ops[0].to};
    std::size_t curves = 0;
    double radius = -1;
    for (std::size_t i = 1; i < end; ++i) {
        const PathOp& op = ops[i];
        Pt from = ops[i - 1].to;
        if (op.action == 'L') {
            if (!same(from, op.to) && std::fabs(from.x - op.to.x) > EPS && std::fabs(from.y - op.to.y) > EPS)
                return out;
        } else if (op.action == 'C') {
            double dx = std::fabs(op.to.x - from.x), dy = std::fabs(op.to.y - from.y);
            if (!(dx > EPS) || !near_rel(dx, dy, 0.02)) return out;
            if (radius < 0) radius = dx;
            if (!near_rel(dx, radius, 0.02)) return out;
            ++curves;
        } else {
            return out;
        }
        pts.push_back(op.to);
    }
    if (curves != 4 || !same(pts.front(), pts.back())) return out;
    R box = bbox(pts);
    if (!(box.w > 2 * radius - EPS) || !(box.h > 2 * radius - EPS)) return out;
    out.kind = Outline::RoundRect;
    out.rect = box;
    out.radius = static_cast<float>(radius);
    return out;
}

}  // namespace

Classified classify_path(const std::vector<PathOp>& ops) {
    Classified other;
    if (ops.empty() || (ops[0].action != 'M' && ops[0].action != 'm')) return other;
    std::size_t end = ops.size();
    bool closed = false;
    if (ops[end - 1].action == 'Z' || ops[end - 1].action == 'z') {
        closed = true;
        --end;
    }
    bool lines = true, arcs = true;
    for (std::size_t i = 1; i < end; ++i) {
        char a = ops[i].action;
        if (a != 'L') lines = false;
        if (a != 'A' && !(a == 'L' && i + 1 == end)) arcs = false;
    }
    if (lines) {
        std::vector<Pt> pts;
        for (std::size_t i = 0; i < end; ++i) pts.push_back(ops[i].to);
        return classify_points(std::move(pts), closed);
    }
    if (!arcs) return rounded_rect(ops, end);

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

std::optional<Rgba> parse_color(const std::string& text) {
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
    doc_.pages.clear();
    doc_.next_id = 1;
}

void EditablePainter::over_limit() {
    exceeded_ = true;
    throw LimitReached{};
}

Page* EditablePainter::page() {
    if (!in_page_ || ignore_depth_ > 0 || doc_.pages.empty()) return nullptr;
    return &doc_.pages.back();
}

void EditablePainter::startPage(const RVNGPropertyList& props) {
    if (exceeded_) over_limit();
    if (ignore_depth_ > 0) return;
    if (doc_.pages.size() >= limits_.max_pages) over_limit();
    auto w = length_pt(props["svg:width"]), h = length_pt(props["svg:height"]);
    Page p{A4_W, A4_H, BgWhite{}, {}};
    if (w && h && *w >= 1.0 && *h >= 1.0 && *w <= MAX_PAGE && *h <= MAX_PAGE) {
        p.w = static_cast<float>(*w);
        p.h = static_cast<float>(*h);
    }
    doc_.pages.push_back(std::move(p));
    in_page_ = true;
    style_.clear();
}

void EditablePainter::endPage() {
    if (ignore_depth_ == 0) in_page_ = false;
}

// libmspub paints master content into every page itself; a master page
// reported on its own would only draw it twice.
void EditablePainter::startMasterPage(const RVNGPropertyList&) { ++ignore_depth_; }
void EditablePainter::endMasterPage() { ignore_depth_ = std::max(0, ignore_depth_ - 1); }
void EditablePainter::startEmbeddedGraphics(const RVNGPropertyList&) { ++ignore_depth_; }
void EditablePainter::endEmbeddedGraphics() { ignore_depth_ = std::max(0, ignore_depth_ - 1); }

void EditablePainter::setStyle(const RVNGPropertyList& props) { style_ = props; }

// libmspub puts a shape's fill, line and text in one layer when it has more
// than one of them.
void EditablePainter::startLayer(const RVNGPropertyList&) {
    const Page* p = page();
    layers_.push_back(p ? p->objs.size() : 0);
}

void EditablePainter::endLayer() {
    if (!layers_.empty()) layers_.pop_back();
}

void EditablePainter::add(Obj obj) {
    Page* p = page();
    if (!p) return;
    if (exceeded_ || objects_ >= limits_.max_objects) over_limit();
    ++objects_;
    obj.id = allocate_id(doc_);
    p->objs.push_back(std::move(obj));
}

bool EditablePainter::style_is_bitmap() const { return str(style_["draw:fill"]) == "bitmap"; }

std::optional<Rgba> EditablePainter::style_fill() const {
    std::string kind = str(style_["draw:fill"]);
    if (kind != "solid" && kind != "gradient") return std::nullopt;
    // A gradient becomes its base colour: the document has no gradients.
    auto color = parse_color(str(style_["draw:fill-color"]));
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
    return s;
}

std::optional<std::string> EditablePainter::store_image(const RVNGPropertyList& source) {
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
    if (image_bytes_ + bytes->size() > limits_.max_image_bytes) over_limit();
    image_bytes_ += bytes->size();
    std::string key = add_image(doc_, std::move(*bytes));
    image_keys_.emplace(hash, key);
    return key;
}

void EditablePainter::add_picture(const R& rect, const RVNGPropertyList& source) {
    if (!page()) return;
    auto key = store_image(source);
    if (!key) {
        ++counts_.skipped_pictures;
        return;
    }
    Obj obj;
    obj.rect = rect;
    obj.kind = Picture{*key, 1.0f};
    add(std::move(obj));
    ++counts_.pictures;
}

void EditablePainter::add_outline(const Classified& c, bool closed_shape) {
    if (!page()) return;
    if (style_is_bitmap()) {
        if (c.kind == Outline::Rect) {
            add_picture(c.rect, style_);
            // A picture's frame line stays as an outline over it.
            if (auto stroke = style_stroke()) {
                Obj frame;
                frame.rect = c.rect;
                frame.kind = Shape{ShapeKind::Rect, std::nullopt, stroke, 0.0f};
                add(std::move(frame));
                ++counts_.shapes;
            }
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
        obj.kind = Line{c.dir, *stroke};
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
    ShapeKind kind = c.kind == Outline::Ellipse     ? ShapeKind::Ellipse
                     : c.kind == Outline::RoundRect ? ShapeKind::RoundRect
                                                    : ShapeKind::Rect;
    obj.kind = Shape{kind, fill, stroke, kind == ShapeKind::RoundRect ? c.radius : 0.0f};
    add(std::move(obj));
    ++counts_.shapes;
}

void EditablePainter::drawRectangle(const RVNGPropertyList& props) {
    if (!page()) return;
    auto rect = frame_rect(props);
    if (!rect) return;
    Classified c;
    c.kind = Outline::Rect;
    c.rect = *rect;
    auto rx = length_pt(props["svg:rx"]);
    if (rx && *rx > 0 && !style_is_bitmap()) {
        c.kind = Outline::RoundRect;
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
        if (upright) {
            c.kind = Outline::Ellipse;
            c.rect = R{static_cast<float>(*cx - *rx), static_cast<float>(*cy - *ry), static_cast<float>(2 * *rx),
                       static_cast<float>(2 * *ry)};
        }
    }
    add_outline(c, true);
}

namespace {

std::optional<std::vector<Pt>> points_of(const RVNGPropertyList& props, std::size_t limit) {
    const RVNGPropertyListVector* v = props.child("svg:points");
    if (!v || v->count() > limit) return std::nullopt;
    std::vector<Pt> pts;
    pts.reserve(v->count());
    for (unsigned long i = 0; i < v->count(); ++i) {
        auto p = point((*v)[i]);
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
        }
        ops.push_back(op);
    }
    return ops;
}

}  // namespace

void EditablePainter::drawPolygon(const RVNGPropertyList& props) {
    if (!page()) return;
    auto pts = points_of(props, limits_.max_points);
    add_outline(pts ? classify_points(std::move(*pts), true) : Classified{}, true);
}

void EditablePainter::drawPolyline(const RVNGPropertyList& props) {
    if (!page()) return;
    auto pts = points_of(props, limits_.max_points);
    Classified c = pts ? classify_points(std::move(*pts), false) : Classified{};
    add_outline(c, c.kind == Outline::Rect);
}

void EditablePainter::drawPath(const RVNGPropertyList& props) {
    if (!page()) return;
    auto ops = path_of(props.child("svg:d"), limits_.max_points);
    Classified c = ops ? classify_path(*ops) : Classified{};
    add_outline(c, c.kind != Outline::Line);
}

void EditablePainter::drawConnector(const RVNGPropertyList& props) {
    if (!page()) return;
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
    add_picture(*rect, props);
}

// ---- Text -------------------------------------------------------------------

namespace {

void read_paddings(const RVNGPropertyList& props, EditablePainter::TextFrame& f) {
    auto pad = [&](const char* name, double& out) {
        auto v = length_pt(props[name]);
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
        if (std::fabs(o.rect.x - f.rect.x) > tol || std::fabs(o.rect.y - f.rect.y) > tol ||
            std::fabs(o.rect.w - f.rect.w) > 2 * tol || std::fabs(o.rect.h - f.rect.h) > 2 * tol)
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
    text_.reset();
    const std::size_t folded = frame_shapes(f);
    auto built = build_text(f);
    if (!built) return;
    if (folded) {
        auto& objs = page()->objs;
        objs.erase(objs.end() - static_cast<std::ptrdiff_t>(folded), objs.end());
        counts_.shapes -= std::min(counts_.shapes, folded);
    }
    add_built(std::move(*built));
}

std::vector<EditablePainter::Paragraph>* EditablePainter::paragraphs() {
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
void EditablePainter::openListElement(const RVNGPropertyList& props) { openParagraph(props); }
void EditablePainter::closeListElement() { closeParagraph(); }

void EditablePainter::openSpan(const RVNGPropertyList& props) {
    auto* ps = paragraphs();
    if (!ps) return;
    if (ps->empty()) ps->emplace_back();
    if (ps->back().spans.size() >= limits_.max_objects) over_limit();
    Span s;
    s.font = str(props["style:font-name"]);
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
    auto* ps = paragraphs();
    if (ps->empty()) ps->emplace_back();
    auto& spans = ps->back().spans;
    if (!span_open_ || spans.empty()) {
        // Text outside a span takes the style of the text before it.
        Span s;
        for (auto p = ps->rbegin(); p != ps->rend(); ++p)
            if (!p->spans.empty()) {
                s = p->spans.back();
                break;
            }
        s.text.clear();
        spans.push_back(std::move(s));
        span_open_ = true;
    }
    return spans.back();
}

void EditablePainter::append_text(std::u32string_view text) {
    if (!paragraphs() || text.empty()) return;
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
    if (str(props["librevenge:field-type"]) != "text:page-number" || doc_.pages.empty()) return;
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
    if (f.rect.x >= p->w || f.rect.y >= p->h || f.rect.x + f.rect.w <= 0 || f.rect.y + f.rect.h <= 0)
        return std::nullopt;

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
    return Built{rect, std::move(box)};
}

std::uint64_t EditablePainter::add_text(const TextFrame& f) {
    auto built = build_text(f);
    return built ? add_built(std::move(*built)) : 0;
}

std::uint64_t EditablePainter::add_built(Built built) {
    Obj obj;
    obj.rect = built.rect;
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
    double share = unknown ? std::max(0.0, total - known) / static_cast<double>(unknown) : 0.0;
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
    table_->row_heights.push_back(h);
}

void EditablePainter::openTableCell(const RVNGPropertyList& props) {
    if (!table_) return;
    Cell c;
    long row = table_->row_heights.empty() ? 0 : static_cast<long>(table_->row_heights.size()) - 1;
    c.row = integer(props["librevenge:row"], 0, MAX_CELLS_ACROSS - 1).value_or(row);
    c.col = integer(props["librevenge:column"], 0, MAX_CELLS_ACROSS - 1).value_or(0);
    c.col_span = integer(props["table:number-columns-spanned"], 1, MAX_CELLS_ACROSS).value_or(1);
    c.row_span = integer(props["table:number-rows-spanned"], 1, MAX_CELLS_ACROSS).value_or(1);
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
        c.frame.valid = true;
        if (std::uint64_t id = add_text(c.frame)) table_cells_.push_back(id);
    }
}

}  // namespace hm::pub_detail
