// Quick chords: a key and its modifiers pressed and released within one
// frame (remote desktops, macro tools, fast typists; the input method also
// reports a modifier's release before the key's). Dear ImGui hands queued
// events out over frames, but a modifier's release still lands in the frame
// of the key's press, so Ctrl+Z would arrive as a plain Z. The hook installed
// here holds such a release, and all that follows it, for the next frame.
#pragma once

struct ImGuiContext;

namespace hm {

// Installs the hook on `ctx`; it goes away with the context.
void hold_quick_modifier_releases(ImGuiContext* ctx);

}  // namespace hm
