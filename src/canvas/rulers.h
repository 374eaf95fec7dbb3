// The canvas's edges: millimetre rulers along the top and left (ruler guides
// are dragged out of them and back onto them to go), the corner between
// them, and scrollbars along the right and bottom.
#pragma once

#include <optional>

#include "canvas/geometry.h"
#include "canvas/painter.h"
#include "canvas/view.h"
#include "model/document.h"

namespace hm {

// Where each part of the canvas region lies: the page area and, when shown,
// the rulers, their corner and the scrollbars (empty rectangles otherwise).
struct CanvasLayout {
    ScreenRect canvas, top_ruler, left_ruler, corner, hbar, vbar;
};
CanvasLayout canvas_layout(const ScreenRect& whole, bool rulers, bool scrollbars, float ruler_size, float bar_size);

// Inside the canvas's window, after the page area's own item: the rulers'
// and scrollbars' items, a press on them (a guide dragged out, a thumb
// held, a jump by a view), a guide dragged on (moved; over a ruler or off
// the page area it goes), and their painting with the page's guides and
// margin lines (inside by `margin` points) over the objects. True when the
// page's guides changed. `ruler_menu` is set when the corner was clicked.
bool canvas_edges(Page& page, float margin, CanvasView& view, const CanvasLayout& layout, const PageMapping& map,
                  std::optional<Vec2> pointer, bool primary_held, bool canvas_hovered, Painter& painter,
                  bool& ruler_menu);

inline constexpr Rgba PAGE_GUIDE_COLOUR{0, 160, 230, 255};
inline constexpr Rgba MARGIN_COLOUR{170, 110, 220, 255};

}  // namespace hm
