// The page canvas: the current page and its objects drawn at any zoom, and
// the mouse work on it (zoom about the pointer, pan, select, move, resize).
#pragma once

#include <cstdint>
#include <optional>

#include "canvas/painter.h"
#include "canvas/view.h"
#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// Lays out and paints the canvas in the current window region that is left,
// and handles its mouse input. Returns true when it moved or resized an
// object (the document changed). Call inside an ImGui window, once a frame.
// Text is laid out with `fonts`; while it is null (the font folders are still
// being scanned) text boxes show their frames only.
bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view, const FontRegistry* fonts);

// The ruler guide of `page` a press at screen point p takes, as the last
// frame laid the canvas out: none when the guides are locked, or where an
// object that is not locked lies.
std::optional<std::size_t> page_guide_at(const Page& page, const CanvasView& view, Vec2 p);

// The same, writing down every primitive painted into `record` (tests).
bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view, const FontRegistry* fonts, PaintRecord* record);

}  // namespace hm
