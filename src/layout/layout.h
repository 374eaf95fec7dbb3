// Text layout shared by the canvas and the PDF writer: one text box becomes
// positioned lines of glyph runs. Pure; keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

struct PlacedGlyph {
    char32_t ch = 0;
    float x = 0;        // from the line's left edge
    float advance = 0;  // points
    std::uint16_t glyph_id = 0;
};

struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;  // at least one
    FacePtr face;
    bool synthetic_bold = false;
};

struct LayoutLine {
    std::vector<GlyphRun> runs;
    float width = 0;
    float x = 0;         // from the frame's left edge
    float baseline = 0;  // from the frame's top edge
};

struct TextLayout {
    std::vector<LayoutLine> lines;
    float font_size = 1.0f;
    bool truncated = false;  // not all the text is laid out (past MAX_LAYOUT_CHARS, or memory ran out)
};

// The most characters of one text box that are laid out: more than the
// largest paper (A3) shows at the smallest size (1 pt, half-em characters,
// half-em line pitch: about 1,700 × 2,400). It bounds the memory of a layout
// (about 100 bytes per character when every character changes face).
inline constexpr std::size_t MAX_LAYOUT_CHARS = std::size_t{1} << 22;

// Characters that never start a line, as one UTF-8 string (47 characters).
extern const std::string_view LINE_START_FORBIDDEN;

// Whether a glyph stands for a character that no installed face has: glyph 0
// of the primary face, which the canvas marks and export reports. Control
// characters and those that need no glyph are not counted.
inline bool glyph_missing(const PlacedGlyph& g) {
    return g.glyph_id == 0 && g.advance > 0 && g.ch >= 0x20 && !(g.ch >= 0x7F && g.ch <= 0x9F);
}

// The distinct characters of a layout that no face has, in order of first use.
std::u32string missing_characters(const TextLayout& layout);

// A text box with characters that no face has.
struct BoxMissingCharacters {
    std::size_t page = 0;  // from 0
    std::uint64_t id = 0;  // the text box's object id
    std::u32string chars;
};

// Every text box of the document with characters that no face has, page by
// page in stacking order.
std::vector<BoxMissingCharacters> missing_characters(const Document& doc, const FontRegistry& registry);

// Lays out a text box in a frame of frame.w × frame.h (x and y are unused).
TextLayout layout_text_box(const TextBox& box, const R& frame, const FontRegistry& registry);
// Same, with the process-wide registry.
TextLayout layout_text_box(const TextBox& box, const R& frame);

}  // namespace hm
