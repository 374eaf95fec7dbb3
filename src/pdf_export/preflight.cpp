#include "pdf_export/preflight.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <variant>

#include "base/utf8.h"
#include "layout/layout.h"
#include "pdf_export/font_license.h"
#include "display/qr.h"
#include "picture/picture.h"

namespace hm {

namespace {

// An edge this close to the trim counts as reaching it (as the bleed does).
constexpr float kTouch = 0.5f;

R normalized(R r) {
    // A rectangle dragged backwards is turned round without moving: x 10 with width -4 becomes x 6
    // with width 4.
    if (r.w < 0) r.x += r.w, r.w = -r.w;
    if (r.h < 0) r.y += r.h, r.h = -r.h;
    return r;
}

bool off_page(const R& n, const Page& page) {
    // An object that merely touches an edge from outside shows nothing, so equality counts as off
    // the page.
    return n.x >= page.w || n.x + n.w <= 0 || n.y >= page.h || n.y + n.h <= 0;
}

// Whether a painted area stops 0.5–3 mm before an edge it runs towards.
bool short_of_edge(const R& n, const Page& page) {
    // Left, top, right and bottom. A gap of 0.3 counts as reaching the edge, 5 is reported, and 20
    // looks intended; a negative gap means the area runs past the edge.
    const float gaps[] = {n.x, n.y, page.w - (n.x + n.w), page.h - (n.y + n.h)};
    for (float g : gaps)
        if (g > kTouch && g <= kSafeMargin) return true;
    return false;
}

bool paints_area(const Obj& obj) {
    // An outline alone has no area that could end too early, so only filled shapes count.
    if (const auto* s = std::get_if<Shape>(&obj.kind)) return s->fill.has_value();
    if (const auto* t = std::get_if<TextBox>(&obj.kind)) return t->fill.has_value();
    return std::holds_alternative<Picture>(obj.kind);
}

struct Collector {
    std::vector<PreflightFinding>& out;
    std::size_t page;
    std::uint64_t id;
    void add(FindingKind kind, std::string message) { out.push_back({page, id, kind, std::move(message)}); }
};

void check_picture(const Document& doc, const Obj& obj, const Picture& pic, Collector& c) {
    const ByteVec* bytes = image_bytes(doc, pic.image);
    if (!bytes) return;
    auto info = picture_info(*bytes);
    if (!info || info->width <= 0 || info->height <= 0) return;
    const R n = normalized(obj.rect);
    if (!(n.w > 0) || !(n.h > 0)) return;
    // The lower of the two directions: the picture's crop (all of it when
    // uncropped) fills its box exactly.
    const R crop = crop_or_whole(pic);
    const float dpi = std::min(info->width * crop.w / (n.w / 72.0f), info->height * crop.h / (n.h / 72.0f));
    if (dpi < kMinPrintDpi)
        c.add(FindingKind::LowResolution,
              "画像の解像度が低すぎます: " + std::to_string(static_cast<int>(std::floor(dpi))) + " dpi");
}

// Where one glyph stands on the page: along its line by its advance, across
// it by the face's ascender and descender on a horizontal line and by the
// em on a column (centred on it; a reading beside it at its own size).
R glyph_box(const TextLayout& layout, const LayoutLine& line, const GlyphRun& run, std::size_t k, const R& frame) {
    const PlacedGlyph& g = run.glyphs[k];
    const bool placed = k < run.places.size();
    const float size = placed ? run.places[k].size : run_size(layout, run);
    if (layout.writing_mode == WritingMode::Vertical) {
        const float left = placed && size != layout.font_size ? run.places[k].x : line.x - size * 0.5f;
        return R{frame.x + left, frame.y + line.baseline + g.x, size, g.advance};
    }
    const float x = placed ? run.places[k].x : line.x + g.x;
    const float baseline = placed ? run.places[k].y : line.baseline;
    const float top = baseline - run.face->ascender * size, bottom = baseline - run.face->descender * size;
    return R{frame.x + x, frame.y + top, g.advance, bottom - top};
}

// The page bounds of the box l, t, r, b turned with the object of `frame`
// by `degrees` about the frame's centre.
void turn_box_about(float& l, float& t, float& r, float& b, const R& frame, float degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(a), sn = std::sin(a);
    const double cx = frame.x + frame.w / 2.0, cy = frame.y + frame.h / 2.0;
    double x_lo = 1e30, x_hi = -1e30, y_lo = 1e30, y_hi = -1e30;
    for (double x : {double(l), double(r)})
        for (double y : {double(t), double(b)}) {
            const double px = cx + (x - cx) * cs - (y - cy) * sn, py = cy + (x - cx) * sn + (y - cy) * cs;
            x_lo = std::min(x_lo, px), x_hi = std::max(x_hi, px), y_lo = std::min(y_lo, py), y_hi = std::max(y_hi, py);
        }
    l = static_cast<float>(x_lo), r = static_cast<float>(x_hi), t = static_cast<float>(y_lo), b = static_cast<float>(y_hi);
}

void check_text(const Page& page, const Obj& obj, const TextBox& box, const FontRegistry& fonts,
                std::map<std::string, bool>& refused_faces, Collector& c) {
    const TextLayout layout = layout_text_box(box, obj.rect, fonts);
    bool near = false;
    auto check_near = [&](const LayoutLine& line, const GlyphRun& run) {
        for (std::size_t k = 0; k < run.glyphs.size() && !near; ++k) {
            R b = glyph_box(layout, line, run, k, obj.rect);
            if (obj.rotation != 0.0f) {
                float l = b.x, t = b.y, rr = b.x + b.w, bb = b.y + b.h;
                turn_box_about(l, t, rr, bb, obj.rect, obj.rotation);
                b = R{l, t, rr - l, bb - t};
            }
            const bool on_page = b.x + b.w > 0 && b.x < page.w && b.y + b.h > 0 && b.y < page.h;
            near = on_page && (b.x < kSafeMargin || b.x + b.w > page.w - kSafeMargin || b.y < kSafeMargin ||
                               b.y + b.h > page.h - kSafeMargin);
        }
    };
    std::set<std::string> reported;
    for (const LayoutLine& line : layout.lines) {
        for (const RubyGroup& group : line.ruby)
            for (const GlyphRun& run : group.runs)
                if (run.face) check_near(line, run);
        for (const GlyphRun& run : line.runs) {
            if (run.glyphs.empty() || !run.face) continue;
            check_near(line, run);
            const std::string& key = run.face->cache_key;
            if (reported.count(key)) continue;
            auto known = refused_faces.find(key);
            if (known == refused_faces.end())
                known = refused_faces.emplace(key, embedding_forbidden(*run.face)).first;
            if (known->second) {
                reported.insert(key);
                c.add(FindingKind::FontNotEmbeddable,
                      "埋め込みが許可されていないフォントが使われています: " + face_family_name(*run.face));
            }
        }
    }
    if (near) c.add(FindingKind::TextNearTrim, "文字が仕上がり線に近すぎます");

    // ---- Characters no face has -------------------------------------------
    if (const std::u32string missing = missing_characters(layout); !missing.empty()) {
        std::string chars;
        for (char32_t ch : missing) append_utf8(chars, ch);
        c.add(FindingKind::MissingGlyphs, "フォントにない文字があります: 「" + chars + "」");
    }
}

// A phone's camera needs about 15 mm of code, quiet zone included.
void check_qr(const Obj& obj, Collector& c) {
    constexpr float kLeastMm = 15.0f;
    const float side_mm = std::min(std::fabs(obj.rect.w), std::fabs(obj.rect.h)) * 25.4f / 72.0f;
    if (!(side_mm < kLeastMm)) return;
    // One decimal, so 14.96 mm does not read as 15.
    const float shown = std::floor(side_mm * 10) / 10;
    std::string n = std::to_string(static_cast<int>(shown));
    if (const int tenth = static_cast<int>(std::lround(shown * 10)) % 10; tenth) n += "." + std::to_string(tenth);
    c.add(FindingKind::QrTooSmall, "QRコードが小さすぎます: " + n + " mm");
}

// Whether a colour, laid over white paper, is darker than a reader's light
// margin may be.
bool coloured(Rgba c) {
    auto over_white = [&](std::uint8_t v) { return 255 - (255 - v) * c.a / 255; };
    return std::min({over_white(c.r), over_white(c.g), over_white(c.b)}) < 230;
}

bool coloured(const std::optional<Rgba>& fill, const std::optional<Gradient>& g) {
    if (!fill) return false;
    if (!g) return coloured(*fill);
    return std::any_of(g->stops.begin(), g->stops.end(), [](const GradientStop& s) { return coloured(s.color); });
}

// What an object lays under what stands above it: a fill, a picture, a
// line, another code. Text without a fill leaves its frame clear.
bool paints_colour(const Obj& o) {
    if (const auto* s = std::get_if<Shape>(&o.kind)) return coloured(s->fill, s->gradient);
    if (const auto* t = std::get_if<TextBox>(&o.kind)) return coloured(t->fill, t->gradient);
    if (const auto* l = std::get_if<Line>(&o.kind)) return coloured(l->stroke.color);
    return std::holds_alternative<Picture>(o.kind) || std::holds_alternative<Qr>(o.kind);
}

bool overlaps(const R& a, const R& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool within(const R& inner, const R& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The code's four modules of light margin lie over a coloured page or a
// coloured object below it: a reader may not find the symbol's edge. A
// background page from a PDF is not judged (its colours are not known here).
void check_qr_quiet_zone(const Page& page, std::size_t index, Collector& c) {
    const Obj& obj = page.objs[index];
    const Qr& q = std::get<Qr>(obj.kind);
    const Result<QrSymbol> symbol = encode_qr(q.data, q.level);
    if (!symbol) return;
    const R n = normalized(obj.rect);
    const float side = std::min(n.w, n.h), module = qr_module(*symbol, n);
    const R square{n.x + (n.w - side) / 2, n.y + (n.h - side) / 2, side, side};
    const float quiet = module * QR_QUIET_MODULES;
    const R inner{square.x + quiet, square.y + quiet, side - 2 * quiet, side - 2 * quiet};
    const R zone = turned_bounds(square, obj.rotation);
    bool under = false;
    if (const auto* bg = std::get_if<BgColor>(&page.bg)) under = coloured(bg->color, bg->gradient);
    for (std::size_t k = 0; k < index && !under; ++k) {
        const Obj& below = page.objs[k];
        const R b = turned_bounds(normalized(below.rect), below.rotation);
        // Under the margin, not only under the symbol inside it.
        if (paints_colour(below) && overlaps(b, zone) && !(obj.rotation == 0.0f && within(b, inner))) under = true;
    }
    if (under) c.add(FindingKind::QrNoQuietZone, "QRコードの周りの余白に色があります");
}

}  // namespace

std::vector<PreflightFinding> preflight_print(const Document& doc, const FontRegistry& fonts) {
    // A group's children are checked as objects of the page.
    if (has_groups(doc)) return preflight_print(flattened(doc), fonts);
    std::vector<PreflightFinding> out;
    std::map<std::string, bool> refused_faces;  // fsType read once per face
    std::set<std::string> missing_named;         // families not installed, named at their first box
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const Page& page = doc.pages[p];
        for (const Obj& obj : page.objs) {
            if (obj.hidden) continue;  // never printed
            Collector c{out, p, obj.id};
            const R n = turned_bounds(normalized(obj.rect), obj.rotation);
            if (off_page(n, page)) {
                c.add(FindingKind::OffPage, "オブジェクトがページの外にあります");
                continue;
            }
            if (paints_area(obj) && short_of_edge(n, page))
                c.add(FindingKind::ShortOfEdge, "背景が仕上がり線の手前で切れています");
            if (const auto* pic = std::get_if<Picture>(&obj.kind)) check_picture(doc, obj, *pic, c);
            if (const auto* t = std::get_if<TextBox>(&obj.kind)) check_text(page, obj, *t, fonts, refused_faces, c);
            if (const auto* t = std::get_if<TextBox>(&obj.kind)) {
                // The box's family and those its runs name.
                auto check_family = [&](const std::string& family) {
                    if (!fonts.find_family(family) && missing_named.insert(family).second)
                        c.add(FindingKind::MissingFamily, missing_family_message(fonts, family));
                };
                check_family(t->font);
                for (const TextRun& r : t->runs)
                    if (r.font) check_family(*r.font);
            }
            if (std::holds_alternative<Qr>(obj.kind)) {
                check_qr(obj, c);
                check_qr_quiet_zone(page, static_cast<std::size_t>(&obj - page.objs.data()), c);
            }
        }
    }
    return out;
}

std::string format_finding(const PreflightFinding& f) {
    return "警告: " + std::to_string(f.page + 1) + "ページ目 (id " + std::to_string(f.object_id) + "): " + f.message;
}

}  // namespace hm
