// Undo and redo over whole-document snapshots (cheap: picture and PDF bytes
// are shared buffers). Every change is one step: a command, or an edit
// gesture (a drag on the canvas, one field's edit from activation to
// deactivation, a colour picker left open, a run of nudges). A step that
// changes nothing is not recorded.
#pragma once

#include "app/state.h"

namespace hm {

// Records the document before a change; keeps at most 40 and empties redo.
// An edit gesture under way is recorded first, as a step of its own.
void push_undo(AppState& state);
// Records `before` as a step when the document now differs from it.
void record_if_changed(AppState& state, Document before);
// Nothing when the history is empty (the status stays too).
void undo(AppState& state);
void redo(AppState& state);

// ---- Edit gestures ----------------------------------------------------------

// A gesture begins: the document as it is now is what its step restores
// (kept from an earlier begin while the gesture goes on). `owner` names a
// panel control (0: the canvas, a command): another owner's gesture under
// way is recorded first, so two fields edited one after the other are two
// steps even when the second takes the keyboard in the frame the first lets go.
void begin_edit(AppState& state, unsigned owner = 0);
// The gesture goes on in this frame.
void keep_edit(AppState& state);
// Once a frame, after everything: a gesture not kept in this frame ends.
void end_idle_edit(AppState& state);
// Ends the gesture now, recording it when it changed the document.
void end_edit(AppState& state);

}  // namespace hm
