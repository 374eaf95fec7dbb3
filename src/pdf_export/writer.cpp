#include "pdf_export/writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "display/display.h"
#include "display/lines.h"
#include "layout/layout.h"
#include "base/bytes.h"
#include "pdf_export/image_embed.h"
#include "pdf_export/pdf_objects.h"
#include "pdf_export/placed_text.h"
#include "platform/memory.h"

namespace hm {

namespace {

// ---- Content lines -----------------------------------------------------------

struct Lines {
    // Borrowed: the short-lived Lines{out} objects append straight to the caller's string and hold
    // nothing themselves.
    std::string& out;

    // PDF puts operands before their operator, so calls chain and end with op; the space keeps
    // each number apart from what follows.
    Lines& num(float v) {
        out += format_pdf_number(v);
        out += ' ';
        return *this;
    }
    void op(std::string_view o) {
        out += o;
        out += '\n';
    }
};

// Alpha is left out because rg takes three channels only; callers hand it to in_group as part of
// an AlphaPair. Channels scale from 0..255 to 0..1, so 128 is written as 0.502.
void fill_colour(std::string& out, Rgba c) {
    Lines{out}.num(c.r / 255.0f).num(c.g / 255.0f).num(c.b / 255.0f).op("rg");
}

void stroke_colour(std::string& out, Rgba c) {
    Lines{out}.num(c.r / 255.0f).num(c.g / 255.0f).num(c.b / 255.0f).op("RG");
}

// Writes `lines` as they are for an opaque pair, else inside q /HMGS… gs … Q.
void in_group(ExportContext& ctx, PageResourceUse& use, AlphaPair pair, std::string& out,
              std::string_view lines) {
    // Opaque lines go out without q and Q, so the colour, width and text mode they set stay in
    // effect for whatever is drawn next.
    if (pair.first == 255 && pair.second == 255) {
        out += lines;
        return;
    }
    out += "q /";
    out += use_gstate(ctx, pair, use);
    out += " gs\n";
    out += lines;
    out += "Q\n";
}

// A missing paint counts as opaque: a box with only a fill of alpha 128 gives the pair (128, 255),
// and one with neither paint needs no group.
std::uint8_t alpha_or_opaque(const std::optional<Rgba>& c) { return c ? c->a : 255; }
std::uint8_t alpha_or_opaque(const std::optional<Stroke>& s) { return s ? s->color.a : 255; }

// Text runs of one box into `out`. `render_mode` is the Tr in effect and is
// updated as runs set it.
void text_runs(ExportContext& ctx, PageResourceUse& use, const TextLayout& layout, const TextBox& box,
               const R& r, float page_h, std::string& out, int& render_mode) {
    if (needs_placed_text(layout)) return write_placed_text(ctx, use, layout, box, r, page_h, out, render_mode);
    for (const LayoutLine& line : layout.lines) {
        for (const GlyphRun& run : line.runs) {
            if (run.glyphs.empty() || !run.face) continue;
            // Each run in its own size and colour.
            const float size = run_size(layout, run);
            const Rgba colour = run.color ? *run.color : box.color;
            out += "BT\n";
            fill_colour(out, colour);
            if (run.synthetic_bold) {
                stroke_colour(out, colour);
                Lines{out}.num(2).op("Tr " + format_pdf_number(size * 0.03f) + " w");
                render_mode = 2;
            } else if (render_mode == 2) {
                Lines{out}.num(0).op("Tr");
                render_mode = 0;
            }
            const std::string name = use_font(ctx, run.face, use);
            FontEntry& entry = ctx.fonts.at(run.face->cache_key);
            out += '/';
            out += name;
            out += ' ';
            Lines{out}.num(size).op("Tf");
            Lines{out}
                .num(1).num(0).num(0).num(1)
                .num(r.x + line.x + run.glyphs.front().x)
                .num(page_h - (r.y + line.baseline))
                .op("Tm");
            // Glyph 0 (a character no face has) is laid out at half an em
            // whatever the face's own .notdef width, and a character that
            // needs no glyph at none: the show string is corrected after each
            // so the glyphs after it stay where the screen has them.
            const float units = run.face->units_per_em > 0 ? 1000.0f / run.face->units_per_em : 1.0f;
            // Letter spacing: the room after each glyph but the run's last
            // (the next run starts at its own place).
            const float spacing = -run.tracking * 1000.0f / size;
            auto correction = [&](const PlacedGlyph& g) {
                const float spaced = &g != &run.glyphs.back() ? spacing : 0.0f;
                return (g.glyph_id == 0 ? run.face->advance_units(0) * units - g.advance * 1000.0f / size : 0.0f) +
                       spaced;
            };
            const bool adjusted = std::any_of(run.glyphs.begin(), run.glyphs.end(),
                                              [&](const PlacedGlyph& g) { return correction(g) != 0.0f; });
            out += adjusted ? "[" : "";
            bool open = false;  // inside a hexadecimal string
            for (const PlacedGlyph& g : run.glyphs) {
                if (g.glyph_id == 0 && g.advance == 0) continue;
                const std::uint16_t id =
                    glyph_missing(g) ? remap_missing(entry, g.ch) : remap_glyph(entry, g.glyph_id, g.ch);
                if (!open) out += '<';
                open = true;
                append_hex(out, id, 4, true);
                if (const float c = correction(g); c != 0.0f) {
                    out += "> ";
                    out += format_pdf_number(c);
                    out += ' ';
                    open = false;
                }
            }
            if (adjusted) {
                if (open) out += '>';
                out += "] TJ\n";
            } else {
                out += open ? "> Tj\n" : "<> Tj\n";
            }
            out += "ET\n";
        }
    }
}


}  // namespace

// ---- Numbers, names, streams -----------------------------------------------------

std::string format_pdf_number(float v) {
    if (!std::isfinite(v)) return "0";
    // Beyond this a number written without a point would be an integer
    // larger than readers take (qpdf refuses 1e20 written out).
    v = std::clamp(v, -kMaxPdfNumber, kMaxPdfNumber);
    // Thousandths in whole numbers: a float times 1000 is exact in a double,
    // and rounding it to the nearest (ties to even) is what printing it with
    // three decimals does, at a fraction of the cost.
    const long long n = static_cast<long long>(std::nearbyint(static_cast<double>(v) * 1000.0));
    if (n == 0) return "0";
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    unsigned frac = static_cast<unsigned>(a % 1000);
    a /= 1000;
    if (frac) {
        int digits = 3;
        while (frac % 10 == 0) frac /= 10, --digits;
        for (int k = 0; k < digits; ++k) *--p = static_cast<char>('0' + frac % 10), frac /= 10;
        *--p = '.';
    }
    do *--p = static_cast<char>('0' + a % 10), a /= 10;
    while (a);
    if (n < 0) *--p = '-';
    return std::string(p, end);
}

std::string gstate_name(const ExportContext& ctx, AlphaPair pair) {
    return ctx.name_prefix + "GS" + std::to_string(pair.first) + "_" + std::to_string(pair.second);
}

namespace {

// The Flate compressor of this thread, set up once for every stream. It is
// libdeflate's: on the long path content of many shapes zlib's best level
// spent most of an export searching for matches.
class StreamDeflater {
public:
    StreamDeflater() : c_(libdeflate_alloc_compressor(kStreamLevel)) {}
    ~StreamDeflater() {
        if (c_) libdeflate_free_compressor(c_);
    }
    StreamDeflater(const StreamDeflater&) = delete;
    StreamDeflater& operator=(const StreamDeflater&) = delete;

    // The zlib stream of `data` when it takes at most `limit` bytes.
    std::optional<std::string> compress(std::string_view data, std::size_t limit) {
        if (!c_) return std::nullopt;
        // One scratch buffer for the thread, grown when needed and never
        // cleared: only what the compressor wrote is copied out.
        // Room for the worst case: given only the limit, libdeflate gives up
        // on streams that would just fit.
        const std::size_t room = libdeflate_zlib_compress_bound(c_, data.size());
        if (scratch_.size() < room) {
            scratch_.resize(room);
            advise_huge_pages(scratch_.data(), scratch_.size());
        }
        const std::size_t n = libdeflate_zlib_compress(c_, data.data(), data.size(), scratch_.data(), room);
        if (n == 0 || n > limit) return std::nullopt;  // would not save enough
        return std::string(scratch_.data(), n);
    }

private:
    // As small as zlib's best level made our content, five times as fast;
    // level 6 saves 3 % more at 1.3 times the time.
    static constexpr int kStreamLevel = 4;
    libdeflate_compressor* c_;
    std::vector<char> scratch_;
};

// The fewest bytes any zlib stream takes: 2 header, 2 of the shortest
// deflate block, 4 checksum.
constexpr std::size_t kMinZlibBytes = 8;
// Compressed data is kept only when it saves more than this.
constexpr std::size_t kMinSaving = 19;

}  // namespace

std::optional<std::string> compress_if_smaller(std::string_view data) {
    // Too short to save enough even at the best: no attempt.
    if (data.size() <= kMinZlibBytes + kMinSaving) return std::nullopt;
    thread_local StreamDeflater deflater;
    return deflater.compress(data, data.size() - kMinSaving - 1);
}

namespace {

// The stream with the entries of `dict`, Filter last.
QPDFObjectHandle with_dict(QPDFObjectHandle stream, QPDFObjectHandle dict, bool flate) {
    // The handle refers to the stream's own dictionary, so the keys set here change the stream
    // itself.
    QPDFObjectHandle sd = stream.getDict();
    if (dict.isDictionary())
        for (const auto& key : dict.getKeys()) sd.replaceKey(key, dict.getKey(key));
    if (flate) sd.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stream;
}

}  // namespace

QPDFObjectHandle make_stream(QPDF& pdf, std::string data, QPDFObjectHandle dict, bool compress) {
    // A dictionary that already names a Filter describes encoded data; compressing it again would
    // make that entry wrong.
    if (compress && !dict.hasKey("/Filter"))
        if (auto z = compress_if_smaller(data)) return with_dict(pdf.newStream(*z), dict, true);
    return with_dict(pdf.newStream(data), dict, false);
}

QPDFObjectHandle make_stream(QPDF& pdf, std::shared_ptr<Buffer> data, QPDFObjectHandle dict, bool compress) {
    if (compress && !dict.hasKey("/Filter")) {
        // The view borrows from the buffer, so it must not be used after the move below.
        const std::string_view view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        if (auto z = compress_if_smaller(view)) return with_dict(pdf.newStream(*z), dict, true);
    }
    return with_dict(pdf.newStream(std::move(data)), dict, false);
}

std::shared_ptr<Buffer> large_buffer(std::size_t size) {
    auto buf = std::make_shared<Buffer>(size);
    advise_huge_pages(buf->getBuffer(), size);
    return buf;
}

// ---- Page content ----------------------------------------------------------------

std::string_view paint_operator(std::string& out, const std::optional<Rgba>& fill,
                                const std::optional<Stroke>& stroke) {
    if (fill) fill_colour(out, *fill);
    // A width of 0 counts as no stroke, because in PDF it would mean the thinnest line the device
    // can draw.
    const bool strokes = stroke && stroke->width > 0;
    if (strokes) {
        stroke_colour(out, stroke->color);
        Lines{out}.num(stroke->width).op("w");
    }
    if (fill && strokes) return "B";
    if (fill) return "f";
    if (strokes) return "S";
    return "";
}

std::string use_gstate(ExportContext& ctx, AlphaPair pair, PageResourceUse& use) {
    if (!ctx.gstates.count(pair)) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        d.replaceKey("/ca", pdf_real(pair.first / 255.0f));
        d.replaceKey("/CA", pdf_real(pair.second / 255.0f));
        ctx.gstates[pair] = ctx.pdf->makeIndirectObject(d);
    }
    use.alphas.insert(pair);
    return gstate_name(ctx, pair);
}

namespace {

QPDFObjectHandle rgb_array(Rgba c) {
    return QPDFObjectHandle::newArray({pdf_real(c.r / 255.0f), pdf_real(c.g / 255.0f), pdf_real(c.b / 255.0f)});
}

QPDFObjectHandle number_array(std::initializer_list<float> v) {
    std::vector<QPDFObjectHandle> items;
    for (float x : v) items.push_back(pdf_real(x));
    return QPDFObjectHandle::newArray(items);
}

// The stops as one function of t from 0 to 1: a stitching function of one
// linear piece between each two stops (none between stops at one place),
// the end colours held before the first stop and after the last.
QPDFObjectHandle stops_function(const Gradient& g) {
    struct Piece {
        float t0, t1;
        Rgba c0, c1;
    };
    std::vector<Piece> pieces;
    const auto& st = g.stops;
    if (st.front().at > 0) pieces.push_back({0, st.front().at, st.front().color, st.front().color});
    for (std::size_t k = 1; k < st.size(); ++k)
        if (st[k].at > st[k - 1].at) pieces.push_back({st[k - 1].at, st[k].at, st[k - 1].color, st[k].color});
    if (st.back().at < 1) pieces.push_back({st.back().at, 1, st.back().color, st.back().color});
    if (pieces.empty()) pieces.push_back({0, 1, st.back().color, st.back().color});
    std::vector<QPDFObjectHandle> functions, bounds, encode;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
        f.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(2));
        f.replaceKey("/Domain", number_array({0, 1}));
        f.replaceKey("/C0", rgb_array(pieces[k].c0));
        f.replaceKey("/C1", rgb_array(pieces[k].c1));
        f.replaceKey("/N", QPDFObjectHandle::newInteger(1));
        functions.push_back(f);
        if (k) bounds.push_back(pdf_real(pieces[k].t0));
        encode.push_back(QPDFObjectHandle::newInteger(0));
        encode.push_back(QPDFObjectHandle::newInteger(1));
    }
    QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
    f.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(3));
    f.replaceKey("/Domain", number_array({0, 1}));
    f.replaceKey("/Functions", QPDFObjectHandle::newArray(functions));
    f.replaceKey("/Bounds", QPDFObjectHandle::newArray(bounds));
    f.replaceKey("/Encode", QPDFObjectHandle::newArray(encode));
    return f;
}

}  // namespace

namespace {

// The shading of a gradient's kind and stops, on the unit line from (0, 0)
// to (1, 0) or in the unit circle; made once per export.
std::size_t shading_of(ExportContext& ctx, const Gradient& g) {
    std::string key(1, g.kind == GradientKind::Linear ? 'L' : 'R');
    for (const GradientStop& s : g.stops) {
        key += format_pdf_number(s.at);
        for (std::uint8_t c : {s.color.r, s.color.g, s.color.b}) key += ' ', key += std::to_string(c);
        key += ';';
    }
    if (auto it = ctx.shading_index.find(key); it != ctx.shading_index.end()) return it->second;
    QPDFObjectHandle sh = QPDFObjectHandle::newDictionary();
    const bool linear = g.kind == GradientKind::Linear;
    sh.replaceKey("/ShadingType", QPDFObjectHandle::newInteger(linear ? 2 : 3));
    sh.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    sh.replaceKey("/Coords", linear ? number_array({0, 0, 1, 0}) : number_array({0, 0, 0, 0, 0, 1}));
    sh.replaceKey("/Function", stops_function(g));
    sh.replaceKey("/Extend", QPDFObjectHandle::newArray({QPDFObjectHandle::newBool(true), QPDFObjectHandle::newBool(true)}));
    ctx.shadings.push_back(ctx.pdf->makeIndirectObject(sh));
    ctx.shading_index.emplace(std::move(key), ctx.shadings.size() - 1);
    return ctx.shadings.size() - 1;
}

}  // namespace

std::string gradient_paint(ExportContext& ctx, PageResourceUse& use, const Gradient& g, const R& box, float page_h) {
    const float w = std::fabs(box.w), h = std::fabs(box.h);
    if (!(w > 0.001f) || !(h > 0.001f) || g.stops.empty()) return {};
    Matrix m;
    if (g.kind == GradientKind::Linear) {
        // The unit line onto the gradient's line, the other axis across it.
        const auto [p0, p1] = linear_gradient_ends(g, box);
        const float x0 = p0.x, y0 = page_h - p0.y, vx = p1.x - p0.x, vy = p0.y - p1.y;
        m = Matrix{vx, vy, -vy, vx, x0, y0};
    } else {
        // The unit circle onto the box's ellipse.
        const float x = std::min(box.x, box.x + box.w), y = std::min(box.y, box.y + box.h);
        m = Matrix{w / 2, 0, 0, h / 2, x + w / 2, page_h - (y + h / 2)};
    }
    const std::size_t index = shading_of(ctx, g);
    use.shadings.insert(index);
    std::string out = "q ";
    Lines{out}.num(m.a).num(m.b).num(m.c).num(m.d).num(m.e).num(m.f).op("cm /" + ctx.name_prefix + "Sh" +
                                                                         std::to_string(index + 1) + " sh Q");
    return out;
}

void write_background(ExportContext& ctx, PageResourceUse& use, const BgColor& bg, const Page& page, float x,
                      float y, float w, float h, std::string& out) {
    std::string lines;
    if (bg.gradient) {
        lines = "q ";
        Lines{lines}.num(x).num(y).num(w).num(h).op("re W n");
        lines += gradient_paint(ctx, use, *bg.gradient, R{0, 0, page.w, page.h}, page.h);
        lines += "Q\n";
    } else {
        fill_colour(lines, bg.color);
        Lines{lines}.num(x).num(y).num(w).num(h).op("re");
        lines += "f\n";
    }
    in_group(ctx, use, {bg.color.a, 255}, out, lines);
}

namespace {

// One path of the list: each verb on its line, a close joined to the line
// before it.
void path_lines(std::string& out, const Path& path) {
    std::size_t at = 0;
    for (PathVerb v : path.verbs) {
        Lines l{out};
        switch (v) {
            case PathVerb::Move:
                l.num(path.pts[at].x).num(path.pts[at].y).op("m");
                at += 1;
                break;
            case PathVerb::Line:
                l.num(path.pts[at].x).num(path.pts[at].y).op("l");
                at += 1;
                break;
            case PathVerb::Cubic:
                for (int k = 0; k < 3; ++k) l.num(path.pts[at + k].x).num(path.pts[at + k].y);
                l.op("c");
                at += 3;
                break;
            case PathVerb::Close:
                if (!out.empty() && out.back() == '\n') out.back() = ' ';
                out += "h\n";
                break;
            case PathVerb::Rect:
                l.num(path.pts[at].x).num(path.pts[at].y).num(path.pts[at + 1].x).num(path.pts[at + 1].y).op("re");
                at += 2;
                break;
        }
    }
}

// Dashes with square-cut ends, dots as zero-length dashes with round ones.
std::string dash_operators(const Stroke& s) {
    const auto [on, off] = dash_pattern(s);
    std::string out = "[" + format_pdf_number(on) + " " + format_pdf_number(off) + "] 0 d ";
    out += s.dash == LineDash::Dotted ? "1 J\n" : "0 J\n";
    return out;
}

void write_path_item(ExportContext& ctx, PageResourceUse& use, const PathItem& item, float page_h, std::string& out) {
    std::string lines;
    if (item.gradient && item.fill) {
        // The gradient clipped to the path, then the outline over it.
        lines = "q\n";
        path_lines(lines, item.path);
        lines += item.rule == FillRule::EvenOdd ? "W* n\n" : "W n\n";
        lines += gradient_paint(ctx, use, *item.gradient, item.gradient_box, page_h);
        lines += "Q\n";
        in_group(ctx, use, {item.fill->a, 255}, out, lines);
        PathItem outline = item;
        outline.fill.reset();
        outline.gradient = nullptr;
        if (outline.stroke) write_path_item(ctx, use, outline, page_h, out);
        return;
    }
    if (item.figure == Figure::Segment) {
        // Stroked whatever its width, with round ends, on one line.
        const Stroke& st = item.stroke.value_or(Stroke{});
        stroke_colour(lines, st.color);
        Lines{lines}.num(st.width).op("w 1 J");
        const Path& p = item.path;
        Lines{lines}.num(p.pts[0].x).num(p.pts[0].y).op("m " + format_pdf_number(p.pts[1].x) + " " +
                                                       format_pdf_number(p.pts[1].y) + " l S");
        in_group(ctx, use, {255, st.color.a}, out, lines);
        return;
    }
    // A dash pattern holds for this path only.
    const bool dashes = item.stroke && item.stroke->width > 0 && item.stroke->dash != LineDash::Solid;
    if (dashes) lines += "q\n" + dash_operators(*item.stroke);
    std::string_view op = paint_operator(lines, item.fill, item.stroke);
    if (!op.empty()) {
        path_lines(lines, item.path);
        if (item.rule == FillRule::EvenOdd && op != "S") Lines{lines}.op(op == "f" ? "f*" : "B*");
        else Lines{lines}.op(op);
    }
    if (dashes) lines += "Q\n";
    in_group(ctx, use, {alpha_or_opaque(item.fill), alpha_or_opaque(item.stroke)}, out, lines);
}

// The box's outlines, widest first.
std::vector<TextOutline> widest_first(const TextBox& box) {
    std::vector<TextOutline> out = box.outline;
    std::stable_sort(out.begin(), out.end(),
                     [](const TextOutline& a, const TextOutline& b) { return a.width > b.width; });
    return out;
}

// One outline: the glyphs stroked at twice its width with round joins,
// under the fill drawn after, which covers the inner half, so the glyph's
// own shape stays whole.
void outlined_runs(ExportContext& ctx, PageResourceUse& use, const GlyphsItem& g, float page_h, const TextOutline& o,
                   std::string& out) {
    TextBox painted = *g.box;
    painted.color = o.color;
    std::string text = "q 1 Tr 1 j ";
    stroke_colour(text, o.color);
    Lines{text}.num(2 * o.width).op("w");
    int mode = 1;
    text_runs(ctx, use, g.layout, painted, g.frame, page_h, text, mode);
    text += "Q\n";
    in_group(ctx, use, {o.color.a, o.color.a}, out, text);
}

// What stands under a text box's glyphs: its shadow (outlines and glyphs in
// the shadow's colour, moved), then its outlines.
void write_text_effects(ExportContext& ctx, PageResourceUse& use, const GlyphsItem& g, float page_h,
                        std::string& out) {
    const TextBox& box = *g.box;
    const std::vector<TextOutline> outlines = widest_first(box);
    // Its copies stand for no text, so copying or searching the page finds
    // the words once, in the fill drawn after.
    out += "/Span <</ActualText ()>> BDC\n";
    if (box.shadow) {
        const TextShadow& s = *box.shadow;
        std::string moved = "q\n";
        Lines{moved}.num(1).num(0).num(0).num(1).num(s.dx).num(-s.dy).op("cm");
        for (TextOutline o : outlines) {
            o.color = Rgba{s.color.r, s.color.g, s.color.b, 255};
            outlined_runs(ctx, use, g, page_h, o, moved);
        }
        TextBox painted = box;
        painted.color = Rgba{s.color.r, s.color.g, s.color.b, 255};
        int mode = 0;
        text_runs(ctx, use, g.layout, painted, g.frame, page_h, moved, mode);
        moved += "Q\n";
        in_group(ctx, use, {s.color.a, s.color.a}, out, moved);
    }
    for (const TextOutline& o : outlines)
        if (o.width > 0) outlined_runs(ctx, use, g, page_h, o, out);
    out += "EMC\n";
}

Status write_object(ExportContext& ctx, PageResourceUse& use, const ObjectDrawing& drawing, float page_h,
                    std::string& out, int& render_mode) {
    const bool framed = !drawing.matrix.identity() || drawing.clip;
    const int mode_outside = render_mode;
    if (framed) {
        out += "q\n";
        if (!drawing.matrix.identity()) {
            const Matrix& m = drawing.matrix;
            Lines{out}.num(m.a).num(m.b).num(m.c).num(m.d).num(m.e).num(m.f).op("cm");
        }
        if (drawing.clip) {
            path_lines(out, *drawing.clip);
            out += "W n\n";
        }
    }
    for (const DrawItem& item : drawing.items) {
        if (const auto* p = std::get_if<PathItem>(&item.what)) {
            write_path_item(ctx, use, *p, page_h, out);
        } else if (const auto* g = std::get_if<GlyphsItem>(&item.what)) {
            if (!g->box->outline.empty() || g->box->shadow) write_text_effects(ctx, use, *g, page_h, out);
            std::string text;
            const int mode_before = render_mode;
            text_runs(ctx, use, g->layout, *g->box, g->frame, page_h, text, render_mode);
            const AlphaPair pair{g->colour.a, g->colour.a};
            in_group(ctx, use, pair, out, text);
            if (pair != AlphaPair{255, 255}) render_mode = mode_before;  // undone by Q
        } else if (const auto* im = std::get_if<ImageItem>(&item.what)) {
            auto name = use_image(ctx, *im->key, use);
            if (!name) return name.error();
            if (!*name) continue;
            if (im->clip) {
                // Cropped or masked: the whole image placed so the crop fills
                // the rectangle, cut by the outline.
                const R w = whole_image_rect(im->rect, im->crop);
                std::string lines = "q\n";
                path_lines(lines, *im->clip);
                lines += "W n\n";
                Lines{lines}.num(w.w).num(0).num(0).num(w.h).num(w.x).num(page_h - (w.y + w.h)).op("cm /" + **name + " Do");
                lines += "Q\n";
                const std::uint8_t o = opacity_byte(im->opacity);
                in_group(ctx, use, {o, o}, out, lines);
                continue;
            }
            const R& r = im->rect;
            std::string lines = "q ";
            Lines{lines}.num(r.w).num(0).num(0).num(r.h).num(r.x).num(page_h - (r.y + r.h)).op("cm /" + **name +
                                                                                             " Do Q");
            const std::uint8_t o = opacity_byte(im->opacity);
            in_group(ctx, use, {o, o}, out, lines);
        }
    }
    if (framed) {
        out += "Q\n";
        render_mode = mode_outside;
    }
    return {};
}

}  // namespace

Status build_page_content(ExportContext& ctx, const Page& page, std::string& out,
                          PageResourceUse& use) {
    if (const auto* bg = std::get_if<BgColor>(&page.bg)) write_background(ctx, use, *bg, page, 0, 0, page.w, page.h, out);
    const FontRegistry& fonts = *ctx.fonts_registry;
    const TextLayouter layouter = [&fonts](const TextBox& box, const R& frame) {
        return layout_text_box(box, frame, fonts);
    };
    int render_mode = 0;
    // One object at a time: a page of many text boxes never holds all their
    // layouts at once.
    ObjectDrawing drawing;
    drawing.items.reserve(4);
    for (const Obj& obj : page.objs) {
        paint_object(obj, page.h, layouter, drawing, true);
        if (Status st = write_object(ctx, use, drawing, page.h, out, render_mode); !st) return st;
    }
    return {};
}

// ---- Resources -------------------------------------------------------------------

namespace {

void fill_sub(QPDFObjectHandle& sub, const ExportContext& ctx, const PageResourceUse& use,
              int which) {
    if (which == 0) {
        for (const auto& [key, f] : ctx.fonts)
            if (use.fonts.count(f.resource_name)) sub.replaceKey("/" + f.resource_name, f.type0);
        for (const auto& [key, f] : ctx.fonts)
            if (!f.vertical_name.empty() && use.fonts.count(f.vertical_name))
                sub.replaceKey("/" + f.vertical_name, f.type0_vertical);
    } else if (which == 1) {
        for (const auto& [key, im] : ctx.images)
            if (use.images.count(im.resource_name)) sub.replaceKey("/" + im.resource_name, im.object);
    } else if (which == 2) {
        for (const AlphaPair& pair : use.alphas) {
            auto it = ctx.gstates.find(pair);
            if (it != ctx.gstates.end()) sub.replaceKey("/" + gstate_name(ctx, pair), it->second);
        }
    } else {
        for (std::size_t index : use.shadings)
            if (index < ctx.shadings.size())
                sub.replaceKey("/" + ctx.name_prefix + "Sh" + std::to_string(index + 1), ctx.shadings[index]);
    }
}

const char* const SUB_KEYS[] = {"/Font", "/XObject", "/ExtGState", "/Shading"};

}  // namespace

QPDFObjectHandle resource_dictionary(const ExportContext& ctx, const PageResourceUse& use) {
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    merge_resource_use(ctx, use, res);
    return res;
}

void merge_resource_use(const ExportContext& ctx, const PageResourceUse& use,
                        QPDFObjectHandle& resources) {
    for (int which = 0; which < 4; ++which) {
        QPDFObjectHandle sub = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle old = resources.getKey(SUB_KEYS[which]);
        if (old.isDictionary()) {
            for (const auto& key : old.getKeys()) sub.replaceKey(key, old.getKey(key));
        }
        fill_sub(sub, ctx, use, which);
        if (!sub.getKeys().empty()) resources.replaceKey(SUB_KEYS[which], sub);
    }
}

// ---- Pages, document ----------------------------------------------------------------

ExportContext new_export_context(const Document& doc, const FontRegistry& fonts) {
    ExportContext ctx;
    // The context keeps plain pointers to the registry and the document, so both must outlive it.
    ctx.fonts_registry = &fonts;
    ctx.pdf = std::make_shared<QPDF>();
    ctx.pdf->emptyPDF();
    ctx.doc = &doc;
    // Reserved empty so that pages can name it as their Parent before finish_page_tree fills it.
    ctx.root = ctx.pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    return ctx;
}

QPDFObjectHandle add_new_page(ExportContext& ctx, const Page& page, std::string content,
                              const PageResourceUse& use) {
    QPDFObjectHandle stream =
        make_stream(*ctx.pdf, std::move(content), QPDFObjectHandle::newDictionary(), true);
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    d.replaceKey("/Parent", ctx.root);
    d.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                          QPDFObjectHandle::newInteger(0),
                                                          pdf_real(page.w), pdf_real(page.h)}));
    d.replaceKey("/Contents", stream);
    // `use` has to be complete here, as names added later would be missing. The fonts themselves
    // may still be unwritten, because the page refers to their reserved objects.
    d.replaceKey("/Resources", resource_dictionary(ctx, use));
    QPDFObjectHandle obj = ctx.pdf->makeIndirectObject(d);
    ctx.kids.push_back(obj);
    return obj;
}

void finish_page_tree(ExportContext& ctx) {
    for (QPDFObjectHandle& kid : ctx.kids)
        if (kid.isDictionary()) kid.replaceKey("/Parent", ctx.root);
    // The replacement keeps the object number, so the Parent references just set still lead to the
    // root.
    if (!ctx.root.isDictionary()) {
        ctx.pdf->replaceObject(ctx.root.getObjGen(), QPDFObjectHandle::newDictionary());
        ctx.root = ctx.pdf->getObject(ctx.root.getObjGen());
    }
    // Entries left on the root are dropped, as pages could inherit them. getKeys returns its own
    // set, so removing keys does not disturb the loop.
    for (const auto& key : ctx.root.getKeys()) ctx.root.removeKey(key);
    ctx.root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    ctx.root.replaceKey("/Kids", QPDFObjectHandle::newArray(ctx.kids));
    // The tree is flat, with each kid a page, so the number of kids is the page count.
    ctx.root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(ctx.kids.size())));
}

QPDFObjectHandle make_info_dictionary(ExportContext& ctx, const std::string& title) {
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Producer", QPDFObjectHandle::newString("Hanamori Layout"));
    d.replaceKey("/Creator", QPDFObjectHandle::newString("Hanamori Layout"));
    // The title may hold any character; the byte order mark is what tells a reader that the string
    // is UTF-16.
    d.replaceKey("/Title", QPDFObjectHandle::newString(utf16be_with_bom(title)));
    return ctx.pdf->makeIndirectObject(d);
}

}  // namespace hm
