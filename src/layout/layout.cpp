#include "layout/layout.h"
#include "base/utf8.h"
#include "layout/extended.h"
#include "layout/line_fill.h"
#include "layout/ruby.h"

#include <algorithm>
#include <new>

namespace hm {

const std::string_view LINE_START_FORBIDDEN =
    "、。，．,.!?！？）)]」』】〕〉》ー～ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々・：；:;";


namespace {

using layout_detail::fill_lines;
using layout_detail::Span;

struct Shaped {
    char32_t ch;
    float advance;
    std::uint16_t glyph;
    bool fallback;  // glyph of the fallback face rather than the primary
};

// The longest prefix of whole characters that the layout takes, at most
// MAX_LAYOUT_CHARS of them (a byte that starts no character counts as one).
std::string_view layout_prefix(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size(); ++chars) {
        if (chars == MAX_LAYOUT_CHARS) return text.substr(0, at);
        const std::size_t n = utf8_sequence_length(text, at);
        at += n ? n : 1;
    }
    return text;
}

}  // namespace

TextLayout layout_text_box(const TextBox& box, const R& frame, const FontRegistry& registry) try {
    TextLayout out;
    // Comparisons written so that NaN takes the floor.
    const float size = box.size > 1.0f ? box.size : 1.0f;
    out.font_size = size;

    const FamilyEntry* family = registry.find_family(box.font);
    if (!family) family = registry.find_family(registry.default_family());
    if (!family) return out;

    // A slot counts as present when one of its faces loads.
    FacePtr primary = box.weight == FontWeight::Bold ? registry.load_family_face(*family, true) : nullptr;
    bool synthetic_bold = false;
    if (!primary) {
        primary = registry.load_family_face(*family, false);
        if (!primary) primary = registry.load_family_face(*family, true);
        synthetic_bold = box.weight == FontWeight::Bold;
    }
    if (!primary) return out;

    FacePtr fallback;
    if (family->family == registry.default_family()) {
        fallback = primary;
    } else if (const FamilyEntry* def = registry.find_family(registry.default_family())) {
        fallback = registry.load_family_face(*def, false);
        if (!fallback) fallback = registry.load_family_face(*def, true);
    }

    const float inner = frame.w - 2.0f * box.padding;
    const float available = inner > size ? inner : size;

    // Paragraphs, shaped and filled.
    const std::string_view source = layout_prefix(box.text);
    out.truncated = source.size() < box.text.size();
    const std::u32string text = decode_utf8(source);
    if (box.writing_mode == WritingMode::Vertical || has_ruby_notation(source)) {
        layout_detail::layout_extended(out, box, frame, {primary, fallback, synthetic_bold}, text);
        return out;
    }
    std::vector<Shaped> chars;
    chars.reserve(text.size());
    std::vector<Span> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && text[end] != U'\n') ++end;
        std::size_t stop = end;
        while (stop > start && text[stop - 1] == U'\r') --stop;
        const std::size_t para = chars.size();
        for (std::size_t i = start; i < stop; ++i) {
            char32_t c = text[i];
            if (auto g = primary->glyph_for(c)) {
                chars.push_back({c, size * primary->advance_units(*g) / primary->units_per_em, *g, false});
            } else if (auto fg = fallback ? fallback->glyph_for(c) : std::nullopt) {
                chars.push_back({c, size * fallback->advance_units(*fg) / fallback->units_per_em, *fg, true});
            } else {
                chars.push_back({c, size * 0.5f, 0, false});
            }
        }
        fill_lines(chars, para, chars.size(), available, lines);
        if (end >= text.size()) break;
        start = end + 1;
    }

    // Vertical metrics from the primary face for every line.
    const float line_height = (box.line_gap > 0.5f ? box.line_gap : 0.5f) * size;
    const float ascent = primary->ascender * size;
    const float descent = primary->descender * size;
    const float half_leading = (line_height - (ascent - descent)) * 0.5f;
    const float n = static_cast<float>(lines.size());
    float y0 = box.padding;
    if (box.valign == VAlign::Middle)
        y0 = box.padding + (frame.h - 2.0f * box.padding - n * line_height) * 0.5f;
    else if (box.valign == VAlign::Bottom)
        y0 = (frame.h - 2.0f * box.padding) + box.padding - n * line_height;

    // A new run whenever the face object changes. Every list is sized
    // exactly: a line that changes face at every character must not cost more
    // than its characters.
    auto face_of = [&](const Shaped& s) { return s.fallback ? fallback.get() : primary.get(); };
    out.lines.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LayoutLine& line = out.lines[i];
        const std::size_t begin = lines[i].begin, end = lines[i].end;
        std::size_t runs = 0;
        for (std::size_t k = begin; k < end; ++k)
            if (k == begin || face_of(chars[k]) != face_of(chars[k - 1])) ++runs;
        line.runs.reserve(runs);
        float x = 0;
        for (std::size_t k = begin; k < end;) {
            std::size_t stop = k + 1;
            while (stop < end && face_of(chars[stop]) == face_of(chars[k])) ++stop;
            GlyphRun& run = line.runs.emplace_back();
            run.face = chars[k].fallback ? fallback : primary;
            run.synthetic_bold = synthetic_bold;
            run.glyphs.reserve(stop - k);
            for (; k < stop; ++k) {
                const Shaped& s = chars[k];
                run.glyphs.push_back({s.ch, x, s.advance, s.glyph});
                x += s.advance;
            }
        }
        line.width = x;
        switch (box.halign) {
            case HAlign::Left: line.x = box.padding; break;
            case HAlign::Center: line.x = box.padding + (inner - line.width) * 0.5f; break;
            case HAlign::Right: line.x = (box.padding + inner) - line.width; break;
        }
        line.baseline = ascent + half_leading + y0 + line_height * static_cast<float>(i);
    }
    return out;
} catch (const std::bad_alloc&) {
    // Nothing escapes the layout: no lines, marked as not all laid out.
    TextLayout out;
    out.font_size = box.size > 1.0f ? box.size : 1.0f;
    out.truncated = true;
    return out;
}

TextLayout layout_text_box(const TextBox& box, const R& frame) {
    return layout_text_box(box, frame, font_registry());
}

}  // namespace hm
