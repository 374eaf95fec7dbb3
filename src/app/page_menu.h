// The page's right-click menu: on an object its editing commands, on the
// empty page pasting, selecting all and the page's settings. Its entries
// are the command table's.
#pragma once

#include "app/state.h"
#include "canvas/view.h"

namespace hm {

// A right click at `pointer` on the canvas whose top-left corner is at
// `origin` (screen points): the object under it is selected (kept, when it
// is selected already) and the menu opens on it; on the empty page the
// selection is cleared.
void request_page_menu(AppState& state, Vec2 origin, Vec2 pointer);
// Once a frame, over everything else.
void show_page_menu(AppState& state);

}  // namespace hm
