#include "layout/layout.h"
#include "base/utf8.h"
#include "layout/extended.h"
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

using layout_detail::fill_lines;
using layout_detail::Span;

struct Shaped {
    char32_t ch;
    float advance;
    std::uint16_t glyph;
    std::uint16_t face;  // index into the layout's faces: 0 the primary
    float lead = 0;  // punctuation closed up before it (line filling sets it)
};

// The faces one layout draws with: 0 the primary, 1 the default family's,
// then the faces found for characters neither has, in order of first use.
// Text that needs no third face allocates nothing here.
struct Faces {
    static constexpr std::uint16_t NO_FACE = 0xFFFF;

    const FacePtr* primary = nullptr;
    const FacePtr* fallback = nullptr;
    bool synthetic_bold = false;  // of the primary and the default family's face
    std::vector<std::pair<FacePtr, bool>> more;  // face, emboldened
    // Characters looked up already in this layout, and the face found (or
    // NO_FACE).
    std::unordered_map<char32_t, std::uint16_t> found;

    const FacePtr& face(std::uint16_t i) const { return i == 0 ? *primary : i == 1 ? *fallback : more[i - 2].first; }
    bool synthetic(std::uint16_t i) const { return i < 2 ? synthetic_bold : more[i - 2].second; }

    std::uint16_t add(FacePtr face, bool synthetic) {
        for (std::size_t i = 0; i < more.size(); ++i)
            if (more[i].first == face && more[i].second == synthetic) return static_cast<std::uint16_t>(i + 2);
        if (more.size() + 2 >= NO_FACE) return NO_FACE;
        more.emplace_back(std::move(face), synthetic);
        return static_cast<std::uint16_t>(more.size() + 1);
    }
};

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
    const FontRegistry& registry = access.registry;
    TextLayout out;
    // Comparisons written so that NaN takes the floor.
    const float size = box.size > 1.0f ? box.size : 1.0f;
    out.font_size = size;

    const bool bold = box.weight == FontWeight::Bold;
    const FamilyEntry* const def = registry.find_family(registry.default_family());
    const FamilyEntry* family = registry.find_family(box.font);
    if (!family) family = def;
    if (!family) return out;

    // A slot counts as present when one of its faces loads.
    FacePtr primary;
    bool synthetic_bold = false;
    auto take = [&](const FamilyEntry& f) {
        primary = bold ? access.family_face(f, true) : nullptr;
        synthetic_bold = false;
        if (!primary) {
            primary = access.family_face(f, false);
            if (!primary) primary = access.family_face(f, true);
            synthetic_bold = bold;
        }
    };
    take(*family);
    // A family none of whose faces loads gives way to the default family, so
    // a damaged font does not take its text off the page.
    if (!primary && def && def != family) {
        family = def;
        take(*family);
    }
    if (!primary) return out;

    FacePtr fallback;
    if (family == def) {
        fallback = primary;
    } else if (def) {
        fallback = access.family_face(*def, false);
        if (!fallback) fallback = access.family_face(*def, true);
    }
    Faces faces;
    faces.primary = &primary;
    faces.fallback = &fallback;
    faces.synthetic_bold = synthetic_bold;
    const std::uint16_t fallback_index = fallback && fallback != primary ? 1 : 0;

    // A character neither face has: a face of its own, or glyph 0 of the
    // primary face at half an em (none at all for a character that needs no
    // glyph).
    auto shape_elsewhere = [&](char32_t c) -> Shaped {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {c, size * 0.5f, 0, 0};
        if (is_default_ignorable(c)) return {c, 0.0f, 0, 0};
        auto [it, fresh] = faces.found.try_emplace(c, Faces::NO_FACE);
        if (fresh) {
            FallbackFace f = access.fallback_face(family->family, bold, c);
            if (f.face) it->second = faces.add(std::move(f.face), bold && !f.bold);
        }
        if (it->second == Faces::NO_FACE) return {c, size * 0.5f, 0, 0};
        const LoadedFace& face = *faces.face(it->second);
        const std::uint16_t g = *face.glyph_for(c);
        return {c, size * face.advance_units(g) / face.units_per_em, g, it->second};
    };

    const float inner = frame.w - 2.0f * box.padding;
    const float available = inner > size ? inner : size;

    // Paragraphs, shaped and filled.
    const std::string_view source = layout_prefix(box.text);
    out.truncated = source.size() < box.text.size();
    const std::u32string text = decode_utf8(source);
    const bool ruby = has_ruby_notation(source);
    if (box.writing_mode == WritingMode::Vertical || ruby) {
        layout_detail::layout_extended(out, box, frame, {primary, fallback, synthetic_bold, &access, &family->family, bold},
                                       text, ruby);
        return out;
    }
    std::vector<Shaped> chars;
    chars.reserve(text.size());
    std::vector<Span> lines;
    layout_detail::for_each_paragraph(text, [&](std::u32string_view paragraph) {
        const std::size_t para = chars.size();
        // Sized once and written in place: a push per character cost a tenth
        // of a long text's layout.
        chars.resize(para + paragraph.size());
        Shaped* out_char = chars.data() + para;
        for (char32_t c : paragraph) {
            if (auto g = primary->glyph_for(c)) {
                *out_char++ = {c, size * primary->advance_units(*g) / primary->units_per_em, *g, 0};
            } else if (auto fg = fallback ? fallback->glyph_for(c) : std::nullopt) {
                *out_char++ = {c, size * fallback->advance_units(*fg) / fallback->units_per_em, *fg, fallback_index};
            } else {
                *out_char++ = shape_elsewhere(c);
            }
        }
        layout_detail::LineBreaks breaks(paragraph);
        fill_lines(chars, para, chars.size(), available, size, [&](std::size_t k) { return breaks.allowed(k - para); },
                   lines);
    });

    // Vertical metrics from the primary face for every line.
    const float line_height = line_pitch(box);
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
    auto face_of = [](const Shaped& s) { return s.face; };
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
            run.face = faces.face(chars[k].face);
            run.synthetic_bold = faces.synthetic(chars[k].face);
            run.glyphs.reserve(stop - k);
            for (; k < stop; ++k) {
                const Shaped& s = chars[k];
                run.glyphs.push_back({s.ch, x - s.lead, s.advance, s.glyph});
                x += s.advance - s.lead;
            }
        }
        x -= lines[i].trail;
        line.width = x;
        // A hanging 、。 stands outside the edge the line is aligned to.
        const float set_width = x - lines[i].hang;
        switch (box.halign) {
            case HAlign::Left: line.x = box.padding; break;
            case HAlign::Center: line.x = box.padding + (inner - set_width) * 0.5f; break;
            case HAlign::Right: line.x = (box.padding + inner) - set_width; break;
        }
        line.baseline = ascent + half_leading + y0 + line_height * static_cast<float>(i);
    }
    std::vector<std::pair<float, float>> across(out.lines.size());
    for (std::size_t i = 0; i < across.size(); ++i) {
        const float middle = y0 + line_height * (static_cast<float>(i) + 0.5f);
        across[i] = {middle - size * 0.5f, middle + size * 0.5f};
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
        for (const Obj& o : doc.pages[p].objs) {
            const auto* box = std::get_if<TextBox>(&o.kind);
            if (!box) continue;
            std::u32string chars = missing_characters(layout_text_box(*box, o.rect, registry));
            if (!chars.empty()) out.push_back({p, o.id, std::move(chars)});
        }
    }
    return out;
}

std::vector<OversetBox> overset_text_boxes(const Document& doc, const FontRegistry& registry) {
    std::vector<OversetBox> out;
    for (std::size_t p = 0; p < doc.pages.size(); ++p)
        for (const Obj& o : doc.pages[p].objs)
            if (const auto* box = std::get_if<TextBox>(&o.kind); box && layout_text_box(*box, o.rect, registry).overset)
                out.push_back({p, o.id});
    return out;
}

}  // namespace hm
