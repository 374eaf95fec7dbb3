// What a frame's input waits for, held back at the queue for the next frame.
//
// Quick chords: a key and its modifiers pressed and released within one
// frame (remote desktops, macro tools, fast typists; the input method also
// reports a modifier's release before the key's). Dear ImGui hands queued
// events out over frames, but a modifier's release still lands in the frame
// of the key's press, so Ctrl+Z would arrive as a plain Z. The hook installed
// here holds such a release, and all that follows it, for the next frame.
//
// Compositions: a press while the input method composes (a mouse button, or
// a key the input method passed on, Escape aside) means the user moved on.
// The composition's text is typed first and the press waits for the next
// frame, so the text lands where it was composed before the press moves the
// keyboard elsewhere.
#pragma once

#include <functional>
#include <string>

struct ImGuiContext;

namespace hm {

// Installs the hook on `ctx`; it goes away with the context.
void hold_quick_modifier_releases(ImGuiContext* ctx);
// Before a frame whose queue holds such a press, the hook asks `commit` for
// the open composition's text (it ends the composition; empty: none is
// open). Needs the hook installed.
void commit_compositions_before_presses(ImGuiContext* ctx, std::function<std::string()> commit);

}  // namespace hm
