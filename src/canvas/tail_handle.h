// The handle on the tip of a speech bubble's tail: drawn with the selection,
// picked before the other handles, dragged anywhere (beyond the body too).
#pragma once

#include <cstdint>

#include "canvas/geometry.h"
#include "canvas/painter.h"
#include "model/document.h"

namespace hm {

// The tip on screen in the object's own unturned frame (the selection's
// vertices are turned afterwards), or nothing for another kind.
std::optional<Vec2> tail_handle_point(const PageMapping& map, const Obj& o);

// Drawn when `o` is a bubble: a diamond, so it is not taken for a resize handle.
void paint_tail_handle(Painter& painter, const PageMapping& map, const Obj& o);

// Whether `local` (a screen point in the object's unturned frame) is on the handle.
bool on_tail_handle(const PageMapping& map, const Obj& o, Vec2 local);

// Puts the tip of bubble `id` under the screen point `pointer`; true when it moved.
bool drag_tail(Page& page, std::uint64_t id, const PageMapping& map, Vec2 pointer);

}  // namespace hm
