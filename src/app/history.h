// Undo and redo over whole-document snapshots (cheap: picture and PDF bytes
// are shared buffers). One recorded command is one step.
#pragma once

#include "app/state.h"

namespace hm {

// Records the document before a change; keeps at most 40 and empties redo.
void push_undo(AppState& state);
// Nothing when the history is empty (the status stays too).
void undo(AppState& state);
void redo(AppState& state);

}  // namespace hm
