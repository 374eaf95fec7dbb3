#include "layout/layout.h"
#include "base/utf8.h"
#include "layout/extended.h"
#include "layout/faces.h"
#include "layout/line_fill.h"
#include "layout/ruby.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace hm {

const std::string_view LINE_START_FORBIDDEN =
    "、。，．,.!?！？）)]」』】〕〉》ー～ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々・：；:;";


namespace {

using layout_detail::FaceTable;
using layout_detail::fill_lines;
using layout_detail::StyleFaces;
using layout_detail::Span;

struct Shaped {
    char32_t ch;
    float advance;  // with the style's tracking
    std::uint16_t glyph;
    std::uint16_t face;       // into the layout's face table
    std::uint16_t style = 0;  // into the face table's styles (beside the face: compared as one)
    float lead = 0;  // punctuation closed up before it (line filling sets it)
    float em = 0;    // the style's size: what punctuation is measured against; 0: the box's
};

// The face and the style together: a glyph run holds one of each.
inline std::uint32_t run_key(const Shaped& s) { return s.face | std::uint32_t{s.style} << 16; }

// The longest prefix of whole characters that the layout takes, at most
// MAX_LAYOUT_CHARS of them (a byte that starts no character counts as one).
std::string_view layout_prefix(std::string_view text) {
    // No character is shorter than a byte: a text of no more bytes than the
    // limit is whole, and need not be walked.
    if (text.size() <= MAX_LAYOUT_CHARS) return text;
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size(); ++chars) {
        if (chars == MAX_LAYOUT_CHARS) return text.substr(0, at);
        const std::size_t n = utf8_sequence_length(text, at);
        at += n ? n : 1;
    }
    return text;
}

}  // namespace

namespace {

TextLayout lay_out(const TextBox& box, const R& frame, FaceAccess& access) try {
    TextLayout out;
    // Comparisons written so that NaN takes the floor.
    const float size = box.size > 1.0f ? box.size : 1.0f;
    out.font_size = size;

    const std::string_view source = layout_prefix(box.text);
    out.truncated = source.size() < box.text.size();
    const std::u32string text = decode_utf8(source);

    FaceTable table;
    table.access = &access;
    std::vector<std::uint16_t> char_style;  // empty: every character in style 0
    if (!choose_faces(box, text, table, char_style)) return out;
    float largest = 0;  // the largest size of any style
    for (std::size_t i = 0; i < table.styles.size(); ++i) largest = std::max(largest, table.styles[i].size);

    const bool ruby = has_ruby_notation(source);
    if (box.writing_mode == WritingMode::Vertical || ruby) {
        layout_detail::layout_extended(out, box, frame, table, char_style, text, ruby);
        return out;
    }

    // A character neither face has: a face of its own, or glyph 0 of the
    // primary face at half an em (none at all for a character that needs no
    // glyph).
    auto shape_elsewhere = [&](char32_t c, std::uint16_t style) -> Shaped {
        const StyleFaces& st = table.styles[style];
        const float em = st.size;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {c, em * 0.5f + st.tracking, 0, st.primary, style, 0, em};
        if (is_default_ignorable(c)) return {c, 0.0f, 0, st.primary, style, 0, em};
        const std::uint16_t f = table.face_elsewhere(style, c);
        if (f == FaceTable::NO_FACE) return {c, em * 0.5f + st.tracking, 0, st.primary, style, 0, em};
        const LoadedFace& face = *table.faces[f];
        const std::uint16_t g = *face.glyph_for(c);
        return {c, em * face.advance_units(g) / face.units_per_em + st.tracking, g, f, style, 0, em};
    };

    const float inner = frame.w - 2.0f * box.padding;
    const float available = inner > largest ? inner : largest;

    // Paragraphs, shaped and filled.
    std::vector<Shaped> chars;
    chars.reserve(text.size());
    std::vector<Span> lines;
    std::size_t at = 0;  // the paragraph's first character in `text`
    layout_detail::for_each_paragraph(text, [&](std::u32string_view paragraph) {
        const std::size_t para = chars.size();
        at = static_cast<std::size_t>(paragraph.data() - text.data());
        // Sized once and written in place: a push per character cost a tenth
        // of a long text's layout.
        chars.resize(para + paragraph.size());
        Shaped* out_char = chars.data() + para;
        // Stretch by stretch of one style (the whole paragraph without runs).
        const std::uint16_t* styles = char_style.empty() ? nullptr : char_style.data() + at;
        for (std::size_t i = 0; i < paragraph.size();) {
            std::uint16_t style = 0;
            std::size_t stop = paragraph.size();
            if (styles) {
                style = styles[i];
                stop = i + 1;
                while (stop < paragraph.size() && styles[stop] == style) ++stop;
            }
            const StyleFaces& st = table.styles[style];
            const LoadedFace& primary = *table.faces[st.primary];
            const LoadedFace* fallback = table.has_fallback(style) ? table.faces[st.fallback].get() : nullptr;
            // In locals: the stores below could alias the table's fields,
            // which would be read again for every character.
            const float em = st.size, track = st.tracking;
            const float upem = primary.units_per_em;
            const std::uint16_t primary_index = st.primary, fallback_index = st.fallback;
            // Without runs the style (0) and em (0: the box's) stay as the
            // resize left them.
            auto shape_stretch = [&]<bool styled>() {
                for (; i < stop; ++i) {
                    const char32_t c = paragraph[i];
                    Shaped& out = *out_char++;
                    if (auto g = primary.glyph_for(c)) {
                        out.ch = c;
                        out.advance = em * primary.advance_units(*g) / upem + track;
                        out.glyph = *g;
                        out.face = primary_index;
                    } else if (auto fg = fallback ? fallback->glyph_for(c) : std::nullopt) {
                        out.ch = c;
                        out.advance = em * fallback->advance_units(*fg) / fallback->units_per_em + track;
                        out.glyph = *fg;
                        out.face = fallback_index;
                    } else {
                        out = shape_elsewhere(c, style);
                        if constexpr (!styled) out.em = 0;
                    }
                    if constexpr (styled) {
                        out.style = style;
                        out.em = em;
                    }
                }
            };
            if (styles) shape_stretch.template operator()<true>();
            else shape_stretch.template operator()<false>();
        }
        layout_detail::LineBreaks breaks(paragraph);
        fill_lines(chars, para, chars.size(), available, size, [&](std::size_t k) { return breaks.allowed(k - para); },
                   lines);
    });

    // Each line's measures from its largest style: its pitch, and ascent and
    // descent from that style's primary face. An empty line takes the style
    // of the character before it.
    struct Measure {
        float size, ascent, descent, pitch;
    };
    const float gap = box.line_gap > 0.5f ? box.line_gap : 0.5f;
    auto measure_style = [&](std::uint16_t big) -> Measure {
        const StyleFaces& st = table.styles[big];
        const LoadedFace& face = *table.faces[st.primary];
        return {st.size, face.ascender * st.size, face.descender * st.size, gap * st.size};
    };
    const Measure single = measure_style(0);  // a box of one style: every line's
    auto measure_of = [&](std::size_t i) -> Measure {
        std::uint16_t big = 0;
        if (char_style.empty()) {
            return single;
        } else if (lines[i].begin < lines[i].end) {
            big = chars[lines[i].begin].style;
            float most = chars[lines[i].begin].em;  // the style's size, at hand
            for (std::size_t k = lines[i].begin + 1; k < lines[i].end; ++k)
                if (chars[k].em > most) most = chars[k].em, big = chars[k].style;
        } else if (lines[i].begin > 0 && lines[i].begin <= chars.size()) {
            big = chars[lines[i].begin - 1].style;
        } else {
            big = char_style.front();
        }
        return measure_style(big);
    };
    float total = 0;
    if (box.valign != VAlign::Top)
        for (std::size_t i = 0; i < lines.size(); ++i) total += measure_of(i).pitch;
    float y0 = box.padding;
    if (box.valign == VAlign::Middle)
        y0 = box.padding + (frame.h - 2.0f * box.padding - total) * 0.5f;
    else if (box.valign == VAlign::Bottom)
        y0 = (frame.h - 2.0f * box.padding) + box.padding - total;

    // A new run whenever the face or the style changes. Every list is sized
    // exactly: a line that changes face at every character must not cost more
    // than its characters.
    auto same_run = [](const Shaped& a, const Shaped& b) { return run_key(a) == run_key(b); };
    // One face and one style in the whole box (the common case): each line
    // is one run, nothing to look through.
    const bool one_run = table.faces.size() == 1 && table.styles.size() == 1;
    out.lines.resize(lines.size());
    std::vector<std::pair<float, float>> across(out.lines.size());
    float top = y0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LayoutLine& line = out.lines[i];
        const std::size_t begin = lines[i].begin, end = lines[i].end;
        std::size_t runs = end > begin ? 1 : 0;
        if (!one_run)
            for (std::size_t k = begin + 1; k < end; ++k) runs += !same_run(chars[k], chars[k - 1]);
        line.runs.reserve(runs);
        float x = 0;
        for (std::size_t k = begin; k < end;) {
            std::size_t stop = one_run ? end : k + 1;
            while (stop < end && same_run(chars[stop], chars[k])) ++stop;
            GlyphRun& run = line.runs.emplace_back();
            const StyleFaces& st = table.styles[chars[k].style];
            run.face = table.faces[chars[k].face];
            run.synthetic_bold = table.synthetic(chars[k].face);
            run.size = st.size;
            run.color = st.color;
            run.tracking = st.tracking;
            run.glyphs.resize(stop - k);
            PlacedGlyph* placed = run.glyphs.data();
            const float track = st.tracking;
            if (track == 0.0f) {
                for (; k < stop; ++k) {
                    const Shaped& s = chars[k];
                    *placed++ = {s.ch, x - s.lead, s.advance, s.glyph};
                    x += s.advance - s.lead;
                }
            }
            for (; k < stop; ++k) {
                const Shaped& s = chars[k];
                *placed++ = {s.ch, x - s.lead, s.advance - (s.advance > 0 ? track : 0.0f), s.glyph};
                x += s.advance - s.lead;
            }
        }
        // No letter spacing after a line's last character.
        if (end > begin && chars[end - 1].advance > 0) x -= table.styles[chars[end - 1].style].tracking;
        x -= lines[i].trail;
        line.width = x;
        // A hanging 、。 stands outside the edge the line is aligned to.
        const float set_width = x - lines[i].hang;
        switch (box.halign) {
            case HAlign::Left: line.x = box.padding; break;
            case HAlign::Center: line.x = box.padding + (inner - set_width) * 0.5f; break;
            case HAlign::Right: line.x = (box.padding + inner) - set_width; break;
        }
        const Measure m = measure_of(i);
        const float half_leading = (m.pitch - (m.ascent - m.descent)) * 0.5f;
        line.baseline = m.ascent + half_leading + top;
        const float middle = top + m.pitch * 0.5f;
        across[i] = {middle - m.size * 0.5f, middle + m.size * 0.5f};
        top += m.pitch;
    }
    out.overset = layout_detail::runs_past_frame(out, lines, across, frame.w, frame.h);
    return out;
} catch (const std::bad_alloc&) {
    // Nothing escapes the layout: no lines, marked as not all laid out.
    TextLayout out;
    out.font_size = box.size > 1.0f ? box.size : 1.0f;
    out.truncated = true;
    return out;
}

}  // namespace

TextLayout layout_text_box(const TextBox& box, const R& frame, const FontRegistry& registry) {
    FaceAccess access{registry};
    return lay_out(box, frame, access);
}

TextLayout layout_text_box(const TextBox& box, const R& frame, FaceAccess& access) {
    TextLayout out = lay_out(box, frame, access);
    out.faces_pending = access.pending;
    return out;
}

std::u32string missing_characters(const TextLayout& layout) {
    std::u32string out;
    std::unordered_set<char32_t> seen;
    for (const LayoutLine& line : layout.lines)
        for (const GlyphRun& run : line.runs)
            for (const PlacedGlyph& g : run.glyphs)
                if (glyph_missing(g) && seen.insert(g.ch).second) out += g.ch;
    return out;
}

std::vector<BoxMissingCharacters> missing_characters(const Document& doc, const FontRegistry& registry) {
    std::vector<BoxMissingCharacters> out;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        for (const Obj& top : doc.pages[p].objs)
            visit_objects(top, [&](const Obj& o) {
                const auto* box = std::get_if<TextBox>(&o.kind);
                if (!box) return;
                std::u32string chars = missing_characters(layout_text_box(*box, o.rect, registry));
                if (!chars.empty()) out.push_back({p, o.id, std::move(chars)});
            });
    }
    return out;
}

std::vector<OversetBox> overset_text_boxes(const Document& doc, const FontRegistry& registry) {
    std::vector<OversetBox> out;
    for (std::size_t p = 0; p < doc.pages.size(); ++p)
        for (const Obj& top : doc.pages[p].objs)
            visit_objects(top, [&](const Obj& o) {
                if (const auto* box = std::get_if<TextBox>(&o.kind); box && layout_text_box(*box, o.rect, registry).overset)
                    out.push_back({p, o.id});
            });
    return out;
}

}  // namespace hm
