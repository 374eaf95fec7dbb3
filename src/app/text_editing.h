// Text edited in place on the canvas, the shell's side: starting and ending
// it as one history step, and routing the frame's keys, typed characters,
// clipboard keys and the input method's composition to the editing
// operations (canvas/text_edit.h). Ctrl+Z while editing first ends the
// session (one step) and then undoes it, as the history buttons do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/state.h"

namespace hm {

// Starts editing a text box of the current page with the caret at `caret`
// (bytes); nothing for a locked object or one that is no text box.
void start_text_edit(AppState& state, std::uint64_t id, std::size_t caret);
// Ends editing; the session is one history step when it changed the text.
void end_text_edit(AppState& state);
// Once a frame, before the shortcuts: the keys and characters of the frame.
void handle_text_edit_keys(AppState& state);
// After the canvas: a session that the canvas started (double click) or
// ended (a click outside, the box gone) begins or ends its history step.
void follow_text_edit(AppState& state, std::uint64_t edited_before);

// Styles the selected characters of the text being edited (the whole box
// when nothing is selected), as one history step of its own.
void style_edited_text(AppState& state, const std::function<void(CharStyle&)>& change);
// The styles of the selection (the box's own when nothing is selected);
// empty when no text is being edited.
std::vector<CharStyle> edited_styles(const AppState& state);
// A new box pasted from the clipboard's text: when that text is what was
// copied on the page, the characters take the styles they were copied with.
void styled_from_clip(TextBox& box, const std::optional<TextClip>& clip);

// The next size of 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48,
// 60, 72, 96 above (or below) `size`; `size` itself past the ends.
float next_text_size(float size, bool up);

}  // namespace hm
