// Text layout shared by the canvas and the PDF writer: one text box becomes
// positioned lines of glyph runs. Pure; keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// How a placed glyph stands.
enum class GlyphStance : std::uint8_t {
    Horizontal,  // upright on a horizontal baseline (ruby of horizontal text, 縦中横)
    Vertical,    // upright in a column: set with the face's vertical metrics
    Sideways,    // turned a quarter clockwise: its baseline runs down the column
};

// Where one glyph of a vertical line or of a ruby reading is drawn. The pen
// point is the glyph's horizontal origin (left end of its baseline before
// any turn), from the frame's top-left corner; the drawer puts the glyph
// there at `size`, turned when Sideways, squeezed across by `scale_x`.
// Canvas drawers that draw by character rather than by glyph id draw the
// character's horizontal glyph turned (`look_turned`) and moved by
// (`look_dx`, `look_dy`) em, y up: that stands where the vertical
// alternate `glyph_id` does.
struct GlyphPlace {
    float x = 0, y = 0;
    float size = 0;
    float scale_x = 1.0f;
    GlyphStance stance = GlyphStance::Horizontal;
    bool look_turned = false;
    float look_dx = 0, look_dy = 0;
};

struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;  // at least one
    FacePtr face;
    bool synthetic_bold = false;
    // The run's character style: its size in points (0: the layout's
    // font_size), its colour where that is not the box's, and the letter
    // spacing (points) its glyphs' x already hold after each but a line's last.
    float size = 0;
    std::optional<Rgba> color{};
    float tracking = 0;
    // Empty for horizontal text: glyphs stand on the line's baseline at the
    // layout's size. Otherwise one per glyph, and the glyphs' x and advance
    // only measure along the line.
    std::vector<GlyphPlace> places{};
};

// A reading over (horizontal) or right of (vertical) its base: glyphs of
// `runs` always carry places.
struct RubyGroup {
    std::size_t base_begin = 0, base_end = 0;  // glyph indices along the line, counting through its runs
    std::vector<GlyphRun> runs;
};

struct LayoutLine {
    std::vector<GlyphRun> runs;
    float width = 0;     // horizontal: sum of advances; vertical: the column's length
    float x = 0;         // horizontal: from the frame's left edge; vertical: the column's centre
    float baseline = 0;  // horizontal: from the frame's top edge; vertical: the column's top
    std::vector<RubyGroup> ruby{};  // readings of this line's bases, in line order
};

struct TextLayout {
    std::vector<LayoutLine> lines;
    float font_size = 1.0f;
    bool truncated = false;  // not all the text is laid out (past MAX_LAYOUT_CHARS, or memory ran out)
    WritingMode writing_mode = WritingMode::Horizontal;  // Vertical: lines are columns, right to left
    // Laid out without a face that was not loaded yet (FaceAccess::loaded_only):
    // a stand-in face, or no glyph, where that face would have served.
    bool faces_pending = false;
    // The text runs past the frame: lines (or columns) beyond its depth, a
    // line longer than it, or text left out (`truncated`).
    bool overset = false;
};

// The most characters of one text box that are laid out: more than the
// largest paper (A3) shows at the smallest size (1 pt, half-em characters,
// half-em line pitch: about 1,700 × 2,400). It bounds the memory of a layout
// (about 100 bytes per character when every character changes face).
inline constexpr std::size_t MAX_LAYOUT_CHARS = std::size_t{1} << 22;

// Characters that never start a line, as one UTF-8 string (47 characters);
// the layout adds the rest of JIS X 4051's set to them.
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

// A text box whose text runs past its frame.
struct OversetBox {
    std::size_t page = 0;  // from 0
    std::uint64_t id = 0;  // the text box's object id
};

// Every text box of the document whose text runs past its frame, page by
// page in stacking order.
std::vector<OversetBox> overset_text_boxes(const Document& doc, const FontRegistry& registry);

// The distance from one line (or column) to the next: `line_gap` ems, at
// least half an em, at the box's size (at least 1 pt). NaN takes the floors.
inline float line_pitch(const TextBox& box) {
    const float size = box.size > 1.0f ? box.size : 1.0f;
    return (box.line_gap > 0.5f ? box.line_gap : 0.5f) * size;
}

// The size a horizontal run's glyphs are drawn at.
inline float run_size(const TextLayout& layout, const GlyphRun& run) {
    return run.size > 0 ? run.size : layout.font_size;
}

// Lays out a text box in a frame of frame.w × frame.h (x and y are unused).
TextLayout layout_text_box(const TextBox& box, const R& frame, const FontRegistry& registry);
// The same with the faces `access` lets it take.
TextLayout layout_text_box(const TextBox& box, const R& frame, FaceAccess& access);

}  // namespace hm
