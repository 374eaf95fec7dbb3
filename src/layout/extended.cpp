// Vertical columns and ruby. The same line filling as horizontal text runs
// over "clusters": one character, one 縦中横 cell, or one base with its
// reading, so a base is never split from its reading and a 縦中横 cell never
// split at all.
#include "layout/extended.h"

#include <algorithm>
#include <unordered_map>

#include "fonts/vertical.h"
#include "layout/line_fill.h"
#include "layout/ruby.h"

namespace hm::layout_detail {

namespace {

bool is_kana(char32_t c) { return c >= 0x3041 && c <= 0x30FF && c != U'・'; }

// Set sideways in a column, or as 縦中横 in runs of one or two letters/digits.
bool half_width(char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c < 0x1100); }

enum class Cell : std::uint8_t { Plain, Tcy, TcyCont };

// One shaped character.
struct Glyph {
    char32_t ch = 0;
    std::uint16_t glyph = 0;      // from the cmap
    std::uint16_t set_glyph = 0;  // what is set: the vertical alternate in columns
    std::uint16_t face = 0;       // index into the face table
    std::uint16_t style = 0;      // index into the face table's styles
    float em = 0;                 // the size it is set at
    GlyphStance stance = GlyphStance::Horizontal;
    Cell cell = Cell::Plain;
    float h_advance = 0;  // horizontal advance of set_glyph
    float advance = 0;    // along the line
    float origin = 0;     // Vertical: from the top of its cell down to the baseline
    float spread = 0;     // room added around it (a base spread under a long reading), half each side
    float pos = 0;        // along the line, filled per line
    float cross = 0;      // 縦中横: left end from the column's centre
    float scale = 1;      // 縦中横: squeeze across
    float lead = 0;       // punctuation closed up before it (line filling sets it)
};

// What line filling sees where a paragraph has readings or 縦中横 cells.
struct Cluster {
    char32_t ch = 0;
    float advance = 0;
    std::size_t first = 0, last = 0;  // glyphs
    float lead = 0;
};

struct Reading {
    std::vector<Glyph> glyphs;
    float length = 0;   // along the line
    float offset = 0;   // start relative to its base's start
    float overhang_before = 0, overhang_after = 0;
    std::size_t first = 0, last = 0;  // its base's glyphs
};

// Shapes characters in the faces of the table, with each face's vertical
// forms in columns.
struct Shaper {
    FaceTable& table;
    bool vertical;
    std::vector<const VerticalFace*> vfaces;  // per face of the table, in columns

    Shaper(FaceTable& t, bool v) : table(t), vertical(v) { sync(); }

    void sync() {
        if (vertical)
            while (vfaces.size() < table.faces.size()) vfaces.push_back(&vertical_face(table.faces[vfaces.size()]));
    }

    const LoadedFace& face_of(const Glyph& g) const { return *table.faces[g.face]; }

    // The two faces of a style, looked up once per stretch of it.
    struct StyleAt {
        const LoadedFace* primary;
        const LoadedFace* fallback;  // null when it is the primary
        std::uint16_t primary_index, fallback_index;
    };
    StyleAt style_at(std::uint16_t style) const {
        const StyleFaces& st = table.styles[style];
        return {table.faces[st.primary].get(),
                table.has_fallback(style) ? table.faces[st.fallback].get() : nullptr, st.primary, st.fallback};
    }

    // Fills g (whose ch, stance, style and em are set). Inlined into the loop
    // over a paragraph's characters, where the call itself cost a sixth of it.
    [[gnu::always_inline]] void shape(Glyph& g) { shape(g, style_at(g.style)); }
    [[gnu::always_inline]] void shape(Glyph& g, const StyleAt& sa) {
        const char32_t c = g.ch;
        const float size = g.em;
        bool missing = false;
        g.face = sa.primary_index;
        const LoadedFace* face = sa.primary;
        if (auto id = sa.primary->glyph_for(c)) {
            g.glyph = *id;
        } else if (auto fid = sa.fallback ? sa.fallback->glyph_for(c) : std::nullopt) {
            g.glyph = *fid;
            g.face = sa.fallback_index;
            face = sa.fallback;
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            missing = true;
        } else if (is_default_ignorable(c)) {
            g.set_glyph = 0;
            return;  // takes no room when no face has it
        } else if (const std::uint16_t f = table.face_elsewhere(g.style, c); f != FaceTable::NO_FACE) {
            sync();
            face = table.faces[f].get();
            g.glyph = *face->glyph_for(c);
            g.face = f;
        } else {
            missing = true;
        }
        if (g.stance == GlyphStance::Vertical) {
            const VerticalFace::ColumnForm form = vfaces[g.face]->column_form(g.glyph);
            g.set_glyph = form.glyph;
            g.advance = form.advance_em * size;
            g.origin = form.origin_em * size;
            g.h_advance = missing ? size * 0.5f : size * face->advance_units(g.set_glyph) / face->units_per_em;
        } else {
            g.set_glyph = g.glyph;
            g.h_advance = missing ? size * 0.5f : size * face->advance_units(g.set_glyph) / face->units_per_em;
            g.advance = g.h_advance;
        }
    }

    Glyph shape(char32_t c, float size, GlyphStance stance, std::uint16_t style) {
        Glyph g;
        g.ch = c;
        g.stance = stance;
        g.style = style;
        g.em = size;
        shape(g);
        return g;
    }
};

// Stances of a paragraph's characters: in columns, runs of half-width
// characters go sideways, except a run of one or two ASCII letters or digits,
// which stands as one 縦中横 cell (unless a ruby base boundary cuts it).
// Empty when every character takes the paragraph's own stance, so plain
// columns allocate nothing here.
std::vector<std::pair<GlyphStance, Cell>> stances(std::u32string_view text, const std::vector<RubySpan>& spans,
                                                  bool vertical) {
    std::vector<std::pair<GlyphStance, Cell>> out;
    if (!vertical || std::none_of(text.begin(), text.end(), [](char32_t c) { return half_width(c); })) return out;
    out.assign(text.size(), {GlyphStance::Vertical, Cell::Plain});
    auto crosses_base = [&](std::size_t b, std::size_t e) {
        for (const RubySpan& s : spans)
            if ((s.begin > b && s.begin < e) || (s.end > b && s.end < e)) return true;
        return false;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (!half_width(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && half_width(text[j])) ++j;
        bool tcy = j - i <= 2 && !crosses_base(i, j);
        for (std::size_t k = i; k < j && tcy; ++k) tcy = ascii_alnum(text[k]);
        for (std::size_t k = i; k < j; ++k)
            out[k] = tcy ? std::pair{GlyphStance::Horizontal, k == i ? Cell::Tcy : Cell::TcyCont}
                         : std::pair{GlyphStance::Sideways, Cell::Plain};
        i = j;
    }
    return out;
}

// Room for a reading: centred on its base; a longer one overhangs
// neighbouring kana by up to half a ruby character each side and spreads
// the base for the rest. A neighbour that is a base itself (its own reading
// above it) takes no overhang: the readings would touch.
void fit_reading(std::vector<Glyph>& glyphs, std::size_t first, std::size_t last, Reading& r, float ruby_size,
                 char32_t before, char32_t after) {
    float base = 0;
    for (std::size_t k = first; k < last; ++k) base += glyphs[k].advance;
    if (r.length <= base) {
        r.offset = (base - r.length) * 0.5f;
        return;
    }
    const float excess = r.length - base;
    const float limit = ruby_size * 0.5f;
    const float left = is_kana(before) ? std::min(excess * 0.5f, limit) : 0.0f;
    const float right = is_kana(after) ? std::min(excess * 0.5f, limit) : 0.0f;
    const float rest = excess - left - right;
    const float each = rest / static_cast<float>(last - first);
    for (std::size_t k = first; k < last; ++k) glyphs[k].spread = each;
    r.offset = -left;
    r.overhang_before = left;
    r.overhang_after = right;
}

// Runs of consecutive glyphs in one face; emit(run, i, glyph) fills the
// run's i-th glyph (and place), every list sized exactly up front.
template <class Emit>
void make_runs(std::vector<GlyphRun>& runs, const std::vector<Glyph>& glyphs, std::size_t first, std::size_t last,
               const Shaper& shaper, bool placed, Emit&& emit) {
    // The face and the style side by side, compared as one.
    auto key = [](const Glyph& g) { return g.face | std::uint32_t{g.style} << 16; };
    auto same = [&](const Glyph& a, const Glyph& b) { return key(a) == key(b); };
    // One face and one style in the whole box: one run, nothing to look through.
    const bool one_run = shaper.table.faces.size() == 1 && shaper.table.styles.size() == 1;
    std::size_t count = last > first ? 1 : 0;
    if (!one_run)
        for (std::size_t k = first + 1; k < last; ++k) count += !same(glyphs[k], glyphs[k - 1]);
    runs.reserve(runs.size() + count);
    for (std::size_t k = first; k < last;) {
        std::size_t stop = one_run ? last : k + 1;
        while (stop < last && same(glyphs[stop], glyphs[k])) ++stop;
        GlyphRun& run = runs.emplace_back();
        const StyleFaces& st = shaper.table.styles[glyphs[k].style];
        run.face = shaper.table.faces[glyphs[k].face];
        run.synthetic_bold = shaper.table.synthetic(glyphs[k].face);
        run.size = glyphs[k].em;
        run.color = st.color;
        run.tracking = st.tracking;
        run.glyphs.resize(stop - k);
        if (placed) run.places.resize(stop - k);
        for (std::size_t i = 0; k < stop; ++k, ++i) emit(run, i, glyphs[k]);
    }
}

// Where a glyph of a column stands: upright glyphs centred across the
// column with their vertical origin at the top of their cell, sideways ones
// with the middle of ascender and descender on the column's centre line,
// 縦中横 glyphs side by side on a baseline at the em box's bottom.
inline GlyphPlace place_in_column(const Shaper& shaper, const Glyph& g, float centre, float top, float em_top) {
    const float size = g.em;
    GlyphPlace p;
    p.size = size;
    p.stance = g.stance;
    if (g.stance == GlyphStance::Vertical) {
        p.x = centre - g.h_advance * 0.5f;
        p.y = top + g.pos + g.origin;
        if (g.set_glyph != g.glyph) {
            const AlternateLook look = shaper.vfaces[g.face]->look(g.glyph);
            p.look_turned = look.turned;
            p.look_dx = look.dx;
            p.look_dy = look.dy;
        }
    } else if (g.stance == GlyphStance::Sideways) {
        const LoadedFace& face = shaper.face_of(g);
        p.x = centre - (face.ascender + face.descender) * 0.5f * size;
        p.y = top + g.pos;
    } else {
        p.x = centre + g.cross;
        p.y = top + g.pos + em_top * size;
        p.scale_x = g.scale;
    }
    return p;
}

}  // namespace

void layout_extended(TextLayout& out, const TextBox& box, const R& frame, FaceTable& table,
                     const std::vector<std::uint16_t>& char_style, std::u32string_view text, bool notation) {
    const bool vertical = box.writing_mode == WritingMode::Vertical;
    out.writing_mode = box.writing_mode;
    const float size = out.font_size;
    Shaper shaper(table, vertical);
    float largest = 0;
    for (std::size_t i = 0; i < table.styles.size(); ++i) largest = std::max(largest, table.styles[i].size);

    const float inner_w = frame.w - 2.0f * box.padding;
    const float inner_h = frame.h - 2.0f * box.padding;
    const float inner_len = vertical ? inner_h : inner_w;
    const float available = inner_len > largest ? inner_len : largest;

    std::vector<Glyph> glyphs;
    std::vector<Cluster> clusters;  // of the paragraph at hand
    std::vector<Span> cluster_lines;
    std::vector<Reading> readings;
    std::vector<Span> lines;  // of glyphs
    glyphs.reserve(text.size());

    for_each_paragraph(text, [&](std::u32string_view para) {
        RubyText rt;
        if (notation) rt = parse_ruby(para);
        const std::u32string_view ptext = notation ? std::u32string_view(rt.text) : para;

        const std::size_t g0 = glyphs.size();
        const std::size_t at = static_cast<std::size_t>(para.data() - text.data());
        // The style of the paragraph's i-th set character.
        auto style_at = [&](std::size_t i) -> std::uint16_t {
            if (char_style.empty()) return 0;
            return char_style[at + (notation ? rt.from[i] : i)];
        };
        const auto st = stances(ptext, rt.spans, vertical);
        const GlyphStance stance = vertical ? GlyphStance::Vertical : GlyphStance::Horizontal;
        glyphs.resize(g0 + ptext.size());
        // The style's measures and faces are taken again only where it
        // changes; a box without runs does not look.
        auto shape_all = [&]<bool styled>() {
            std::uint16_t style = 0;
            float em = table.styles[0].size, track = table.styles[0].tracking;
            Shaper::StyleAt faces = shaper.style_at(0);
            for (std::size_t i = 0; i < ptext.size(); ++i) {
                Glyph& g = glyphs[g0 + i];
                g.ch = ptext[i];
                if (st.empty()) {
                    g.stance = stance;
                } else {
                    g.stance = st[i].first;
                    g.cell = st[i].second;
                }
                if constexpr (styled) {
                    if (const std::uint16_t s = style_at(i); s != style) {
                        style = s;
                        em = table.styles[s].size;
                        track = table.styles[s].tracking;
                        faces = shaper.style_at(s);
                    }
                    g.style = style;
                }
                g.em = em;
                shaper.shape(g, faces);
                // A 縦中横 cell is one em long; its glyphs share it.
                if (g.cell != Cell::Plain) g.advance = g.cell == Cell::Tcy ? em : 0.0f;
                else if (track != 0.0f && g.advance > 0) g.advance += track;
            }
        };
        if (char_style.empty()) shape_all.template operator()<false>();
        else shape_all.template operator()<true>();
        LineBreaks breaks(ptext);
        if (st.empty() && rt.spans.empty()) {
            // Every character is a cluster of its own: fill over the glyphs.
            fill_lines(glyphs, g0, glyphs.size(), available, size, [&](std::size_t k) { return breaks.allowed(k - g0); },
                       lines);
            return;
        }
        // 縦中横 cells: squeezed to the em when wider, centred on the column.
        for (std::size_t i = g0; i < glyphs.size(); ++i) {
            if (glyphs[i].cell != Cell::Tcy) continue;
            std::size_t j = i + 1;
            float w = glyphs[i].h_advance;
            while (j < glyphs.size() && glyphs[j].cell == Cell::TcyCont) w += glyphs[j++].h_advance;
            const float k = w > glyphs[i].em ? glyphs[i].em / w : 1.0f;
            float x = -w * k * 0.5f;
            for (std::size_t m = i; m < j; ++m) {
                glyphs[m].cross = x;
                glyphs[m].scale = k;
                x += glyphs[m].h_advance * k;
            }
        }

        clusters.clear();
        std::size_t next_span = 0;
        for (std::size_t i = 0; i < ptext.size();) {
            Cluster c;
            c.ch = ptext[i];
            c.first = g0 + i;
            if (next_span < rt.spans.size() && rt.spans[next_span].begin == i) {
                const RubySpan& span = rt.spans[next_span++];
                Reading r;
                // A reading takes half its base's size, in its base's style.
                const std::uint16_t base_style = glyphs[g0 + span.begin].style;
                const float ruby_size = glyphs[g0 + span.begin].em * 0.5f;
                for (char32_t rc : span.reading) {
                    r.glyphs.push_back(shaper.shape(rc, ruby_size, vertical && !half_width(rc) ? GlyphStance::Vertical
                                                                   : vertical ? GlyphStance::Sideways
                                                                              : GlyphStance::Horizontal,
                                                    base_style));
                    r.length += r.glyphs.back().advance;
                }
                const bool base_before = next_span >= 2 && rt.spans[next_span - 2].end == span.begin;
                const bool base_after = next_span < rt.spans.size() && rt.spans[next_span].begin == span.end;
                const char32_t before = span.begin > 0 && !base_before ? ptext[span.begin - 1] : 0;
                const char32_t after = span.end < ptext.size() && !base_after ? ptext[span.end] : 0;
                fit_reading(glyphs, g0 + span.begin, g0 + span.end, r, ruby_size, before, after);
                r.first = g0 + span.begin;
                r.last = g0 + span.end;
                readings.push_back(std::move(r));
                i = span.end;
            } else if (glyphs[g0 + i].cell == Cell::Tcy) {
                ++i;
                while (i < ptext.size() && glyphs[g0 + i].cell == Cell::TcyCont) ++i;
            } else {
                ++i;
            }
            c.last = g0 + i;
            for (std::size_t k = c.first; k < c.last; ++k) c.advance += glyphs[k].advance + glyphs[k].spread;
            clusters.push_back(c);
        }
        cluster_lines.clear();
        fill_lines(clusters, 0, clusters.size(), available, size,
                   [&](std::size_t k) { return breaks.allowed(clusters[k].first - g0); }, cluster_lines);
        for (const Cluster& c : clusters) glyphs[c.first].lead = c.lead;
        for (const Span& l : cluster_lines) {
            const std::size_t first = l.begin < clusters.size() ? clusters[l.begin].first : glyphs.size();
            lines.push_back({first, l.end > l.begin ? clusters[l.end - 1].last : first, l.hang, l.trail});
        }
    });

    // Positions along each line, and which lines carry ruby: the readings
    // whose base starts in the line (a base that line filling dropped, an
    // overflowing space, shows none).
    std::vector<float> lengths(lines.size(), 0.0f);
    std::vector<float> extra(lines.size(), 0.0f);
    std::vector<Span> line_readings(lines.size(), Span{0, 0});
    // Each line's largest size sets its pitch (and, across it, its em box).
    const float gap = box.line_gap > 0.5f ? box.line_gap : 0.5f;
    std::vector<float> big(lines.size(), size);
    std::vector<std::uint16_t> big_style(lines.size(), char_style.empty() ? 0 : char_style.front());
    for (std::size_t i = 0; i < lines.size() && !char_style.empty(); ++i) {
        if (lines[i].begin < lines[i].end) {
            big[i] = 0;
            for (std::size_t k = lines[i].begin; k < lines[i].end; ++k)
                if (glyphs[k].em > big[i]) big[i] = glyphs[k].em, big_style[i] = glyphs[k].style;
        } else {
            const std::uint16_t st = lines[i].begin > 0 ? glyphs[lines[i].begin - 1].style : big_style[i];
            big_style[i] = st;
            big[i] = table.styles[st].size;
        }
    }
    std::size_t next_reading = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t first = lines[i].begin, last = lines[i].end;
        while (next_reading < readings.size() && readings[next_reading].first < first) ++next_reading;
        line_readings[i].begin = next_reading;
        for (; next_reading < readings.size() && readings[next_reading].first < last; ++next_reading) {
            Reading& r = readings[next_reading];
            // At the start or the end of a line there is nothing to overhang:
            // the reading keeps to its base's end, so not past the box.
            if (r.first == first) r.offset += r.overhang_before;
            else if (r.last == last) r.offset -= r.overhang_after;
        }
        line_readings[i].end = next_reading;
        float pos = 0;
        for (std::size_t k = first; k < last; ++k) {
            Glyph& g = glyphs[k];
            if (g.cell == Cell::TcyCont) {  // shares its first glyph's cell
                g.pos = glyphs[k - 1].pos;
                continue;
            }
            pos += g.spread * 0.5f;
            g.pos = pos - g.lead;
            pos += g.advance - g.lead + g.spread * 0.5f;
        }
        // No letter spacing after a column's or line's last character.
        if (last > first && glyphs[last - 1].cell == Cell::Plain && glyphs[last - 1].advance > 0)
            pos -= table.styles[glyphs[last - 1].style].tracking;
        lengths[i] = pos - lines[i].trail;
        if (line_readings[i].end > line_readings[i].begin) {
            // The reading needs ruby_size beside the base's em box; the gap
            // between lines (half of it before the first) may already hold it.
            const float pitch = gap * big[i];
            const float room = i == 0 ? (pitch - big[i]) * 0.5f : pitch - big[i];
            float ruby_size = 0;
            for (std::size_t n = line_readings[i].begin; n < line_readings[i].end; ++n)
                ruby_size = std::max(ruby_size, glyphs[readings[n].first].em * 0.5f);
            extra[i] = std::max(0.0f, ruby_size - room);
        }
    }
    float total = 0;
    std::vector<float> slot(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        slot[i] = total + extra[i];
        total += gap * big[i] + extra[i];
    }

    const LoadedFace& primary = *table.faces[table.styles.front().primary];
    const float em_top = (primary.ascender + primary.descender + 1.0f) * 0.5f;
    // Horizontal lines: as plain text, shifted down by the room for readings;
    // ascent and descent from the line's largest style.
    auto ascent_of = [&](std::size_t i) { return table.faces[table.styles[big_style[i]].primary]->ascender * big[i]; };
    auto half_leading_of = [&](std::size_t i) {
        const LoadedFace& f = *table.faces[table.styles[big_style[i]].primary];
        return (gap * big[i] - (f.ascender - f.descender) * big[i]) * 0.5f;
    };
    float y0 = box.padding;
    if (box.valign == VAlign::Middle) y0 = box.padding + (inner_h - total) * 0.5f;
    else if (box.valign == VAlign::Bottom) y0 = inner_h + box.padding - total;
    // Columns: the block's right edge.
    float right = frame.w - box.padding;
    if (box.valign == VAlign::Middle) right = box.padding + (inner_w + total) * 0.5f;
    else if (box.valign == VAlign::Bottom) right = box.padding + total;

    out.lines.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LayoutLine& line = out.lines[i];
        const float len = lengths[i];
        const float set_len = len - lines[i].hang;  // a hanging 、。 stands outside the edge
        float along = box.padding;  // where the line starts
        switch (box.halign) {
            case HAlign::Left: along = box.padding; break;
            case HAlign::Center: along = box.padding + (inner_len - set_len) * 0.5f; break;
            case HAlign::Right: along = (box.padding + inner_len) - set_len; break;
        }
        line.width = len;
        const std::size_t first = lines[i].begin, last = lines[i].end;

        if (!vertical) {
            line.x = along;
            line.baseline = ascent_of(i) + half_leading_of(i) + y0 + slot[i];
            make_runs(line.runs, glyphs, first, last, shaper, false, [](GlyphRun& run, std::size_t i, const Glyph& g) {
                run.glyphs[i] = {g.ch, g.pos, g.advance, g.set_glyph};
            });
        } else {
            const float centre = right - slot[i] - gap * big[i] * 0.5f;
            line.x = centre;
            line.baseline = along;
            make_runs(line.runs, glyphs, first, last, shaper, true, [&](GlyphRun& run, std::size_t i, const Glyph& g) {
                run.glyphs[i] = {g.ch, g.pos, g.advance, g.set_glyph};
                run.places[i] = place_in_column(shaper, g, centre, along, em_top);
            });
        }

        // Readings, glyph indices counted through the line's runs.
        for (std::size_t n = line_readings[i].begin; n < line_readings[i].end; ++n) {
            const Reading& r = readings[n];
            const float base_size = glyphs[r.first].em;
            const float ruby_size = base_size * 0.5f;
            RubyGroup& group = line.ruby.emplace_back();
            group.base_begin = r.first - first;
            group.base_end = r.last - first;
            const float start_pos = glyphs[r.first].pos - glyphs[r.first].spread * 0.5f + r.offset;
            float rpos = start_pos;
            std::vector<Glyph> rg = r.glyphs;
            for (Glyph& g : rg) {
                g.pos = rpos;
                rpos += g.advance;
            }
            make_runs(group.runs, rg, 0, rg.size(), shaper, true, [&](GlyphRun& run, std::size_t i, const Glyph& g) {
                run.glyphs[i] = {g.ch, g.pos, g.advance, g.set_glyph};
                if (vertical) {
                    run.places[i] = place_in_column(shaper, g, line.x + (base_size + ruby_size) * 0.5f, line.baseline,
                                                    em_top);
                    return;
                }
                GlyphPlace& p = run.places[i];
                p.size = ruby_size;
                p.x = line.x + g.pos;
                p.y = line.baseline - em_top * base_size - (1.0f - em_top) * ruby_size;
            });
        }
    }

    // Across the lines: columns from the frame's right edge, lines from its top.
    std::vector<std::pair<float, float>> across(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float middle = vertical ? frame.w - out.lines[i].x
                                      : out.lines[i].baseline - ascent_of(i) - half_leading_of(i) + gap * big[i] * 0.5f;
        across[i] = {middle - big[i] * 0.5f, middle + big[i] * 0.5f};
    }
    out.overset = runs_past_frame(out, lines, across, vertical ? frame.h : frame.w, vertical ? frame.w : frame.h);
}

}  // namespace hm::layout_detail
