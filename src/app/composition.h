// Text the input method is composing: the whole of it, where its cursor is,
// and the segment under conversion, shown at the caret until committed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hm {

struct Composition {
    std::string text;
    int cursor = 0;          // in characters
    int segment_length = 0;  // characters from the cursor under conversion
};

// An editing event: the whole text, its cursor and the segment's length
// (characters). An empty text ends the composition.
void composition_edit(Composition& c, std::string text, int start, int length);
void composition_clear(Composition& c);

// The input method as the window sees it: the open composition, a reset
// the platform is asked for, and the input method's own commit that a reset
// may send back. The window commits or cancels a composition itself where
// the user moved on (a click, Tab, another key the input method passed on);
// the reset then makes the input method forget it, and what it sends for it
// meanwhile (IBus commits the text it held) is dropped.
struct InputMethod {
    using Clock = std::chrono::steady_clock;
    Composition composition;
    bool reset_wanted = false;  // the window resets the platform's input method after the frame
    // Until then committed text equal to `echo` is the reset's echo, unless
    // a new composition starts first.
    std::optional<Clock::time_point> echo_until;
    std::string echo;
    // Committed text that the next frame types (after the window lost the
    // focus: the frame that sees the loss drops what is typed in it).
    std::string to_type;
};
// The composition's text, to be typed where it was composed; it ends, and
// the input method is reset. Empty when none is open.
std::string commit_composition(InputMethod& ime, InputMethod::Clock::time_point now);
// The window lost the keyboard focus: the composition is committed where it
// was typed, in the next frame (`to_type`).
void commit_on_focus_lost(InputMethod& ime, InputMethod::Clock::time_point now);
// Ends the composition without its text, and resets the input method.
void cancel_composition(InputMethod& ime, InputMethod::Clock::time_point now);
// The input method's composition changed (SDL_TEXTEDITING).
void input_method_editing(InputMethod& ime, std::string text, int start, int length);
// The input method committed `text` (SDL_TEXTINPUT): true when it is the
// echo of a composition the window already committed or cancelled, and must
// not be typed.
[[nodiscard]] bool input_method_committed(InputMethod& ime, std::string_view text, InputMethod::Clock::time_point now);

// Byte offsets of the segment under conversion, clamped to the text.
struct ByteRange {
    std::size_t begin = 0, end = 0;
};
ByteRange composition_segment(const Composition& c);

// The text field that has the keyboard, noted right after it is drawn
// (note_text_field), so the composition can be shown inside it.
struct TextField {
    unsigned id = 0;      // ImGuiID; 0 when no field was noted this frame
    unsigned window = 0;  // ImGuiID of the window it is in
    int frame = -1;       // ImGui's frame count when noted
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // the frame on screen
    bool multiline = false;
};
// After a widget: notes it when it is a text field that has the keyboard.
void note_text_field(TextField& field);

// Where a composition goes in a field's text, in the field's own units:
// the text with the composition inserted at the cursor, the composition's
// bytes in it, and how far the text must move left so the composition's
// end stays inside `visible_width` (`width` measures a piece of one line).
struct FieldComposition {
    std::string text;
    std::size_t begin = 0, end = 0;  // the composition in `text`
    float shift = 0;
};
FieldComposition field_composition(std::string_view field_text, std::size_t cursor, const Composition& c,
                                   float line_start_x, float visible_width,
                                   const std::function<float(std::string_view)>& width);

// Draws the composition inserted at the caret of the field noted in this
// frame: the field's visible text drawn again with the composition in it
// (what follows the caret moves on), scrolled so it shows, a thin underline
// under it and a thick one under the segment being converted; the input
// method's window goes to that segment. The field's own text is never
// touched. Without a noted field: at the input method's caret, on a light
// ground. Call after the frame's widgets, before ImGui::Render().
void draw_composition(const Composition& c, const TextField& field);

}  // namespace hm
