/*
 * Writes vertical columns and lines with ruby readings as one BT … ET of PDF text operators.
 * write_placed_text hands the lines in turn to one PlacedWriter, which remembers the font and fill
 * in effect so that unchanged settings are not repeated. Glyphs without places go out in
 * stretches, glyphs with places one at a time, and a base with a reading is wrapped in an
 * ActualText span. Using a vertical font only reserves an empty dictionary; finish_vertical_font
 * fills it from the horizontal font, so it must run once that font is filled in and the last glyph
 * is written.
 */
#include "pdf_export/placed_text.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/utf8.h"
#include "base/bytes.h"
#include "pdf_export/pdf_objects.h"

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

void num(std::string& out, float v) {
    out += format_pdf_number(v);
    out += ' ';
}

void colour(std::string& out, Rgba c, const char* op) {
    num(out, c.r / 255.0f);
    num(out, c.g / 255.0f);
    num(out, c.b / 255.0f);
    out += op;
    out += '\n';
}

void hex4(std::string& out, unsigned v) { append_hex(out, v, 4, true); }

// What has been set inside the current BT … ET.
struct TextState {
    std::string font;
    // No real size equals -1, so the first font() call writes its Tf.
    float size = -1;
};

// Lives for one BT … ET. It holds references to the caller's context, output and render mode,
// which must outlive it.
class PlacedWriter {
public:
    PlacedWriter(ExportContext& ctx, PageResourceUse& use, const TextBox& box, const R& r, float page_h,
                 std::string& out, int& render_mode)
        : ctx_(ctx), use_(use), box_(box), r_(r), page_h_(page_h), out_(out), render_mode_(render_mode) {}

    void line(const LayoutLine& line, float size) {
        line_ = &line;
        std::size_t index = 0;  // glyph index along the line
        std::size_t group = 0;
        for (const GlyphRun& run : line.runs) {
            if (run.glyphs.empty() || !run.face) {
                // Ruby bases are given as glyph indexes over the whole line, so skipped glyphs
                // still have to be counted.
                index += run.glyphs.size();
                continue;
            }
            const float run_em = run.size > 0 ? run.size : size;
            fill(run.color ? *run.color : box_.color);
            bold(run.synthetic_bold, run_em);
            // Plain glyphs go out in stretches between the starts and ends of bases.
            for (std::size_t k = 0; k < run.glyphs.size();) {
                if (group < line.ruby.size() && line.ruby[group].base_begin == index) begin_span(line, line.ruby[group]);
                // Stretches hold at least one glyph and are half-open, [k, stop).
                std::size_t stop = k + 1;
                if (run.places.empty()) {
                    // A spread base breaks the stretch too: Tj only advances naturally.
                    while (stop < run.glyphs.size() && !boundary(line, group, index + (stop - k)) &&
                           std::abs(run.glyphs[stop].x - (run.glyphs[stop - 1].x + run.glyphs[stop - 1].advance)) < 0.001f)
                        ++stop;
                    plain(line, run, k, stop, run_em);
                } else {
                    // When places is not empty it runs parallel to glyphs, one place for each.
                    placed(run, k, run.places[k]);
                }
                index += stop - k;
                k = stop;
                if (group < line.ruby.size() && line.ruby[group].base_end == index) {
                    // The reading's own glyphs are kept out of extraction: the
                    // base's span already reads base and reading.
                    out_ += "EMC\n/Span <</ActualText ()>> BDC\n";
                    for (const GlyphRun& rr : line.ruby[group].runs) {
                        fill(rr.color ? *rr.color : box_.color);
                        bold(rr.synthetic_bold, rr.places.empty() ? size : rr.places.front().size);
                        for (std::size_t m = 0; m < rr.glyphs.size() && m < rr.places.size(); ++m)
                            placed(rr, m, rr.places[m]);
                    }
                    out_ += "EMC\n";
                    // Groups are consumed in line order, so line.ruby must be sorted by base and
                    // its bases must not overlap.
                    ++group;
                }
            }
        }
    }

private:
    // True where a stretch must end because the current group's base starts or stops there; only
    // that group is looked at.
    static bool boundary(const LayoutLine& line, std::size_t group, std::size_t index) {
        if (group >= line.ruby.size()) return false;
        return line.ruby[group].base_begin == index || line.ruby[group].base_end == index;
    }

    // A run's own colour, set when it changes.
    void fill(Rgba c) {
        if (c == fill_) return;
        colour(out_, c, "rg");
        fill_ = c;
    }

    void bold(bool synthetic, float size) {
        if (synthetic) {
            colour(out_, fill_, "RG");
            out_ += "2 Tr ";
            num(out_, size * 0.03f);
            out_ += "w\n";
            render_mode_ = 2;
        } else if (render_mode_ == 2) {
            out_ += "0 Tr\n";
            render_mode_ = 0;
        }
    }

    // The base followed by its reading, as extraction should give it.
    void begin_span(const LayoutLine& line, const RubyGroup& group) {
        std::u32string text;
        std::size_t index = 0;
        for (const GlyphRun& run : line.runs)
            for (const PlacedGlyph& g : run.glyphs) {
                // base_end is exclusive, and the count runs over every run, as in line(). Base 漢字
                // with reading かんじ gives 漢字（かんじ）.
                if (index >= group.base_begin && index < group.base_end) text += g.ch;
                ++index;
            }
        text += U'（';
        for (const GlyphRun& run : group.runs)
            for (const PlacedGlyph& g : run.glyphs) text += g.ch;
        text += U'）';
        actual_text(text);
    }

    // Opens a marked-content span that line() closes with EMC. FEFF marks the hex string as
    // UTF-16BE.
    void actual_text(const std::u32string& text) {
        out_ += "/Span <</ActualText <FEFF";
        for (char32_t c : text) append_utf16be_hex(out_, c);
        out_ += ">>> BDC\n";
    }

    void font(const std::string& name, float size) {
        if (name == state_.font && size == state_.size) return;
        out_ += '/';
        out_ += name;
        out_ += ' ';
        num(out_, size);
        out_ += "Tf\n";
        state_.font = name;
        state_.size = size;
    }

    void show(FontEntry& entry, const PlacedGlyph& g) {
        hex4(out_, remap_glyph(entry, g.glyph_id, g.ch));
    }

    void plain(const LayoutLine& line, const GlyphRun& run, std::size_t from, std::size_t to, float size) {
        font(use_font(ctx_, run.face, use_), size);
        // use_font comes first because it makes the entry that at() looks up; at() throws on a
        // missing key.
        FontEntry& entry = ctx_.fonts.at(run.face->cache_key);
        out_ += "1 0 0 1 ";
        num(out_, r_.x + line.x + run.glyphs[from].x);
        // Layout y grows downwards and PDF y upwards: with page height 800, a box at 100 and a
        // baseline at 20, the text sits at 680.
        num(out_, page_h_ - (r_.y + line.baseline));
        out_ += "Tm\n<";
        // Only the first glyph is positioned; the rest follow by the font's own advances, which is
        // why line() ends a stretch at a gap.
        for (std::size_t k = from; k < to; ++k) show(entry, run.glyphs[k]);
        out_ += "> Tj\n";
    }

    void placed(const GlyphRun& run, std::size_t k, const GlyphPlace& p) {
        const PlacedGlyph& g = run.glyphs[k];
        const float x = r_.x + p.x, y = page_h_ - (r_.y + p.y);
        // Upright glyphs of a column go through the vertical font, so viewers
        // read the column as one vertical line. That font puts
        // the glyph's horizontal origin half its width left of and 0.88 em
        // below the pen (DW2 880), in text space.
        const float w = p.size * run.face->advance_units(g.glyph_id) / run.face->units_per_em;
        // Must agree with the 880 that finish_vertical_font writes to /DW2, or upright glyphs
        // shift along the column. At size 10 the pen is raised by 8.8, and a glyph 10 wide moves
        // it right by 5.
        const float drop = 0.88f * p.size;
        if (in_column_ && p.stance == GlyphStance::Sideways) {
            // Turned by the matrix: text x runs down the page, text y to the right.
            font(use_font(ctx_, run.face, use_), p.size);
            out_ += "0 -1 1 0 ";
            num(out_, x);
            num(out_, y);
        } else if (in_column_ && p.stance == GlyphStance::Horizontal) {
            // Writes its own font, matrix and glyph, so nothing may follow it here.
            tate_chu_yoko(run, k, p, x, y);
            return;
        } else if (in_column_) {
            font(use_vertical_font(ctx_, run.face, use_), p.size);
            num(out_, p.scale_x);
            out_ += "0 0 1 ";
            num(out_, x + p.scale_x * w * 0.5f);
            num(out_, y + drop);
        } else {
            font(use_font(ctx_, run.face, use_), p.size);
            num(out_, p.scale_x);
            out_ += "0 0 1 ";
            num(out_, x);
            num(out_, y);
        }
        out_ += "Tm\n<";
        show(ctx_.fonts.at(run.face->cache_key), g);
        out_ += "> Tj\n";
    }

    // Glyph j of a 縦中横 cell of n: the pen on the column's centre line,
    // 1/n em further down for each glyph, and the glyph's own vertical
    // metrics bring it to its place across the column.
    void tate_chu_yoko(const GlyphRun& run, std::size_t k, const GlyphPlace& p, float x, float y) {
        // The first glyph of a cell carries the advance and the others have 0, so walking back
        // over zero advances finds the start and walking forward finds the end. Neighbouring cells
        // stay apart because each starts with a non-zero advance.
        std::size_t first = k;
        while (first > 0 && run.glyphs[first].advance == 0 && run.places[first - 1].stance == GlyphStance::Horizontal)
            --first;
        std::size_t n = first + 1;
        while (n < run.glyphs.size() && run.glyphs[n].advance == 0 && run.places[n].stance == GlyphStance::Horizontal)
            ++n;
        n -= first;
        const float j = static_cast<float>(k - first);
        const float size = p.size, step = 1.0f / static_cast<float>(n);
        const float pen_x = r_.x + line_->x;
        const float pen_y = page_h_ - (r_.y + line_->baseline + run.glyphs[first].x + j * step * size);
        // A viewer draws the glyph's origin at the pen minus (vx, vy), in thousandths of the size,
        // so this offset brings it back to (x, y). Tm also scales vx by scale_x, hence the
        // division. With the pen at 100, x at 95, size 10 and scale 1, vx is 500.
        const int vx = static_cast<int>(std::lround((pen_x - x) / (p.scale_x * size) * 1000.0f));
        const int vy = static_cast<int>(std::lround((pen_y - y) / size * 1000.0f));
        // Negative is down the column. Two glyphs get -500 each, three get -333.
        const int advance = -static_cast<int>(std::lround(step * 1000.0f));
        font(use_vertical_font(ctx_, run.face, use_), size);
        FontEntry& entry = ctx_.fonts.at(run.face->cache_key);
        const PlacedGlyph& g = run.glyphs[k];
        // Vertical metrics belong to a glyph id, so the same glyph with another offset or advance
        // needs another id. An equal combination reuses its id.
        auto [it, fresh] = entry.vertical_variants.try_emplace({g.glyph_id, advance, vx, vy},
                                                               static_cast<std::uint16_t>(entry.used.size()));
        // The new id is the index this push fills in entry.used, so the two must stay in step.
        if (fresh) entry.used.push_back(UsedGlyph{g.glyph_id, g.ch});
        num(out_, p.scale_x);
        out_ += "0 0 1 ";
        num(out_, pen_x);
        num(out_, pen_y);
        out_ += "Tm\n<";
        hex4(out_, it->second);
        out_ += "> Tj\n";
    }

    ExportContext& ctx_;
    PageResourceUse& use_;
    const TextBox& box_;
    const R& r_;
    float page_h_;
    std::string& out_;
    // The caller's variable, because the Tr mode outlasts ET: the next text object must know
    // whether 2 is still set.
    int& render_mode_;
    TextState state_;
    // Set by line() for tate_chu_yoko and valid only during that call.
    const LayoutLine* line_ = nullptr;
    // Has to start as the colour write_placed_text has just written, or fill() would skip a change
    // that is needed. It reads box_, so it must be declared after it.
    Rgba fill_ = box_.color;  // the fill colour in effect

public:
    bool in_column_ = false;
};

}  // namespace

// One reading anywhere is enough to send the whole layout this way. A vertical layout without
// lines also gives true, and write_placed_text then writes nothing.
bool needs_placed_text(const TextLayout& layout) {
    if (layout.writing_mode == WritingMode::Vertical) return true;
    for (const LayoutLine& line : layout.lines)
        if (!line.ruby.empty()) return true;
    return false;
}

void write_placed_text(ExportContext& ctx, PageResourceUse& use, const TextLayout& layout, const TextBox& box,
                       const R& r, float page_h, std::string& out, int& render_mode) {
    if (layout.lines.empty()) return;
    out += "BT\n";
    colour(out, box.color, "rg");
    PlacedWriter w(ctx, use, box, r, page_h, out, render_mode);
    w.in_column_ = layout.writing_mode == WritingMode::Vertical;
    // One writer serves all the lines, so font and fill carry over from one to the next.
    for (const LayoutLine& line : layout.lines) w.line(line, layout.font_size);
    out += "ET\n";
}

std::string use_vertical_font(ExportContext& ctx, const FacePtr& face, PageResourceUse& use) {
    // The page draws with the vertical name, so the horizontal one is not added to its resources
    // on this account.
    PageResourceUse ignored;
    use_font(ctx, face, ignored);  // the entry, and its number
    FontEntry& e = ctx.fonts.at(face->cache_key);
    if (!e.type0_vertical.isInitialized()) {
        e.vertical_name = ctx.name_prefix + "V" + std::to_string(e.number);
        // An empty indirect dictionary gives pages something to refer to before the font's
        // contents are known. It also marks the face as used vertically.
        e.type0_vertical = ctx.pdf->makeIndirectObject(QOH::newDictionary());
    }
    use.fonts.insert(e.vertical_name);
    return e.vertical_name;
}

// Does nothing for a face without vertical use. Otherwise entry.type0 must already hold its
// descendants, /BaseFont and /ToUnicode, since they are copied from there.
void finish_vertical_font(FontEntry& entry) {
    if (!entry.type0_vertical.isInitialized()) return;
    QOH h = entry.type0;
    QOH descendants = h.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() == 1) {
        QOH cid = descendants.getArrayItem(0);
        // Both fonts share this descendant. The horizontal one is unaffected, as these metrics
        // count only in vertical writing. By default a glyph advances one em down.
        cid.replaceKey("/DW2", QOH::newArray({QOH::newInteger(880), QOH::newInteger(-1000)}));
        if (!entry.vertical_variants.empty()) {
            // In glyph order, as readers may search it.
            std::vector<std::array<int, 4>> rows;
            // The id leads the row so that sorting orders by it; the key's own first field is the
            // source glyph and is left out.
            for (const auto& [key, id] : entry.vertical_variants)
                rows.push_back({static_cast<int>(id), std::get<1>(key), std::get<2>(key), std::get<3>(key)});
            std::sort(rows.begin(), rows.end());
            std::vector<QOH> w2;
            for (const auto& row : rows)
                for (int v : {row[0], row[0], row[1], row[2], row[3]}) w2.push_back(QOH::newInteger(v));
            cid.replaceKey("/W2", QOH::newArray(w2));
        }
    }
    // The handle refers to the reserved object, so filling it here completes the font that pages
    // already name.
    QOH v = entry.type0_vertical;
    v.replaceKey("/Type", QOH::newName("/Font"));
    v.replaceKey("/Subtype", QOH::newName("/Type0"));
    v.replaceKey("/BaseFont", h.getKey("/BaseFont"));
    // Codes are two-byte glyph ids as in hex4, and the V form is what turns on vertical writing.
    v.replaceKey("/Encoding", QOH::newName("/Identity-V"));
    v.replaceKey("/DescendantFonts", descendants);
    v.replaceKey("/ToUnicode", h.getKey("/ToUnicode"));
}

}  // namespace hm
