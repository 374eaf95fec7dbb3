// A text box edited in place on the canvas: which box, the caret and the
// selection as byte offsets into its text, the input method's composition
// shown at the caret, and the pure operations on text and layout (where the
// caret stands, hit testing, moves, inserting and deleting). The layout the
// canvas draws is the one the caret is placed on, so what is edited is what
// prints. Ruby notation is edited as the characters typed: while a box is
// edited its ｜《》 show as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "model/document.h"

namespace hm {

struct TextEdit {
    std::uint64_t id = 0;    // the box being edited; 0 when none is
    std::size_t caret = 0;   // byte offset into the box's text, at a character's start
    std::size_t anchor = 0;  // the selection's other end; == caret when nothing is selected
    // At a soft line break the same offset ends one line and starts the
    // next: true shows the caret at the end of the earlier one (End, a click
    // past a line's end).
    bool upstream = false;
    // Where ↑↓ (columns: ←→) aim across lines, along the line; < 0 when unset.
    float goal = -1.0f;
    bool selecting = false;  // a mouse drag selection under way
    // The input method's composition, shown at the caret and never in the
    // text: its characters, its cursor and converting segment (characters).
    std::string preedit;
    int preedit_cursor = 0;
    int preedit_segment = 0;
    // A field of the panel that styles the selection (a typed size, the
    // colour's hex code) has the keyboard: editing goes on meanwhile.
    bool panel_styling = false;
};

inline bool editing(const TextEdit& e) { return e.id != 0; }

// ---- What the layout is given --------------------------------------------

// One character the layout sets while the box is edited.
struct EditChar {
    char32_t ch = 0;
    std::size_t offset = 0;  // in the box's text (the caret's for composition characters)
    std::uint8_t bytes = 0;  // its length there; 0 for a composition character
    int composing = -1;      // index in the composition, or -1
};

// The box's text with the composition inserted at the caret and the ruby
// notation escaped (so ｜ and 《 show as typed), and the characters it sets,
// paragraph by paragraph, in order. `ends[p]` is where paragraph p ends in
// the box's text (its line feed, or the text's end).
struct EditText {
    std::string text;
    std::vector<std::vector<EditChar>> paragraphs;
    std::vector<std::size_t> ends;
};
EditText edit_text(std::string_view box_text, const TextEdit& edit);

// ---- Where the caret can stand -----------------------------------------------

// Positions are from the frame's top-left corner in points. "Along" runs
// with the text (x in lines, y in columns); "across" is the other axis.
struct CaretStop {
    std::size_t offset = 0;
    float along = 0;
};
struct CaretLine {
    std::vector<CaretStop> stops;  // in order, at least one
    float across_min = 0, across_max = 0;  // the line's extent across
};
// A composition character's place.
struct ComposingGlyph {
    std::size_t line = 0;
    float along0 = 0, along1 = 0;
    int index = 0;  // in the composition
};
struct CaretMap {
    std::vector<CaretLine> lines;
    std::vector<ComposingGlyph> composing;
    bool vertical = false;
};

// Matches the layout of edit_text(...).text to its characters.
CaretMap caret_map(const TextLayout& layout, const EditText& text);
// Lays out the box as edited (edit_text) in a frame of frame.w × frame.h.
TextLayout edit_layout(const TextBox& box, const R& frame, const EditText& text, FaceAccess& fonts);
// The caret map of the box as edited.
CaretMap edit_caret_map(const TextBox& box, const R& frame, const TextEdit& edit, FaceAccess& fonts);

struct CaretPlace {
    std::size_t line = 0;
    float along = 0;
};
CaretPlace caret_place(const CaretMap& map, std::size_t offset, bool upstream);
// The nearest caret position to a point (frame coordinates, x right, y down).
struct CaretHit {
    std::size_t offset = 0;
    bool upstream = false;
};
CaretHit caret_hit(const CaretMap& map, float x, float y);

// ---- Moves and edits -----------------------------------------------------------

enum class CaretMove {
    PrevChar, NextChar,    // ← → in lines, ↑ ↓ in columns
    PrevLine, NextLine,    // ↑ ↓ in lines; → ← in columns (columns run right to left)
    LineStart, LineEnd,    // Home End
    TextStart, TextEnd,    // Ctrl+Home Ctrl+End
};
// Moves the caret; `extend` keeps the anchor (Shift). Without it a move by
// one character from a selection lands on the selection's edge.
void move_caret(TextEdit& e, std::string_view text, const CaretMap& map, CaretMove move, bool extend);
// Places the caret at a hit (a click; `extend` for Shift or a drag).
void place_caret(TextEdit& e, CaretHit hit, bool extend);

bool has_selection(const TextEdit& e);
std::string selected_text(const TextEdit& e, std::string_view text);
void select_all(TextEdit& e, std::string_view text);
// Replaces the selection (or inserts at the caret); the caret goes after it.
void insert_text(TextEdit& e, std::string& text, std::string_view s);
// Backspace and Delete: the selection, or the character before / after the caret.
void erase_back(TextEdit& e, std::string& text);
void erase_forward(TextEdit& e, std::string& text);
// Keeps the caret and anchor on character starts inside `text` (after an
// outside change of it).
void clamp_edit(TextEdit& e, std::string_view text);

}  // namespace hm
