#include "pdf_export/writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "layout/layout.h"
#include "pdf_export/image_embed.h"
#include "pdf_export/pdf_objects.h"

namespace hm {

namespace {

// ---- Content lines -----------------------------------------------------------

struct Lines {
    std::string& out;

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

void fill_colour(std::string& out, Rgba c) {
    Lines{out}.num(c.r / 255.0f).num(c.g / 255.0f).num(c.b / 255.0f).op("rg");
}

void stroke_colour(std::string& out, Rgba c) {
    Lines{out}.num(c.r / 255.0f).num(c.g / 255.0f).num(c.b / 255.0f).op("RG");
}

void box_rect(std::string& out, const R& r, float page_h) {
    Lines{out}.num(r.x).num(page_h - (r.y + r.h)).num(r.w).num(r.h).op("re");
}

// Writes `lines` as they are for an opaque pair, else inside q /HMGS… gs … Q.
void in_group(ExportContext& ctx, PageResourceUse& use, AlphaPair pair, std::string& out,
              std::string_view lines) {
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

std::uint8_t alpha_or_opaque(const std::optional<Rgba>& c) { return c ? c->a : 255; }
std::uint8_t alpha_or_opaque(const std::optional<Stroke>& s) { return s ? s->color.a : 255; }

void shape_path(std::string& out, const Shape& shape, const R& r, float page_h) {
    const float bottom = page_h - (r.y + r.h), top = page_h - r.y;
    const float left = r.x, right = r.x + r.w;
    switch (shape.kind) {
        case ShapeKind::Rect:
            box_rect(out, r, page_h);
            return;
        case ShapeKind::RoundRect: {
            float rad = std::min(shape.radius, r.w / 2);
            rad = std::min(rad, r.h / 2);
            rad = std::max(rad, 0.0f);
            if (!(rad > 0.01f)) {
                box_rect(out, r, page_h);
                return;
            }
            const float k = 0.44771522f * rad;
            Lines{out}.num(left + rad).num(bottom).op("m");
            Lines{out}.num(right - rad).num(bottom).op("l");
            Lines{out}.num(right - k).num(bottom).num(right).num(bottom + k).num(right).num(bottom + rad).op("c");
            Lines{out}.num(right).num(top - rad).op("l");
            Lines{out}.num(right).num(top - k).num(right - k).num(top).num(right - rad).num(top).op("c");
            Lines{out}.num(left + rad).num(top).op("l");
            Lines{out}.num(left + k).num(top).num(left).num(top - k).num(left).num(top - rad).op("c");
            Lines{out}.num(left).num(bottom + rad).op("l");
            Lines{out}.num(left).num(bottom + k).num(left + k).num(bottom).num(left + rad).num(bottom).op("c h");
            return;
        }
        case ShapeKind::Ellipse: {
            const float rx = r.w / 2, ry = r.h / 2;
            const float cx = r.x + rx, cy = page_h - (r.y + ry);
            const float k = 0.5522848f;
            Lines{out}.num(cx + rx).num(cy).op("m");
            Lines{out}.num(cx + rx).num(cy + k * ry).num(cx + k * rx).num(cy + ry).num(cx).num(cy + ry).op("c");
            Lines{out}.num(cx - k * rx).num(cy + ry).num(cx - rx).num(cy + k * ry).num(cx - rx).num(cy).op("c");
            Lines{out}.num(cx - rx).num(cy - k * ry).num(cx - k * rx).num(cy - ry).num(cx).num(cy - ry).op("c");
            Lines{out}.num(cx + k * rx).num(cy - ry).num(cx + rx).num(cy - k * ry).num(cx + rx).num(cy).op("c h");
            return;
        }
    }
}

const char HEX[] = "0123456789ABCDEF";

// Text runs of one box into `out`. `render_mode` is the Tr in effect and is
// updated as runs set it.
void text_runs(ExportContext& ctx, PageResourceUse& use, const TextBox& box, const R& r,
               float page_h, std::string& out, int& render_mode) {
    const TextLayout layout = layout_text_box(box, r, *ctx.fonts_registry);
    const float size = layout.font_size;
    for (const LayoutLine& line : layout.lines) {
        for (const GlyphRun& run : line.runs) {
            if (run.glyphs.empty() || !run.face) continue;
            out += "BT\n";
            fill_colour(out, box.color);
            if (run.synthetic_bold) {
                stroke_colour(out, box.color);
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
            out += '<';
            for (const PlacedGlyph& g : run.glyphs) {
                const std::uint16_t id = remap_glyph(entry, g.glyph_id, g.ch);
                out += HEX[id >> 12];
                out += HEX[(id >> 8) & 15];
                out += HEX[(id >> 4) & 15];
                out += HEX[id & 15];
            }
            out += "> Tj\n";
            out += "ET\n";
        }
    }
}


}  // namespace

// ---- Numbers, names, streams -----------------------------------------------------

std::string format_pdf_number(float v) {
    if (!std::isfinite(v)) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 3);
    std::string s(buf, res.ptr);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.empty() || s == "-" || s == "-0") return "0";
    return s;
}

std::string gstate_name(AlphaPair pair) {
    return "HMGS" + std::to_string(pair.first) + "_" + std::to_string(pair.second);
}

std::optional<std::string> compress_if_smaller(std::string_view data) {
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    if (cap + 19 >= data.size()) return std::nullopt;
    out.resize(cap);
    return out;
}

QPDFObjectHandle make_stream(QPDF& pdf, std::string data, QPDFObjectHandle dict, bool compress) {
    bool flate = false;
    if (compress && !dict.hasKey("/Filter")) {
        if (auto z = compress_if_smaller(data)) {
            data = std::move(*z);
            flate = true;
        }
    }
    QPDFObjectHandle stream = pdf.newStream(data);
    QPDFObjectHandle sd = stream.getDict();
    if (dict.isDictionary())
        for (const auto& key : dict.getKeys()) sd.replaceKey(key, dict.getKey(key));
    if (flate) sd.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stream;
}

// ---- Page content ----------------------------------------------------------------

std::string_view paint_operator(std::string& out, const std::optional<Rgba>& fill,
                                const std::optional<Stroke>& stroke) {
    if (fill) fill_colour(out, *fill);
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
    return gstate_name(pair);
}

Status build_page_content(ExportContext& ctx, const Page& page, std::string& out,
                          PageResourceUse& use) {
    const float H = page.h;
    if (const auto* bg = std::get_if<BgColor>(&page.bg)) {
        std::string lines;
        fill_colour(lines, bg->color);
        Lines{lines}.num(0).num(0).num(page.w).num(page.h).op("re");
        lines += "f\n";
        in_group(ctx, use, {bg->color.a, 255}, out, lines);
    }
    int render_mode = 0;
    for (const Obj& obj : page.objs) {
        const R& r = obj.rect;
        if (const auto* t = std::get_if<TextBox>(&obj.kind)) {
            std::string frame;
            std::string_view op = paint_operator(frame, t->fill, t->stroke);
            if (!op.empty()) {
                box_rect(frame, r, H);
                Lines{frame}.op(op);
            }
            in_group(ctx, use, {alpha_or_opaque(t->fill), alpha_or_opaque(t->stroke)}, out, frame);
            std::string text;
            const int mode_before = render_mode;
            text_runs(ctx, use, *t, r, H, text, render_mode);
            const AlphaPair pair{t->color.a, t->color.a};
            in_group(ctx, use, pair, out, text);
            if (pair != AlphaPair{255, 255}) render_mode = mode_before;  // undone by Q
        } else if (const auto* s = std::get_if<Shape>(&obj.kind)) {
            std::string lines;
            std::string_view op = paint_operator(lines, s->fill, s->stroke);
            if (!op.empty()) {
                shape_path(lines, *s, r, H);
                Lines{lines}.op(op);
            }
            in_group(ctx, use, {alpha_or_opaque(s->fill), alpha_or_opaque(s->stroke)}, out, lines);
        } else if (const auto* l = std::get_if<Line>(&obj.kind)) {
            std::string lines;
            stroke_colour(lines, l->stroke.color);
            Lines{lines}.num(l->stroke.width).op("w 1 J");
            if (l->dir == LineDir::Down)
                Lines{lines}.num(r.x).num(H - r.y).op("m " + format_pdf_number(r.x + r.w) + " " +
                                                     format_pdf_number(H - (r.y + r.h)) + " l S");
            else
                Lines{lines}.num(r.x).num(H - (r.y + r.h)).op("m " + format_pdf_number(r.x + r.w) + " " +
                                                              format_pdf_number(H - r.y) + " l S");
            in_group(ctx, use, {255, l->stroke.color.a}, out, lines);
        } else if (const auto* p = std::get_if<Picture>(&obj.kind)) {
            auto name = use_image(ctx, p->image, use);
            if (!name) return name.error();
            if (!*name) continue;
            std::string lines = "q ";
            Lines{lines}.num(r.w).num(0).num(0).num(r.h).num(r.x).num(H - (r.y + r.h)).op("cm /" + **name + " Do Q");
            const std::uint8_t o = opacity_byte(p->opacity);
            in_group(ctx, use, {o, o}, out, lines);
        }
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
    } else if (which == 1) {
        for (const auto& [key, im] : ctx.images)
            if (use.images.count(im.resource_name)) sub.replaceKey("/" + im.resource_name, im.object);
    } else {
        for (const AlphaPair& pair : use.alphas) {
            auto it = ctx.gstates.find(pair);
            if (it != ctx.gstates.end()) sub.replaceKey("/" + gstate_name(pair), it->second);
        }
    }
}

const char* const SUB_KEYS[] = {"/Font", "/XObject", "/ExtGState"};

}  // namespace

QPDFObjectHandle resource_dictionary(const ExportContext& ctx, const PageResourceUse& use) {
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    merge_resource_use(ctx, use, res);
    return res;
}

void merge_resource_use(const ExportContext& ctx, const PageResourceUse& use,
                        QPDFObjectHandle& resources) {
    for (int which = 0; which < 3; ++which) {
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
    ctx.fonts_registry = &fonts;
    ctx.pdf = std::make_shared<QPDF>();
    ctx.pdf->emptyPDF();
    ctx.doc = &doc;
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
    d.replaceKey("/Resources", resource_dictionary(ctx, use));
    QPDFObjectHandle obj = ctx.pdf->makeIndirectObject(d);
    ctx.kids.push_back(obj);
    return obj;
}

void finish_page_tree(ExportContext& ctx) {
    for (QPDFObjectHandle& kid : ctx.kids)
        if (kid.isDictionary()) kid.replaceKey("/Parent", ctx.root);
    if (!ctx.root.isDictionary()) {
        ctx.pdf->replaceObject(ctx.root.getObjGen(), QPDFObjectHandle::newDictionary());
        ctx.root = ctx.pdf->getObject(ctx.root.getObjGen());
    }
    for (const auto& key : ctx.root.getKeys()) ctx.root.removeKey(key);
    ctx.root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    ctx.root.replaceKey("/Kids", QPDFObjectHandle::newArray(ctx.kids));
    ctx.root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(ctx.kids.size())));
}

QPDFObjectHandle make_info_dictionary(ExportContext& ctx, const std::string& title) {
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Producer", QPDFObjectHandle::newString("Hanamori Layout"));
    d.replaceKey("/Creator", QPDFObjectHandle::newString("Hanamori Layout"));
    d.replaceKey("/Title", QPDFObjectHandle::newString(utf16be_with_bom(title)));
    return ctx.pdf->makeIndirectObject(d);
}

}  // namespace hm
