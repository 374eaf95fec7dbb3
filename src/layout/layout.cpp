#include "layout/layout.h"

#include <algorithm>

namespace hm {

const std::string_view LINE_START_FORBIDDEN =
    "、。，．,.!?！？）)]」』】〕〉》ー～ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々・：；:;";

namespace {

// UTF-8 to code points; a malformed sequence becomes U+FFFD and decoding
// resumes at the next byte.
std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = i + n < s.size();
        for (std::size_t k = 1; ok && k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t MIN[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

// Membership in LINE_START_FORBIDDEN, decided once per code point range.
bool line_start_forbidden(char32_t c) {
    switch (c) {
        case U'、': case U'。': case U'，': case U'．': case U',': case U'.': case U'!': case U'?':
        case U'！': case U'？': case U'）': case U')': case U']': case U'」': case U'』': case U'】':
        case U'〕': case U'〉': case U'》': case U'ー': case U'～': case U'ぁ': case U'ぃ': case U'ぅ':
        case U'ぇ': case U'ぉ': case U'っ': case U'ゃ': case U'ゅ': case U'ょ': case U'ゎ': case U'ァ':
        case U'ィ': case U'ゥ': case U'ェ': case U'ォ': case U'ッ': case U'ャ': case U'ュ': case U'ョ':
        case U'ヮ': case U'々': case U'・': case U'：': case U'；': case U':': case U';':
            return true;
        default:
            return false;
    }
}

bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

struct Shaped {
    char32_t ch;
    float advance;
    std::uint16_t glyph;
    const FacePtr* face;  // the primary or the fallback face
};

using ShapedLine = std::vector<Shaped>;

float width_of(const ShapedLine& line) {
    float w = 0;
    for (const auto& s : line) w += s.advance;
    return w;
}

// Line filling for one paragraph of shaped characters.
void fill_lines(const std::vector<Shaped>& chars, float available, std::vector<ShapedLine>& lines) {
    if (chars.empty()) {
        lines.emplace_back();
        return;
    }
    ShapedLine cur;
    float width = 0;
    for (const Shaped& s : chars) {
        if (line_start_forbidden(s.ch)) {
            cur.push_back(s);  // hangs past the edge rather than start a line
            width += s.advance;
        } else if (width + s.advance <= available) {
            cur.push_back(s);
            width += s.advance;
        } else if (cur.empty()) {
            cur.push_back(s);
            width += s.advance;
        } else if (s.ch == U' ') {
            lines.push_back(std::move(cur));
            cur.clear();
            width = 0;
        } else if (ascii_alnum(cur.back().ch)) {
            std::size_t start = cur.size();
            while (start > 0 && ascii_alnum(cur[start - 1].ch)) --start;
            if (start > 0) {
                ShapedLine word(cur.begin() + static_cast<std::ptrdiff_t>(start), cur.end());
                cur.resize(start);
                while (!cur.empty() && cur.back().ch == U' ') cur.pop_back();
                lines.push_back(std::move(cur));
                cur = std::move(word);
            } else {
                lines.push_back(std::move(cur));
                cur.clear();
            }
            cur.push_back(s);
            width = width_of(cur);
        } else {
            lines.push_back(std::move(cur));
            cur.clear();
            cur.push_back(s);
            width = s.advance;
        }
    }
    lines.push_back(std::move(cur));
}

}  // namespace

TextLayout layout_text_box(const TextBox& box, const R& frame, const FontRegistry& registry) {
    TextLayout out;
    // Comparisons written so that NaN takes the floor.
    const float size = box.size > 1.0f ? box.size : 1.0f;
    out.font_size = size;

    const FamilyEntry* family = registry.find_family(box.font);
    if (!family) family = registry.find_family(registry.default_family());
    if (!family) return out;

    FacePtr primary;
    bool synthetic_bold = false;
    if (box.weight == FontWeight::Bold && family->bold) {
        primary = registry.load_face(*family->bold);
    } else {
        const auto& ref = family->regular ? family->regular : family->bold;
        if (ref) primary = registry.load_face(*ref);
        synthetic_bold = box.weight == FontWeight::Bold;
    }
    if (!primary) return out;

    FacePtr fallback;
    if (family->family == registry.default_family()) {
        fallback = primary;
    } else if (const FamilyEntry* def = registry.find_family(registry.default_family())) {
        const auto& ref = def->regular ? def->regular : def->bold;
        if (ref) fallback = registry.load_face(*ref);
    }

    const float inner = frame.w - 2.0f * box.padding;
    const float available = inner > size ? inner : size;

    // Paragraphs, shaped and filled.
    const std::vector<char32_t> text = decode_utf8(box.text);
    std::vector<ShapedLine> lines;
    std::vector<Shaped> para;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && text[end] != U'\n') ++end;
        std::size_t stop = end;
        while (stop > start && text[stop - 1] == U'\r') --stop;
        para.clear();
        for (std::size_t i = start; i < stop; ++i) {
            char32_t c = text[i];
            if (auto g = primary->glyph_for(c)) {
                para.push_back({c, size * primary->advance_units(*g) / primary->units_per_em, *g, &primary});
            } else if (auto fg = fallback ? fallback->glyph_for(c) : std::nullopt) {
                para.push_back({c, size * fallback->advance_units(*fg) / fallback->units_per_em, *fg, &fallback});
            } else {
                para.push_back({c, size * 0.5f, 0, &primary});
            }
        }
        fill_lines(para, available, lines);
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

    out.lines.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ShapedLine& src = lines[i];
        LayoutLine line;
        float x = 0;
        for (const Shaped& s : src) {
            if (line.runs.empty() || line.runs.back().face.get() != s.face->get()) {
                GlyphRun run;
                run.face = *s.face;
                run.synthetic_bold = synthetic_bold;
                line.runs.push_back(std::move(run));
            }
            line.runs.back().glyphs.push_back({s.ch, x, s.advance, s.glyph});
            x += s.advance;
        }
        line.width = x;
        switch (box.halign) {
            case HAlign::Left: line.x = box.padding; break;
            case HAlign::Center: line.x = box.padding + (inner - line.width) * 0.5f; break;
            case HAlign::Right: line.x = (box.padding + inner) - line.width; break;
        }
        line.baseline = ascent + half_leading + y0 + line_height * static_cast<float>(i);
        out.lines.push_back(std::move(line));
    }
    return out;
}

TextLayout layout_text_box(const TextBox& box, const R& frame) {
    return layout_text_box(box, frame, font_registry());
}

}  // namespace hm
