// Text edited in place on the canvas, the shell's side: starting and ending
// it as one history step, and routing the frame's keys, typed characters,
// clipboard keys and the input method's composition to the editing
// operations (canvas/text_edit.h). Ctrl+Z while editing first ends the
// session (one step) and then undoes it, as the history buttons do.
#pragma once

#include <cstdint>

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

}  // namespace hm
